#include "gif/color/DIB.h"

#include <algorithm>
#include <new>

#include "gif/GIFException.h"
#include "platform/Exceptions.h"
#include "platform/ImageLimits.h"
#include "platform/Stream.h"

namespace varnel {

namespace {

constexpr int32_t kFileHeaderSize = 14;
constexpr int32_t kInfoHeaderSize = 40;
constexpr int32_t kColorTableEntries = 256;

void Put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void Put32(uint8_t* p, uint32_t v) {
    Put16(p, v);
    Put16(p + 2, v >> 16);
}

}  // namespace

TDIBReader::TDIBReader(TBitmap& bitmap, TBitmapPixelFormat pixelFormat) : TDIB(bitmap, pixelFormat) {
    bitmap.SetPixelFormat(pixelFormat);
}

uint8_t* TDIBReader::RowAddress(int32_t row) { return bitmap_->ScanLine(row); }

const uint8_t* TDIBReader::ConstRowAddress(int32_t row) const {
    const TPixelStorage& storage = bitmap_->Storage();
    if (row < 0 || row >= storage.Height()) throw EInvalidGraphicOperation(SScanLine);
    return storage.Row(row);
}

TDIBWriter::TDIBWriter(TBitmap& bitmap, TBitmapPixelFormat pixelFormat, int32_t width, int32_t height,
                       HPALETTE palette)
    : TDIB(bitmap, pixelFormat), palette_(palette), height_(height), width_(width) {
    if (pixelFormat != TBitmapPixelFormat::px8Bit && pixelFormat != TBitmapPixelFormat::px24Bit)
        throw GIFException("Unsupported PixelFormat");
    // A negative size would give a negative buffer size (and a top-down image of rows nobody
    // can address), so it is refused together with zero.
    if (width <= 0 || height <= 0) throw GIFException("Invalid image dimensions");
}

TDIBWriter::~TDIBWriter() {
    try {
        Commit();
    } catch (...) {
        // Only reached when the caller did not commit: the bitmap keeps what it had.
    }
}

void TDIBWriter::Commit() {
    if (file_.empty()) return;
    try {
        CommitToBitmap();
    } catch (...) {
        ReleaseDIB();
        throw;
    }
    ReleaseDIB();
}

void TDIBWriter::EnsureDIB() {
    if (file_.empty()) AllocateDIB();
}

void TDIBWriter::AllocateDIB() {
    ReleaseDIB();
    const int bitCount = BitCount();
    headerSize_ = kInfoHeaderSize + (bitCount == 8 ? kColorTableEntries * 4 : 0);
    if (!ImageSizeAllowed(width_, height_, bitCount)) throw EOutOfMemory("Failed to allocate memory for GIF DIB");
    rowBytes_ = AlignedRowBytes(width_, bitCount);
    pixelBufferSize_ = rowBytes_ * height_;
    try {
        // Zero-filled, so rows a caller leaves out (and the row padding) read as index 0 or
        // black instead of whatever the memory held.
        file_.assign(static_cast<size_t>(kFileHeaderSize + headerSize_ + pixelBufferSize_), 0);
    } catch (const std::bad_alloc&) {
        ReleaseDIB();
        throw EOutOfMemory("Failed to allocate memory for GIF DIB");
    }

    uint8_t* info = file_.data() + kFileHeaderSize;
    Put32(info + 0, kInfoHeaderSize);
    Put32(info + 4, static_cast<uint32_t>(width_));
    Put32(info + 8, static_cast<uint32_t>(height_));  // positive: rows bottom-up
    Put16(info + 12, 1);                              // planes
    Put16(info + 14, static_cast<uint32_t>(bitCount));
    // Compression, image size and resolution stay 0.
    if (bitCount == 8) {
        // The table has room for 256 entries; a larger palette gives its first 256.
        int count = palette_ != nullptr ? GetPaletteEntries(palette_, 0, 0, nullptr) : 0;
        count = std::clamp(count, 0, kColorTableEntries);
        if (count > 0) {
            std::vector<TPaletteEntry> entries(static_cast<size_t>(count));
            count = GetPaletteEntries(palette_, 0, count, entries.data());
            uint8_t* table = info + kInfoHeaderSize;
            for (int i = 0; i < count; ++i) {
                table[4 * i + 0] = entries[static_cast<size_t>(i)].peBlue;
                table[4 * i + 1] = entries[static_cast<size_t>(i)].peGreen;
                table[4 * i + 2] = entries[static_cast<size_t>(i)].peRed;
                table[4 * i + 3] = 0;
            }
        }
        Put32(info + 32, kColorTableEntries);             // colours used
        Put32(info + 36, static_cast<uint32_t>(count));  // colours important
    }
}

void TDIBWriter::ReleaseDIB() {
    std::vector<uint8_t>().swap(file_);
}

uint8_t* TDIBWriter::RowAddress(int32_t row) {
    EnsureDIB();
    if (file_.empty()) throw GIFException("Image has no DIB");
    if (row < 0 || row >= height_) throw EInvalidGraphicOperation(SScanLine);
    const int64_t physicalRow = height_ - 1 - row;
    return file_.data() + kFileHeaderSize + headerSize_ + physicalRow * rowBytes_;
}

void TDIBWriter::CommitToBitmap() {
    const int64_t total = kFileHeaderSize + headerSize_ + pixelBufferSize_;
    uint8_t* header = file_.data();
    header[0] = 'B';
    header[1] = 'M';
    Put32(header + 2, static_cast<uint32_t>(total));
    Put32(header + 6, 0);
    Put32(header + 10, static_cast<uint32_t>(kFileHeaderSize + headerSize_));
    TMemoryStream stream(std::move(file_));
    file_.clear();
    bitmap_->LoadFromStream(stream);
}

}  // namespace varnel

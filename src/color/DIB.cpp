#include "color/DIB.h"

#include <algorithm>

#include "color/ColorErrors.h"
#include "platform/Exceptions.h"
#include "platform/ImageLimits.h"

namespace varnel {

namespace {

constexpr int kColorTableEntries = 256;
constexpr const char* kAllocationFailed = "Failed to allocate memory for GIF DIB";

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
        throw GIFException(sUnsupportedPixelFormat);
    // A negative size would give a negative buffer size (and a top-down image of rows nobody
    // can address), so it is refused together with zero.
    if (width <= 0 || height <= 0) throw GIFException(sInvalidImageDimensions);
}

TDIBWriter::~TDIBWriter() {
    try {
        Commit();
    } catch (...) {
        // Only reached when the caller did not commit: the bitmap keeps what it had.
    }
}

void TDIBWriter::Commit() {
    if (!image_) return;
    try {
        CommitToBitmap();
    } catch (...) {
        ReleaseDIB();
        throw;
    }
    ReleaseDIB();
}

int64_t TDIBWriter::RowBytes() const { return image_ ? image_->Storage.Stride() : 0; }

int64_t TDIBWriter::PixelBufferSize() const { return image_ ? image_->Storage.ImageSize() : 0; }

const uint8_t* TDIBWriter::PixelBuffer() const { return image_ ? image_->Storage.Bits().data() : nullptr; }

void TDIBWriter::EnsureDIB() {
    if (!image_) AllocateDIB();
}

void TDIBWriter::AllocateDIB() {
    ReleaseDIB();
    const int bitCount = BitCount();
    if (!ImageSizeAllowed(width_, height_, bitCount)) throw EOutOfMemory(kAllocationFailed);
    auto image = std::make_shared<TBitmapImage>();
    TPixelStorage& storage = image->Storage;
    TDIBHeaderFacts& facts = storage.Header();
    facts.HeaderSize = 40;
    if (bitCount == 8) {
        // The table has room for 256 entries; a larger palette gives its first 256.
        int count = palette_ != nullptr ? GetPaletteEntries(palette_, 0, 0, nullptr) : 0;
        count = std::clamp(count, 0, kColorTableEntries);
        std::vector<TPaletteEntry> entries(static_cast<size_t>(count));
        if (count > 0) count = GetPaletteEntries(palette_, 0, count, entries.data());
        std::vector<TRGBQuad>& table = storage.ColorTable();
        table.assign(kColorTableEntries, TRGBQuad{});
        for (size_t i = 0; i < static_cast<size_t>(count); ++i)
            table[i] = TRGBQuad{entries[i].peBlue, entries[i].peGreen, entries[i].peRed, 0};
        facts.ColorsUsed = kColorTableEntries;
        facts.ColorsImportant = static_cast<uint32_t>(count);
    }
    try {
        // Zero-filled, so rows a caller leaves out (and the row padding) read as index 0 or
        // black instead of whatever the memory held.
        storage.Allocate(width_, height_, bitCount, false);
    } catch (const EOutOfResources&) {
        throw EOutOfMemory(kAllocationFailed);
    }
    image_ = std::move(image);
}

void TDIBWriter::ReleaseDIB() { image_.reset(); }

uint8_t* TDIBWriter::RowAddress(int32_t row) {
    EnsureDIB();
    if (!image_) throw GIFException(sImageHasNoDIB);
    if (row < 0 || row >= height_) throw EInvalidGraphicOperation(SScanLine);
    return image_->Storage.Row(row);
}

void TDIBWriter::CommitToBitmap() {
    std::shared_ptr<TBitmapImage> image = std::move(image_);
    bitmap_->SetImage(std::move(image));
}

}  // namespace varnel

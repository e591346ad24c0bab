/*
 * Turns BMP file bytes into a TBitmapImage and back. Read takes the parts in file order: file
 * header, information header, masks, colour table, pixels. Run-length data goes through ExpandRLE,
 * while plain rows are read straight into the storage. A run-length image also keeps the bytes
 * that followed its file header, and Write puts those out behind a fresh file header instead of
 * encoding the pixels again. For other images Write builds headers and table in memory and then
 * appends the storage's rows as they lie.
 */
#include "graphics/BMPCodec.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <span>

#include "graphics/DIBHeader.h"
#include "platform/ByteReader.h"
#include "platform/Exceptions.h"
#include "platform/ImageLimits.h"
#include "platform/PixelStorage.h"

namespace varnel {

namespace {

constexpr int64_t kFileHeaderSize = 14;

[[noreturn]] void Invalid() { throw EInvalidGraphic(SInvalidBitmap); }

// Low byte first whatever the host's byte order, as BMP fields are little-endian: 0x1234 is
// appended as 34 12. Bits above the sixteenth are dropped.
void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// Moves the stream forward by count bytes, which must all be there.
void Skip(TStream& stream, int64_t count) {
    // Callers pass differences without testing them: ReadHeader gives size - parsed, which is 0
    // when the header is no longer than the parsed part.
    if (count <= 0) return;
    if (stream.Remaining() < count) throw EReadError(SReadError);
    stream.Seek(count, TSeekOrigin::soCurrent);
}

// Reads the information header at the stream's position and leaves the stream behind it.
// "Bitmap image is not valid" for a header the BMP rules refuse, "Stream read error" when the
// stream ends inside it.
TDIBHeader ReadHeader(TStream& stream) {
    // The first four bytes give the header's own length, which decides how much more is read. The
    // rest of the buffer starts at zero.
    std::array<uint8_t, kDIBParsedHeaderSize> bytes{};
    stream.ReadBuffer(bytes.data(), 4);
    const uint32_t size = TByteReader(bytes).U32(0);
    if (!DIBHeaderSizeAllowed(size, kBMPFileDIBRules)) Invalid();
    const int64_t parsed = std::min<int64_t>(size, kDIBParsedHeaderSize);
    // Four bytes are already consumed, hence size - 4. The whole declared header must be there,
    // including a tail beyond the parsed part that is only skipped.
    if (stream.Remaining() < int64_t{size} - 4) throw EReadError(SReadError);
    stream.ReadBuffer(bytes.data() + 4, parsed - 4);
    Skip(stream, int64_t{size} - parsed);
    // Fields past a short header's end read as zero.
    const std::optional<TDIBHeader> header =
        ParseDIBHeader(TByteReader(std::span<const uint8_t>(bytes).first(static_cast<size_t>(parsed))), kBMPFileDIBRules);
    if (!header) Invalid();
    return *header;
}

// Expands RLE8 or RLE4 data into bottom-up rows. Runs and absolute blocks are clipped to the
// row, deltas and line ends to the image; data that ends early leaves the rest at index 0.
// False when the data ran out before its end-of-bitmap code with pixels still to come.
bool ExpandRLE(std::span<const uint8_t> data, bool rle4, TPixelStorage& storage) {
    // The storage must already be allocated at 8 or 4 bits per pixel. Row 0 is the first row in
    // the data, which is the picture's bottom one.
    const int64_t width = storage.Width();
    const int64_t height = storage.Height();
    TPixelBuffer& bits = storage.Bits();
    const int64_t stride = storage.Stride();
    // Stores one pixel without checking its bounds; the callers below clip x to the width, and the
    // loop condition keeps row below the height.
    auto put = [&](int64_t x, int64_t row, uint8_t index) {
        uint8_t* line = bits.data() + row * stride;
        if (!rle4) {
            line[x] = index;
        } else {
            // Two pixels share a byte, the even column in the high half. Writing x = 5 changes the
            // low half of byte 2 and keeps pixel 4 in the high half.
            uint8_t& b = line[x >> 1];
            b = (x & 1) ? static_cast<uint8_t>((b & 0xF0) | (index & 15)) : static_cast<uint8_t>((b & 0x0F) | (index << 4));
        }
    };
    // p stays at or below data.size() at each step, so data.size() - p cannot wrap. x may run past
    // the width.
    size_t p = 0;
    int64_t x = 0, row = 0;
    // A full last row counts as finished, so data that holds all pixels but lacks the
    // end-of-bitmap code gives no warning.
    const auto complete = [&] { return row >= height || (row == height - 1 && x >= width); };
    while (row < height && data.size() - p >= 2) {
        const uint8_t count = data[p], value = data[p + 1];
        p += 2;
        if (count > 0) {
            // When x is already past the width, end falls below x and the run draws nothing.
            const int64_t end = std::min<int64_t>(x + count, width);
            if (!rle4 && x < end) {
                std::memset(bits.data() + row * stride + x, value, static_cast<size_t>(end - x));
            } else {
                // An RLE4 run alternates the two halves of value, high half first, counted from
                // the run's start: count 5 with value 0x12 gives 1, 2, 1, 2, 1.
                for (int64_t i = x; i < end; ++i) put(i, row, ((i - x) & 1) ? (value & 15) : (value >> 4));
            }
            // The full count is added, not the clipped one, so further runs in an overlong row
            // draw nothing until a line end or delta moves on.
            x += count;
        } else if (value == 0) {  // end of line
            x = 0;
            ++row;
        } else if (value == 1) {  // end of bitmap
            // An explicit end counts as success even with rows left over; they stay at index 0.
            return true;
        } else if (value == 2) {  // delta
            if (data.size() - p < 2) return complete();
            // Both offsets are unsigned bytes, so a delta moves only towards higher columns and
            // rows. Landing beyond the last row ends the loop.
            x += data[p];
            row += data[p + 1];
            p += 2;
        } else {  // absolute block of `value` pixels, padded to a whole number of words
            // The codes 0 to 2 are handled above, so value is at least 3 here. Five RLE4 pixels
            // take three bytes.
            const size_t bytes = rle4 ? (value + 1u) / 2 : value;
            const size_t available = std::min(bytes, data.size() - p);
            const int64_t pixels = rle4 ? std::min<int64_t>(value, int64_t(available) * 2) : int64_t(available);
            const std::span<const uint8_t> block = data.subspan(p, available);
            for (int64_t i = 0; i < pixels && x + i < width; ++i) {
                const uint8_t index = rle4 ? ((i & 1) ? (block[i >> 1] & 15) : (block[i >> 1] >> 4)) : block[i];
                put(x + i, row, index);
            }
            if (available < bytes) return complete();
            x += value;
            // Blocks are padded to an even length, so 3 bytes advance p by 4. The minimum covers a
            // block that ends the data without its padding byte.
            p += std::min(data.size() - p, (bytes + 1) & ~size_t{1});
        }
    }
    return complete();
}

}  // namespace

std::shared_ptr<TBitmapImage> TBMPCodec::Read(TStream& stream, const TDecodeContext& context) {
    if (stream.Remaining() <= 0) return nullptr;
    // The BMP may start anywhere in the stream, so offsets taken from the file are counted from
    // here.
    const int64_t fileStart = stream.Position();
    std::array<uint8_t, kFileHeaderSize> fileHeader{};
    stream.ReadBuffer(fileHeader.data(), kFileHeaderSize);
    const TByteReader file(fileHeader);
    if (file.U8(0) != 'B' || file.U8(1) != 'M') Invalid();
    const uint32_t pixelOffset = file.U32(10);

    TDIBHeader h = ReadHeader(stream);

    auto image = std::make_shared<TBitmapImage>();
    TPixelStorage& storage = image->Storage;
    const int bpp = h.BitCount;
    // Masks that follow the header must be consumed now, or the colour table would be read from
    // their bytes.
    if (h.Compression == BI_BITFIELDS) {
        if (h.FollowingMaskBytes != 0) {
            std::array<uint8_t, 12> masks{};
            stream.ReadBuffer(masks.data(), h.FollowingMaskBytes);
            ReadFollowingMasks(h, TByteReader(masks));
        }
        storage.SetMasks(TBitMasks{h.RedMask, h.GreenMask, h.BlueMask});
    }

    // The colour table: colours used, or the full table of an indexed depth; the storage
    // keeps the first entries.
    const int64_t entrySize = static_cast<int64_t>(h.ColorEntryBytes());
    const auto entries = static_cast<int64_t>(h.ColorTableEntries());
    // The header decides the entry count, so the buffer is sized by the capped number and a huge
    // count cannot cause a huge allocation.
    const int64_t kept = std::min<int64_t>(entries, kMaxColorTableEntries);
    if (kept > 0) {
        std::vector<uint8_t> raw(static_cast<size_t>(kept * entrySize));
        stream.ReadBuffer(raw.data(), static_cast<int64_t>(raw.size()));
        const TByteReader entryBytes(raw);
        auto& table = storage.ColorTable();
        table.resize(static_cast<size_t>(kept));
        for (int64_t i = 0; i < kept; ++i) {
            const auto e = static_cast<uint64_t>(i * entrySize);
            // Entries lie as blue, green, red. A fourth byte, where the entry size has one, is
            // ignored and stored as 0.
            table[static_cast<size_t>(i)] = TRGBQuad{entryBytes.U8(e), entryBytes.U8(e + 1), entryBytes.U8(e + 2), 0};
        }
    }
    // Entries beyond the kept ones are skipped: no pixel can index them.
    Skip(stream, (entries - kept) * entrySize);

    // Pixels normally follow the colour table; a file whose pixel offset leaves a gap behind
    // the table (and still lies inside the file) has its pixels there.
    const int64_t tableEnd = stream.Position();
    // For a file at position 100 with a 40-byte header and 256 four-byte entries, an offset of
    // 1078 gives 1178, just the table's end, so no seek follows. Offsets pointing into the headers
    // or the table are ignored.
    const int64_t offsetPosition = fileStart + pixelOffset;
    if (offsetPosition > tableEnd && offsetPosition < stream.Size()) stream.SetPosition(offsetPosition);

    TDIBHeaderFacts& facts = storage.Header();
    // Longer headers are recorded with the information header's size, and that is the form Write
    // gives them.
    facts.HeaderSize = h.Core() ? kDIBCoreHeaderSize : kDIBInfoHeaderSize;
    facts.XPelsPerMeter = h.XPelsPerMeter;
    facts.YPelsPerMeter = h.YPelsPerMeter;
    facts.ColorsUsed = h.ColorsUsed;
    facts.ColorsImportant = h.ColorsImportant;

    const int64_t width = h.Width;
    const bool topDown = h.Height < 0;
    const int64_t height = h.Rows();
    // The limits are tested before either branch below allocates pixels.
    context.ValidateImageSize(width, height, bpp);

    if (h.Compression == BI_RLE8 || h.Compression == BI_RLE4) {
        const int64_t pixelStart = stream.Position();
        // Goes back to just behind the file header, because the headers and table are kept along
        // with the run-length data for Write.
        stream.SetPosition(fileStart + kFileHeaderSize);
        std::vector<uint8_t> bytes = stream.ReadRemaining();
        // Write puts 14 plus this length into a 32-bit file size field, so a longer file is
        // refused here.
        if (bytes.size() > UINT32_MAX - kFileHeaderSize) Invalid();
        const size_t start = static_cast<size_t>(pixelStart - (fileStart + kFileHeaderSize));
        // A SizeImage of 0 means the data runs to the end of the stream; a larger value than what
        // is left is cut to it.
        size_t size = bytes.size() - std::min(start, bytes.size());
        if (h.SizeImage != 0) size = std::min<size_t>(size, h.SizeImage);
        storage.Allocate(static_cast<int32_t>(width), static_cast<int32_t>(height), bpp, false);
        if (!ExpandRLE(std::span<const uint8_t>(bytes).subspan(std::min(start, bytes.size()), size),
                       h.Compression == BI_RLE4, storage))
            context.Warn(SBMPEndsEarly);
        // Marked as a device image, so TBitmap reports pxDevice and converts the pixels to the
        // display depth when they are needed. The bytes are moved only now, since ExpandRLE read
        // from them.
        image->Device = true;
        image->KeptPixelOffset = static_cast<uint32_t>(start);
        image->KeptFileBytes = std::move(bytes);
        return image;
    }

    // Uncompressed rows: all of them must be there, save the padding of the last row.
    const int64_t stride = AlignedRowBytes(width, bpp);
    const int64_t needed = stride * height;
    // Three 24-bit pixels use 9 bytes of a 12-byte row, so two rows need 24 bytes and at least 21
    // must be there.
    const int64_t minimum = needed - stride + (width * bpp + 7) / 8;
    const int64_t available = stream.Remaining();
    if (available < minimum) Invalid();
    storage.Allocate(static_cast<int32_t>(width), static_cast<int32_t>(height), bpp, topDown);
    stream.ReadBuffer(storage.Bits().data(), std::min(needed, available));
    return image;
}

void TBMPCodec::Write(TStream& stream, const TBitmapImage& image) {
    if (!image.KeptFileBytes.empty()) {
        std::vector<uint8_t> header;
        header.reserve(kFileHeaderSize);
        header.push_back('B');
        header.push_back('M');
        // The file size and pixel offset are worked out anew; the other kept bytes already hold
        // the information header, table and run-length data.
        Put32(header, static_cast<uint32_t>(kFileHeaderSize + image.KeptFileBytes.size()));
        Put32(header, 0);
        Put32(header, static_cast<uint32_t>(kFileHeaderSize + image.KeptPixelOffset));
        stream.WriteBuffer(header);
        stream.WriteBuffer(image.KeptFileBytes);
        return;
    }
    const TPixelStorage& s = image.Storage;
    if (s.Empty()) return;
    const int bpp = s.BitsPerPixel();
    // A core header has 16-bit sizes and no place for masks or a top-down mark. An image it cannot
    // express gets an information header, even when it was read with a core one.
    const bool core = s.Header().HeaderSize == kDIBCoreHeaderSize && (bpp == 1 || bpp == 4 || bpp == 8 || bpp == 24) &&
                      !s.HasMasks() && !s.TopDown() && s.Width() <= 0xFFFF && s.Height() <= 0xFFFF;
    const bool bitFields = !core && s.HasMasks() && (bpp == 16 || bpp == 32);

    // Colour table: the storage's entries (at most 256); a core header implies 2^bpp of them.
    std::vector<TRGBQuad> table(s.ColorTable().begin(),
                                s.ColorTable().begin() + std::min(s.ColorTable().size(), static_cast<size_t>(kMaxColorTableEntries)));
    // A core header has no field for the number of colours, so the table is padded or cut to
    // exactly 2^bpp entries, and 24-bit images get none.
    if (core) table.resize(bpp <= 8 ? size_t{1} << bpp : 0);
    if (bpp <= 8 && table.empty()) table = DefaultColorTable(bpp);

    const uint32_t headerSize = core ? kDIBCoreHeaderSize : kDIBInfoHeaderSize;
    const int64_t entrySize = core ? 3 : 4;
    // With 256 colours this is 14 + 40 + 1024 = 1078 for an information header. It must match the
    // bytes appended below, since readers find the pixels by it.
    const int64_t offset =
        kFileHeaderSize + headerSize + (bitFields ? 12 : 0) + static_cast<int64_t>(table.size()) * entrySize;
    const int64_t imageSize = s.ImageSize();

    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(offset));
    out.push_back('B');
    out.push_back('M');
    Put32(out, static_cast<uint32_t>(offset + imageSize));
    Put32(out, 0);
    Put32(out, static_cast<uint32_t>(offset));
    Put32(out, headerSize);
    if (core) {
        Put16(out, static_cast<uint32_t>(s.Width()));
        Put16(out, static_cast<uint32_t>(s.Height()));
        Put16(out, 1);
        Put16(out, static_cast<uint32_t>(bpp));
    } else {
        Put32(out, static_cast<uint32_t>(s.Width()));
        // A negative height marks top-down rows, which lets the rows go out in their stored order.
        Put32(out, static_cast<uint32_t>(s.TopDown() ? -s.Height() : s.Height()));
        Put16(out, 1);
        Put16(out, static_cast<uint32_t>(bpp));
        Put32(out, bitFields ? BI_BITFIELDS : BI_RGB);
        Put32(out, static_cast<uint32_t>(imageSize));
        Put32(out, static_cast<uint32_t>(s.Header().XPelsPerMeter));
        Put32(out, static_cast<uint32_t>(s.Header().YPelsPerMeter));
        Put32(out, static_cast<uint32_t>(table.size()));
        Put32(out, s.Header().ColorsImportant);
        // Read expects the three masks directly behind the header and before the colour table;
        // they are the 12 bytes counted in the offset.
        if (bitFields) {
            Put32(out, s.Masks().Red);
            Put32(out, s.Masks().Green);
            Put32(out, s.Masks().Blue);
        }
    }
    for (const TRGBQuad& q : table) {
        out.push_back(q.rgbBlue);
        out.push_back(q.rgbGreen);
        out.push_back(q.rgbRed);
        if (!core) out.push_back(0);
    }
    stream.WriteBuffer(out);
    stream.WriteBuffer(s.Bits().data(), imageSize);
}

}  // namespace varnel

/*
 * Turns embedded device-independent bitmaps into 32-bit pixels, top row first. ParseDIBHeader
 * walks over header, masks and colour table with one running offset and leaves in InfoBytes where
 * the rows begin. DecodeDIBRows takes that header, the bytes from that point on and a row count of
 * the caller's choosing, which lets icons pass half the header's height. DecodePackedDIB runs the
 * two in turn. Input that is short or cannot be decoded gives an empty optional.
 */
#include "graphics/IconDIB.h"

#include <algorithm>
#include <bit>

#include "platform/ImageLimits.h"

namespace varnel {

namespace {

// Extracts a bit-field channel and scales it to 8 bits.
struct TChannel {
    // 0 marks an absent or unusable channel, for which Get returns 0.
    uint32_t Mask = 0;
    int Shift = 0;
    int Bits = 0;

    // Mask 0x03E0 gives Shift 5 and Bits 5. A zero mask returns early, since its shift would be
    // 32, too far for a 32-bit value.
    explicit TChannel(uint32_t mask) : Mask(mask) {
        if (mask == 0) return;
        Shift = std::countr_zero(mask);
        Bits = std::popcount(mask >> Shift);
        // Only a contiguous run of bits is a channel.
        if (((mask >> Shift) & ((mask >> Shift) + 1)) != 0) Mask = 0;
    }
    uint8_t Get(uint32_t pixel) const {
        if (Mask == 0) return 0;
        const uint32_t v = (pixel & Mask) >> Shift;
        // Wide channels keep their top 8 bits: 1023 of 10 bits becomes 255. This branch also keeps
        // the shift by Bits below under 32.
        if (Bits >= 8) return static_cast<uint8_t>(v >> (Bits - 8));
        const uint32_t max = (1u << Bits) - 1;
        // Rounded scaling to 0..255: 16 of 5 bits gives (4080 + 15) / 31 = 132, and 31 gives 255.
        return static_cast<uint8_t>((v * 255 + max / 2) / max);
    }
};

}  // namespace

std::optional<TDIBHeader> ParseDIBHeader(TByteReader bytes, bool paletteIndices,
                                         std::span<const uint32_t> paletteColors) {
    // The rules argument selects the overload from DIBHeader.h; this is no recursion.
    std::optional<TDIBHeader> parsed = ParseDIBHeader(bytes, kEmbeddedDIBRules);
    // The whole header lies inside the bytes, not only the fields read from it.
    if (!parsed || !bytes.Has(0, parsed->HeaderSize)) return std::nullopt;
    TDIBHeader& h = *parsed;
    uint64_t at = h.HeaderSize;
    // These masks lie between header and colour table, so the offset must move past them.
    if (h.FollowingMaskBytes != 0) {
        if (!ReadFollowingMasks(h, bytes.From(at))) return std::nullopt;
        at += h.FollowingMaskBytes;
    }
    uint64_t colorsUsed = h.ColorTableEntries();
    const uint64_t entrySize = paletteIndices ? 2 : h.ColorEntryBytes();
    if (!bytes.Has(at, colorsUsed * entrySize)) {
        // Only the entries the depth can address are needed; a count beyond the bytes present
        // is accepted when those entries are there (rows then follow the addressable ones).
        if (h.BitCount > 8) return std::nullopt;
        const uint64_t addressable = uint64_t{1} << h.BitCount;
        if (colorsUsed <= addressable || !bytes.Has(at, addressable * entrySize)) return std::nullopt;
        // A 4-bit image claiming 300 four-byte entries with only 100 bytes left goes on with 16
        // entries, and its rows start 64 bytes after the table's start.
        colorsUsed = addressable;
    }
    if (h.BitCount <= 8) {
        const uint64_t keep = std::min<uint64_t>(colorsUsed, uint64_t{1} << h.BitCount);
        h.Colors.reserve(keep);
        for (uint64_t i = 0; i < keep; ++i) {
            const uint64_t e = at + i * entrySize;
            if (paletteIndices) {
                const uint16_t index = bytes.U16(e);
                h.Colors.push_back(index < paletteColors.size() ? paletteColors[index] & 0xFFFFFFu : 0);
            } else {
                // Entries lie as blue, green, red: bytes 10, 20, 30 hex become 0x302010.
                h.Colors.push_back(static_cast<uint32_t>(bytes.U8(e + 2)) << 16 |
                                   static_cast<uint32_t>(bytes.U8(e + 1)) << 8 | bytes.U8(e));
            }
        }
    }
    // Counts entries that were not kept, too: a 4-bit image with 20 four-byte entries present
    // keeps 16 colours, but its rows start 80 bytes on. Above 8 bits the table is passed over
    // unread.
    h.InfoBytes = at + colorsUsed * entrySize;
    return parsed;
}

std::optional<TDIBPixels> DecodeDIBRows(const TDIBHeader& header, int32_t rows, TByteReader bits,
                                        const TDecodeContext& context) {
    if (header.Compression == BI_RLE8 || header.Compression == BI_RLE4) return std::nullopt;
    if (rows <= 0 || header.Width <= 0) return std::nullopt;
    // The limits are checked before the pixel buffer is allocated.
    if (!context.ImageSizeAllowed(header.Width, rows, 32)) return std::nullopt;
    const int64_t rowBytes = AlignedRowBytes(header.Width, header.BitCount);
    // This one check covers every row, so the loops below index without further tests.
    if (!bits.Has(0, static_cast<uint64_t>(rowBytes) * static_cast<uint64_t>(rows))) return std::nullopt;

    TDIBPixels out;
    out.Width = header.Width;
    out.Height = rows;
    out.Pixels.assign(static_cast<size_t>(header.Width) * static_cast<size_t>(rows), 0);

    const bool bitFields = header.Compression == BI_BITFIELDS || header.Compression == BI_ALPHABITFIELDS;
    // Without bit fields, 16-bit pixels are 5-5-5 and 32-bit ones have alpha in the top byte.
    // Depths of 24 bits and below 16 do not use these channels.
    TChannel red(bitFields ? header.RedMask : (header.BitCount == 16 ? 0x7C00u : 0xFF0000u));
    TChannel green(bitFields ? header.GreenMask : (header.BitCount == 16 ? 0x03E0u : 0x00FF00u));
    TChannel blue(bitFields ? header.BlueMask : (header.BitCount == 16 ? 0x001Fu : 0x0000FFu));
    TChannel alpha(bitFields ? header.AlphaMask : (header.BitCount == 32 ? 0xFF000000u : 0u));
    const bool topDown = header.Height < 0;
    const auto color = [&](uint32_t index) -> uint32_t {
        // A table may be shorter than the depth can address; indices past its end are black.
        return index < header.Colors.size() ? header.Colors[index] : 0;
    };

    bool anyAlpha = false;
    const std::span<const uint8_t> data = bits.Span();
    for (int32_t y = 0; y < rows; ++y) {
        // With 3 bottom-up rows, output row 0 reads file row 2.
        const int32_t fileRow = topDown ? y : rows - 1 - y;
        const std::span<const uint8_t> row = data.subspan(static_cast<size_t>(fileRow) * rowBytes, rowBytes);
        uint32_t* dest = out.Pixels.data() + static_cast<size_t>(y) * header.Width;
        for (int32_t x = 0; x < header.Width; ++x) {
            uint32_t argb = 0;
            switch (header.BitCount) {
                // The leftmost pixel is the highest bit: x = 10 reads byte 1, shifted right by 5.
                case 1: argb = color((row[x >> 3] >> (7 - (x & 7))) & 1); break;
                // Even x takes the high half of the byte, odd x the low half.
                case 4: argb = color((row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F); break;
                case 8: argb = color(row[x]); break;
                case 16: {
                    const uint32_t v = row[2 * x] | (row[2 * x + 1] << 8);
                    argb = static_cast<uint32_t>(red.Get(v)) << 16 | static_cast<uint32_t>(green.Get(v)) << 8 |
                           blue.Get(v);
                    break;
                }
                case 24: argb = static_cast<uint32_t>(row[3 * x + 2]) << 16 | row[3 * x + 1] << 8 | row[3 * x]; break;
                case 32: {
                    const uint32_t v = static_cast<uint32_t>(row[4 * x]) | (row[4 * x + 1] << 8) |
                                       (row[4 * x + 2] << 16) | (static_cast<uint32_t>(row[4 * x + 3]) << 24);
                    const uint8_t a = alpha.Get(v);
                    anyAlpha = anyAlpha || a != 0;
                    argb = static_cast<uint32_t>(a) << 24 | static_cast<uint32_t>(red.Get(v)) << 16 |
                           static_cast<uint32_t>(green.Get(v)) << 8 | blue.Get(v);
                    dest[x] = argb;
                    // Goes on to the next pixel, past the line that forces alpha to 255, so the
                    // alpha just read is kept until the whole image has been seen.
                    continue;
                }
            }
            dest[x] = argb | 0xFF000000u;
        }
    }
    if (header.BitCount == 32) {
        out.AlphaUsed = anyAlpha;
        // Without a used alpha channel the fourth bytes mean nothing: every pixel is opaque.
        if (!anyAlpha)
            for (uint32_t& p : out.Pixels) p |= 0xFF000000u;
    }
    return out;
}

std::optional<TDIBPixels> DecodePackedDIB(TByteReader bytes, const TDecodeContext& context, bool paletteIndices,
                                          std::span<const uint32_t> paletteColors) {
    const std::optional<TDIBHeader> header = ParseDIBHeader(bytes, paletteIndices, paletteColors);
    if (!header) return std::nullopt;
    // Only the count is passed; DecodeDIBRows takes the row order from the sign of the header's
    // height.
    const int32_t rows = header->Height < 0 ? -header->Height : header->Height;
    return DecodeDIBRows(*header, rows, bytes.From(header->InfoBytes), context);
}

}  // namespace varnel

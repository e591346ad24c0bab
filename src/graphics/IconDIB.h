// Device-independent bitmaps as icons and metafiles embed them: a bounds-checked little-endian
// byte view, the header and colour-table parser, and the decoder of uncompressed and
// bit-field rows into 32-bit pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/PixelStorage.h"

namespace varnel {

// Little-endian reads from untrusted bytes: every read is checked, a read past the end gives
// nothing (or 0 from the unchecked-looking helpers after Has() was asked).
class TLEBytes {
public:
    TLEBytes() = default;
    explicit TLEBytes(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    size_t Size() const { return bytes_.size(); }
    std::span<const uint8_t> Span() const { return bytes_; }
    // True when [offset, offset + count) lies inside the bytes; computed without overflow.
    bool Has(uint64_t offset, uint64_t count) const {
        return offset <= bytes_.size() && count <= bytes_.size() - offset;
    }
    // The sub-range, or an empty view when it does not lie inside.
    TLEBytes Sub(uint64_t offset, uint64_t count) const {
        return Has(offset, count) ? TLEBytes(bytes_.subspan(offset, count)) : TLEBytes();
    }
    TLEBytes From(uint64_t offset) const {
        return offset <= bytes_.size() ? TLEBytes(bytes_.subspan(offset)) : TLEBytes();
    }
    uint8_t U8(uint64_t at) const { return Has(at, 1) ? bytes_[at] : 0; }
    uint16_t U16(uint64_t at) const {
        return Has(at, 2) ? static_cast<uint16_t>(bytes_[at] | (bytes_[at + 1] << 8)) : 0;
    }
    int16_t S16(uint64_t at) const { return static_cast<int16_t>(U16(at)); }
    uint32_t U32(uint64_t at) const {
        if (!Has(at, 4)) return 0;
        return static_cast<uint32_t>(bytes_[at]) | (static_cast<uint32_t>(bytes_[at + 1]) << 8) |
               (static_cast<uint32_t>(bytes_[at + 2]) << 16) | (static_cast<uint32_t>(bytes_[at + 3]) << 24);
    }
    int32_t S32(uint64_t at) const { return static_cast<int32_t>(U32(at)); }
    float F32(uint64_t at) const;

private:
    std::span<const uint8_t> bytes_;
};

// The facts of a bitmap info header (core or info form) and its colour table.
struct TDIBHeader {
    uint32_t HeaderSize = 0;
    int32_t Width = 0;
    int32_t Height = 0;  // as stored: negative for top-down rows
    uint16_t BitCount = 0;
    uint32_t Compression = BI_RGB;
    uint32_t SizeImage = 0;
    // Colour table as 0x00RRGGBB, for 1, 4 and 8 bits (indices past its end read black).
    std::vector<uint32_t> Colors;
    uint32_t RedMask = 0, GreenMask = 0, BlueMask = 0, AlphaMask = 0;
    // Bytes taken by the header, its masks and its colour table: where packed rows begin.
    uint64_t InfoBytes = 0;
};

// Parses the header at the start of bytes. paletteIndices: the colour table holds 16-bit
// palette indices (a metafile's DIB_PAL_COLORS), which are mapped through paletteColors
// (index past its end: black). Returns nothing for a header that cannot describe a bitmap.
std::optional<TDIBHeader> ParseDIBHeader(TLEBytes bytes, bool paletteIndices = false,
                                         std::span<const uint32_t> paletteColors = {});

// 32-bit pixels of a decoded bitmap, top row first, each 0xAARRGGBB.
struct TDIBPixels {
    int32_t Width = 0;
    int32_t Height = 0;
    std::vector<uint32_t> Pixels;
    // 32-bit rows whose fourth byte is not 0 everywhere: the alpha channel carries meaning.
    bool AlphaUsed = false;
};

// Decodes `rows` rows of the described bitmap from bits (bottom-up unless the header's height
// is negative). Fails (nothing) when the size breaks the image limit, the depth or compression
// is not one of 1, 4, 8, 16, 24, 32 bits uncompressed or with bit fields, or bits is short.
// Alpha is 255 everywhere unless the image has 32 bits and its fourth bytes are used.
std::optional<TDIBPixels> DecodeDIBRows(const TDIBHeader& header, int32_t rows, TLEBytes bits);

// Header followed directly by the rows, as a packed DIB lies in a file or a record.
std::optional<TDIBPixels> DecodePackedDIB(TLEBytes bytes, bool paletteIndices = false,
                                          std::span<const uint32_t> paletteColors = {});

}  // namespace varnel

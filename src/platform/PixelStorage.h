// Device-independent pixel storage: rows of 1, 4, 8, 16, 24 or 32 bits, each padded to a
// multiple of 4 bytes, bottom-up in memory unless the image came top-down from a file, with a
// colour table of up to 256 entries, optional bit masks, and the header facts a BMP writer
// must reproduce.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/PixelBuffer.h"
#include "platform/Types.h"

namespace varnel {

struct TBitMasks {
    uint32_t Red = 0;
    uint32_t Green = 0;
    uint32_t Blue = 0;
    friend bool operator==(const TBitMasks&, const TBitMasks&) = default;
};

// The header facts of a BMP file that are written back as they were read.
struct TDIBHeaderFacts {
    uint32_t HeaderSize = 40;  // 12: OS/2 core header with 3-byte colour entries; else 40
    int32_t XPelsPerMeter = 0;
    int32_t YPelsPerMeter = 0;
    uint32_t ColorsUsed = 0;       // as read; 0 for a bitmap not read from a file
    uint32_t ColorsImportant = 0;  // as read
    friend bool operator==(const TDIBHeaderFacts&, const TDIBHeaderFacts&) = default;
};

// Compression codes of a bitmap info header, as BMP files and the bitmaps inside icons and
// metafiles give them.
inline constexpr uint32_t BI_RGB = 0;
inline constexpr uint32_t BI_RLE8 = 1;
inline constexpr uint32_t BI_RLE4 = 2;
inline constexpr uint32_t BI_BITFIELDS = 3;
inline constexpr uint32_t BI_ALPHABITFIELDS = 6;

// Nearest colour-table index for colours, with a small cache in front of the search so that
// row conversions of photographs stay fast. Borrows the table, which must outlive the map.
class TNearestColorMap {
public:
    explicit TNearestColorMap(std::span<const TRGBQuad> table);
    int Index(TColor color);

private:
    static constexpr size_t kCacheSize = 4096;
    std::span<const TRGBQuad> table_;
    std::array<uint32_t, kCacheSize> keys_{};  // colour + 1; 0 marks an empty slot
    std::array<uint16_t, kCacheSize> values_{};
};

// Nearest entry of a colour table (squared RGB distance, first wins ties); 0 for an empty table.
int NearestColorIndex(std::span<const TRGBQuad> table, TColor color);

class TPixelStorage {
public:
    TPixelStorage() = default;

    // True for the depths rows can have: 1, 2, 4, 8, 16, 24 and 32 bits.
    static bool DepthSupported(int bitsPerPixel);
    // The same colour table, masks, header facts, depth and row order, without pixels.
    TPixelStorage EmptyCopy() const;

    // Allocates zeroed rows for the size and depth; raises EOutOfResources when the size is
    // beyond the image limit. Keeps colour table, masks and header facts.
    void Allocate(int32_t width, int32_t height, int bitsPerPixel, bool topDown = false);
    // Back to the state of a new storage: no pixels, no depth, no table, no masks.
    void Clear();
    // Sets depth and row order of a storage without pixels (raises for an unsupported depth).
    void SetLayout(int bitsPerPixel, bool topDown = false);

    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    int BitsPerPixel() const { return bitsPerPixel_; }
    bool TopDown() const { return topDown_; }
    bool Empty() const { return width_ == 0 || height_ == 0; }
    int64_t Stride() const { return stride_; }
    int64_t ImageSize() const { return stride_ * height_; }

    // Row y, 0 being the top row. No range check: callers check against Height.
    uint8_t* Row(int32_t y) { return bits_.data() + PhysicalRow(y) * stride_; }
    const uint8_t* Row(int32_t y) const { return bits_.data() + PhysicalRow(y) * stride_; }
    // The rows as they lie in memory (bottom row first unless top-down).
    TPixelBuffer& Bits() { return bits_; }
    const TPixelBuffer& Bits() const { return bits_; }

    std::vector<TRGBQuad>& ColorTable() { return colorTable_; }
    const std::vector<TRGBQuad>& ColorTable() const { return colorTable_; }
    bool HasMasks() const { return hasMasks_; }
    const TBitMasks& Masks() const { return masks_; }
    void SetMasks(const TBitMasks& masks) {
        masks_ = masks;
        hasMasks_ = true;
    }
    void ClearMasks() {
        masks_ = {};
        hasMasks_ = false;
    }
    TDIBHeaderFacts& Header() { return header_; }
    const TDIBHeaderFacts& Header() const { return header_; }

    // The colour of a pixel: through the colour table for 8 or fewer bits, through the masks
    // (or 5-5-5 without masks) for 16 bits, the bytes themselves for 24 and 32 bits.
    TColor PixelColor(int32_t x, int32_t y) const;
    // Sets a pixel to a colour: the nearest colour-table entry for 8 or fewer bits.
    void SetPixelColor(int32_t x, int32_t y, TColor color);
    // Raw pixel value: a colour-table index for 8 or fewer bits, the packed bits otherwise.
    uint32_t PixelValue(int32_t x, int32_t y) const;
    void SetPixelValue(int32_t x, int32_t y, uint32_t value);
    // Nearest colour-table index for a colour (first wins ties).
    int NearestIndex(TColor color) const;

    // A 1-bit storage without a colour table or with exactly black and white: block copies
    // treat it as monochrome (text and background colours apply).
    bool Monochrome() const;
    // Colours of count pixels of row y from column x on (caller keeps the range inside).
    void ReadColors(int32_t y, int32_t x, int32_t count, TColor* out) const;
    // Writes colours; indexed depths take the nearest entry through the map (built from this
    // storage's colour table; one is made for the call when none is given).
    void WriteColors(int32_t y, int32_t x, int32_t count, const TColor* colors, TNearestColorMap* map = nullptr);
    // Raw pixel values of a row segment.
    void ReadValues(int32_t y, int32_t x, int32_t count, uint32_t* out) const;
    void WriteValues(int32_t y, int32_t x, int32_t count, const uint32_t* values);
    // The raw value that stands for a colour in this storage (nearest index when indexed).
    uint32_t ValueOf(TColor color) const;
    // Sets every pixel of the rectangle (already clipped) to one raw value.
    void FillValue(const TRect& rect, uint32_t value);

private:
    int64_t PhysicalRow(int32_t y) const { return topDown_ ? y : height_ - 1 - y; }

    int32_t width_ = 0;
    int32_t height_ = 0;
    int bitsPerPixel_ = 0;
    bool topDown_ = false;
    int64_t stride_ = 0;
    TPixelBuffer bits_;
    std::vector<TRGBQuad> colorTable_;
    TBitMasks masks_;
    bool hasMasks_ = false;
    TDIBHeaderFacts header_;
};

}  // namespace varnel

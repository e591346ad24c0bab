// Palette of a chosen size for a true-colour image, chosen for the least squared error in RGB
// (the error that PSNR measures): the pixels are counted in cells of 2 levels per channel, Wu's
// greedy variance-minimising cuts split the colour cube into as many boxes as there are
// colours, and the boxes' means are refined by k-means over the cells: Lloyd's iterations,
// rounds of swaps (two close clusters merged, a wide one split) kept where they lower the
// error, Hartigan's single-cell moves, and last Lloyd's iterations on whole levels. Every
// decision is taken in integer arithmetic in a fixed order, so that the same picture gives
// the same palette on every machine.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "color/DIB.h"
#include "color/DitherEngine.h"
#include "platform/PixelBuffer.h"
#include "platform/Types.h"

namespace varnel {

class TWuQuantizer {
public:
    static constexpr int32_t kMinColors = 2;
    static constexpr int32_t kMaxColors = 256;
    // colors: the palette's size, 2..256; other values raise EInvalidGraphicOperation.
    explicit TWuQuantizer(int32_t colors);
    TWuQuantizer(const TWuQuantizer&) = delete;
    TWuQuantizer& operator=(const TWuQuantizer&) = delete;

    // Counts count pixels of 3 bytes each (blue, green, red). alpha, when not null, holds one
    // value per pixel; a transparent pixel is not counted but reserves the transparent entry.
    void AddPixels(const uint8_t* pixels, int32_t count, const uint8_t* alpha = nullptr);
    // Counts every pixel of a reader opened at 24 bits (else GIFException "Unsupported
    // PixelFormat"). alpha is empty, or holds one value per pixel, top row first.
    void ScanImage(const TDIBReader& reader, std::span<const uint8_t> alpha = {});

    // True once a transparent pixel was counted.
    bool HasTransparency() const { return transparent_; }
    // The entry reserved for transparent pixels: 0 when there are any, else -1.
    int TransparentIndex() const { return transparent_ ? 0 : -1; }

    // The palette, at most colors entries. With transparency, entry 0 is the transparent one
    // (black) and the picture's colours follow it. A picture with no more distinct colours than
    // the budget gets exactly its colours. The colours come most used first.
    std::vector<TPaletteEntry> BuildPalette();

private:
    // The pixels of a cell of 2 levels per channel, and how many of them are odd per channel.
    struct TFineCell {
        uint32_t Count = 0;
        std::array<uint32_t, 3> Odd{0, 0, 0};
    };

    // The number of the colour in exactColors_, added when new; -1 once there are more colours
    // than the budget.
    int TrackColor(uint32_t color);

    int32_t colors_;
    bool transparent_ = false;
    // Indexed by the channels' 7 high bits: red, then green, then blue. Fresh zeroed pages, so
    // that the cells a picture never reaches cost no memory.
    TPixelBuffer fineCellBytes_;
    TFineCell* fineCells_ = nullptr;
    // One flag per block of 2^kBlockBits cells that holds pixels, so that a small picture's
    // few cells are found without reading the whole table (which then stays untouched memory).
    static constexpr int kBlockBits = 8;
    std::vector<uint8_t> touchedBlocks_;
    // The picture's distinct colours (0x00RRGGBB) in order of appearance, while there are no
    // more than the budget; exactColorsValid_ turns false once there are more.
    std::vector<uint32_t> exactColors_;
    std::vector<int64_t> exactCounts_;
    std::vector<uint32_t> exactSlots_;  // open addressing over exactColors_, all ones when free
    bool exactColorsValid_ = true;
    uint32_t lastColor_ = 0xFFFFFFFF;
    int lastColorNumber_ = -1;
};

}  // namespace varnel

/*
 * Fills the 15-bit cell cache of TFastColorLookup, first from the palette itself and later,
 * through Search, with the nearest entry for a cell that is still empty.
 */
#include "color/ColorLookup.h"

#include <cstdlib>

namespace varnel {

TFastColorLookup::TFastColorLookup(HPALETTE palette)
    : TColorLookup(TKind::Fast, 0), cacheBlock_(std::make_unique<std::array<int16_t, 32768>>()) {
    cache_ = cacheBlock_->data();
    colorCount_ = palette != nullptr ? GetPaletteEntries(palette, 0, 256, entries_.data()) : 0;
    cacheBlock_->fill(-1);
    for (int i = 0; i < colorCount_; ++i) {
        const TPaletteEntry& e = entries_[static_cast<size_t>(i)];
        int16_t& cell = cache_[Key(e.peRed, e.peGreen, e.peBlue)];
        // Keeps the lowest index when several entries share a cell.
        if (cell == -1) cell = static_cast<int16_t>(i);
    }
}

int TFastColorLookup::Search(int key, uint8_t red, uint8_t green, uint8_t blue) {
    int best = 0;
    // Above the largest possible distance, 3 * 255 = 765, so the first entry is always accepted;
    // later ties keep the lower index.
    int bestDistance = 0x30000;
    for (int i = 0; i < colorCount_; ++i) {
        const TPaletteEntry& e = entries_[static_cast<size_t>(i)];
        const int distance = std::abs(e.peRed - red) + std::abs(e.peGreen - green) + std::abs(e.peBlue - blue);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    cache_[key] = static_cast<int16_t>(best);
    return best;
}

}  // namespace varnel

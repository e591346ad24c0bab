/*
 * Builds the fixed palettes as arrays of entries and passes them to CreatePalette, except for the
 * halftone palette, which the platform makes itself. The position in the array is the palette
 * index.
 */
#include "color/StandardPalettes.h"

#include <array>
#include <initializer_list>
#include <vector>

#include "platform/Exceptions.h"

namespace varnel {

namespace {

HPALETTE Grays(std::initializer_list<uint8_t> levels) {
    std::vector<TPaletteEntry> entries;
    for (uint8_t v : levels) entries.push_back(TPaletteEntry{v, v, v, PC_NOCOLLAPSE});
    return CreatePalette(entries);
}

}  // namespace

HPALETTE WebCubePalette() {
    std::array<TPaletteEntry, 216> entries{};
    // Blue varies fastest: r = 1, g = 2, b = 3 gives entry 36 + 12 + 3 = 51 with colour (51, 102,
    // 153). Step 5 reaches exactly 255.
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                entries[static_cast<size_t>(36 * r + 6 * g + b)] = TPaletteEntry{
                    static_cast<uint8_t>(51 * r), static_cast<uint8_t>(51 * g), static_cast<uint8_t>(51 * b), 0};
    return CreatePalette(entries);
}

HPALETTE GrayRampPalette() {
    std::array<TPaletteEntry, 256> entries{};
    for (size_t i = 0; i < entries.size(); ++i) {
        const auto v = static_cast<uint8_t>(i);
        entries[i] = TPaletteEntry{v, v, v, PC_NOCOLLAPSE};
    }
    return CreatePalette(entries);
}

HPALETTE BlackWhitePalette() { return Grays({0, 255}); }

HPALETTE SystemGrayPalette() { return Grays({0, 128, 192, 255}); }

HPALETTE SystemHalftonePalette() {
    HPALETTE palette = CreateHalftonePalette();
    // The platform call reports failure by a null handle; it becomes an exception here, so callers
    // get a handle or no return.
    if (palette == nullptr) throw EOutOfResources(SOutOfResources);
    return palette;
}

}  // namespace varnel

/*
 * Keeps palettes as objects behind raw pointers and answers queries on their entries.
 * CreatePalette allocates each deletable palette, also for CopyPalette and CreateHalftonePalette,
 * and DeletePalette frees it. The stock palette is a static object whose flag makes DeletePalette
 * pass over it. The fixed colour tables are handed out as spans over static storage, so callers
 * need not free them.
 */
#include "platform/Palette.h"

#include <algorithm>
#include <array>
#include <limits>

namespace varnel {

struct TPaletteObject {
    std::vector<TPaletteEntry> entries;
    // True for a palette in static storage, which must never reach delete. CreatePalette leaves it
    // false, so a copy of the stock palette is an ordinary one that its owner must delete.
    bool stock = false;
};

namespace {

constexpr TPaletteEntry E(uint8_t r, uint8_t g, uint8_t b) { return TPaletteEntry{r, g, b, 0}; }

// The static colours: black, dark red, dark green, olive, navy, purple, teal, silver, money
// green, sky blue; then cream, medium grey, grey, red, lime, yellow, blue, fuchsia, aqua, white.
constexpr std::array<TPaletteEntry, 20> kStaticColors = {
    E(0, 0, 0),       E(128, 0, 0),     E(0, 128, 0),     E(128, 128, 0),   E(0, 0, 128),
    E(128, 0, 128),   E(0, 128, 128),   E(192, 192, 192), E(192, 220, 192), E(166, 202, 240),
    E(255, 251, 240), E(160, 160, 164), E(128, 128, 128), E(255, 0, 0),     E(0, 255, 0),
    E(255, 255, 0),   E(0, 0, 255),     E(255, 0, 255),   E(0, 255, 255),   E(255, 255, 255),
};

constexpr std::array<TPaletteEntry, 16> kVGAColors = {
    E(0, 0, 0),       E(128, 0, 0),   E(0, 128, 0),   E(128, 128, 0), E(0, 0, 128),     E(128, 0, 128),
    E(0, 128, 128),   E(128, 128, 128), E(192, 192, 192), E(255, 0, 0), E(0, 255, 0), E(255, 255, 0),
    E(0, 0, 255),     E(255, 0, 255), E(0, 255, 255), E(255, 255, 255),
};

// Halftone palette: the ten first static colours, a 6×6×6 cube of levels 0, 51, ..., 255,
// twenty grey levels filling the gaps between cube greys, then the last ten static colours.
std::array<TPaletteEntry, 256> MakeHalftone() {
    // The parts fill the table exactly: 10 + 216 + 20 + 10 = 256.
    std::array<TPaletteEntry, 256> table{};
    size_t i = 0;
    for (size_t k = 0; k < 10; ++k) table[i++] = kStaticColors[k];
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                table[i++] = E(static_cast<uint8_t>(r * 51), static_cast<uint8_t>(g * 51), static_cast<uint8_t>(b * 51));
    // 20 extra greys, four between each pair of neighbouring cube greys.
    for (int step = 0; step < 5; ++step)
        for (int k = 1; k <= 4; ++k) {
            // Integer division gives 10, 20, 30 and 40 above each cube grey: step 1 yields 61, 71,
            // 81 and 91, between 51 and 102.
            const auto v = static_cast<uint8_t>(step * 51 + k * 51 / 5);
            table[i++] = E(v, v, v);
        }
    for (size_t k = 10; k < 20; ++k) table[i++] = kStaticColors[k];
    return table;
}

const std::array<TPaletteEntry, 256>& Halftone() {
    // Built on the first call and kept for the life of the program, so spans over it stay valid.
    static const std::array<TPaletteEntry, 256> table = MakeHalftone();
    return table;
}

}  // namespace

HPALETTE CreatePalette(std::span<const TPaletteEntry> entries) {
    // An empty list gives a null handle, as does one above 65535 entries, so callers must test the
    // result.
    if (entries.empty() || entries.size() > 65535) return nullptr;
    auto* palette = new TPaletteObject;
    palette->entries.assign(entries.begin(), entries.end());
    return palette;
}

int GetPaletteEntries(HPALETTE palette, int start, int count, TPaletteEntry* out) {
    if (palette == nullptr) return 0;
    const int total = static_cast<int>(palette->entries.size());
    // Tested before start and count, which are ignored when asking for the size.
    if (out == nullptr) return total;
    if (start < 0 || start >= total || count <= 0) return 0;
    // Clips the request to the end: start 250 and count 10 on 256 entries copies 6.
    const int n = std::min(count, total - start);
    std::copy_n(palette->entries.begin() + start, n, out);
    return n;
}

int PaletteEntryCount(HPALETTE palette) {
    return palette == nullptr ? 0 : static_cast<int>(palette->entries.size());
}

std::vector<TPaletteEntry> PaletteEntries(HPALETTE palette) {
    return palette == nullptr ? std::vector<TPaletteEntry>{} : palette->entries;
}

int GetNearestPaletteIndex(HPALETTE palette, TColor color) {
    // Returns -1 when there is nothing to choose from, so the result must be checked before it is
    // used as an index.
    if (palette == nullptr || palette->entries.empty()) return -1;
    int best = 0;
    int bestDistance = std::numeric_limits<int>::max();
    const int r = GetRValue(color), g = GetGValue(color), b = GetBValue(color);
    for (size_t i = 0; i < palette->entries.size(); ++i) {
        const TPaletteEntry& e = palette->entries[i];
        const int dr = e.peRed - r, dg = e.peGreen - g, db = e.peBlue - b;
        const int distance = dr * dr + dg * dg + db * db;
        // The strict comparison keeps the lowest index among duplicates, and an exact match ends
        // the search.
        if (distance < bestDistance) {
            bestDistance = distance;
            best = static_cast<int>(i);
            if (distance == 0) break;
        }
    }
    return best;
}

void DeletePalette(HPALETTE palette) {
    if (palette != nullptr && !palette->stock) delete palette;
}

HPALETTE CopyPalette(HPALETTE palette) {
    return palette == nullptr ? nullptr : CreatePalette(palette->entries);
}

HPALETTE StockDefaultPalette() {
    static TPaletteObject stock{std::vector<TPaletteEntry>(kStaticColors.begin(), kStaticColors.end()), true};
    return &stock;
}

HPALETTE CreateHalftonePalette() { return CreatePalette(Halftone()); }

std::span<const TPaletteEntry, 16> StandardVGAColors() { return kVGAColors; }
std::span<const TPaletteEntry, 20> StaticSystemColors() { return kStaticColors; }
std::span<const TPaletteEntry, 256> HalftoneColors() { return Halftone(); }

}  // namespace varnel

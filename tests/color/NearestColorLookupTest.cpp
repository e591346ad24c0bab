// The exact nearest-colour lookup: the answer of a full search by squared distance for every
// colour, the first of equally near entries, whatever cell the colour falls into.
#include "color/NearestColorLookup.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace varnel {
namespace {

// The first entry of smallest squared distance, searched through all entries.
int FullSearch(const std::vector<TPaletteEntry>& entries, int red, int green, int blue) {
    int best = 0;
    int bestDistance = 1 << 30;
    for (size_t i = 0; i < entries.size(); ++i) {
        const int dr = entries[i].peRed - red, dg = entries[i].peGreen - green, db = entries[i].peBlue - blue;
        const int distance = dr * dr + dg * dg + db * db;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = static_cast<int>(i);
        }
    }
    return best;
}

TEST(NearestColorLookup, AgreesWithAFullSearch) {
    std::mt19937 random(17);
    std::uniform_int_distribution<int> sample(0, 255);
    for (const int count : {2, 16, 20, 256}) {
        SCOPED_TRACE(count);
        std::vector<TPaletteEntry> entries(static_cast<size_t>(count));
        for (TPaletteEntry& e : entries)
            e = {static_cast<uint8_t>(sample(random)), static_cast<uint8_t>(sample(random)),
                 static_cast<uint8_t>(sample(random)), 0};
        TPaletteHandle palette(CreatePalette(entries));
        TNearestColorLookup lookup(palette.Get());
        ASSERT_EQ(lookup.ColorCount(), count);
        for (int i = 0; i < 20000; ++i) {
            const int red = sample(random), green = sample(random), blue = sample(random);
            uint8_t r, g, b;
            const int index = lookup.MatchColor(red, green, blue, r, g, b);
            ASSERT_EQ(index, FullSearch(entries, red, green, blue)) << red << "," << green << "," << blue;
            EXPECT_EQ(r, entries[static_cast<size_t>(index)].peRed);
            EXPECT_EQ(g, entries[static_cast<size_t>(index)].peGreen);
            EXPECT_EQ(b, entries[static_cast<size_t>(index)].peBlue);
        }
    }
}

// The cached lookup answers (15, 15, 15) with black here, since (8, 8, 8) filled the cell
// first; the exact lookup does not.
TEST(NearestColorLookup, NeighboursInOneCellGetTheirOwnNearestAndTiesTheFirst) {
    const TPaletteEntry entries[] = {{0, 0, 0, 0}, {16, 16, 16, 0}, {16, 16, 16, 0}};
    TPaletteHandle palette(CreatePalette(entries));
    TNearestColorLookup lookup(palette.Get());
    uint8_t r, g, b;
    EXPECT_EQ(lookup.MatchColor(8, 8, 8, r, g, b), 0);  // equally near: the first
    EXPECT_EQ(lookup.MatchColor(15, 15, 15, r, g, b), 1);
    EXPECT_EQ(r, 16);
    EXPECT_EQ(lookup.MatchColor(7, 8, 8, r, g, b), 0);
    EXPECT_EQ(lookup.MatchColor(255, 255, 255, r, g, b), 1);
}

TEST(NearestColorLookup, ANullPaletteHasNoColours) { EXPECT_EQ(TNearestColorLookup(nullptr).ColorCount(), 0); }

}  // namespace
}  // namespace varnel

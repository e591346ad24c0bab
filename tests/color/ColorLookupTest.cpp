/*
 * Checks colour lookups that turn an RGB value into a palette index plus the colour of that entry,
 * and the standard palettes such lookups work with. The closed-form lookups need no palette, so
 * they are held against worked values, and the cube also against its palette. The fast lookup is
 * built from a palette handle and remembers one answer per cell of similar colours. Its answers
 * therefore depend on earlier queries, and the order of the MatchColor calls in its cache test
 * matters.
 */
#include "color/ColorLookup.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "color/StandardPalettes.h"

namespace varnel {
namespace {

// The colour asked for, then the index and the colour that must come back.
struct MatchCase {
    const char* lookup;
    uint8_t red, green, blue;
    uint8_t index;
    uint8_t r, g, b;
};

// Any name other than "cube" or "gray" yields the monochrome lookup, so a misspelt name in a case
// would test that one.
std::unique_ptr<TColorLookup> ClosedForm(const std::string& name) {
    if (name == "cube") return std::make_unique<TNetscapeColorLookup>();
    if (name == "gray") return std::make_unique<TGrayScaleLookup>();
    return std::make_unique<TMonochromeLookup>();
}

TEST(ClosedFormLookupTest, WorkedValues) {
    // A cube index is 36 * red level + 6 * green level + blue level, and a level stands for 51
    // times its number. The levels are not the nearest ones: blue 200 gets level 3 (153), although
    // 204 is closer.
    const MatchCase cases[] = {
        {"cube", 255, 255, 255, 215, 255, 255, 255},
        {"cube", 47, 48, 0, 6, 0, 51, 0},          // 0..47 level 0, 48..98 level 1
        {"cube", 0, 0, 0, 0, 0, 0, 0},
        {"cube", 100, 100, 100, 86, 102, 102, 102},
        {"cube", 98, 99, 200, 36 + 12 + 3, 51, 102, 153},
        {"gray", 255, 0, 0, 76, 76, 76, 76},
        {"gray", 0, 255, 0, 149, 149, 149, 149},
        {"gray", 255, 255, 255, 255, 255, 255, 255},
        {"mono", 128, 128, 128, 1, 255, 255, 255},  // s = 32768
        {"mono", 127, 127, 127, 0, 0, 0, 0},        // s = 32512
    };
    for (const MatchCase& c : cases) {
        auto lookup = ClosedForm(c.lookup);
        // No case expects a 1, so an output the lookup fails to write is noticed.
        uint8_t r = 1, g = 1, b = 1;
        EXPECT_EQ(lookup->MatchColor(c.red, c.green, c.blue, r, g, b), c.index) << c.lookup << " " << int(c.red);
        EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{c.r, c.g, c.b})) << c.lookup << " " << int(c.red);
    }
    EXPECT_EQ(TNetscapeColorLookup().ColorCount(), 216);
    EXPECT_EQ(TGrayScaleLookup().ColorCount(), 256);
    EXPECT_EQ(TMonochromeLookup().ColorCount(), 2);
}

TEST(ClosedFormLookupTest, CubeLookupAgreesWithItsPaletteEverywhere) {
    TPaletteHandle palette(WebCubePalette());
    const std::vector<TPaletteEntry> entries = PaletteEntries(palette.Get());
    TNetscapeColorLookup lookup;
    // Red rises while green falls and blue climbs at half speed, so the 256 samples cross the
    // level boundaries of the channels at different points.
    for (int v = 0; v < 256; v += 1) {
        uint8_t r, g, b;
        const uint8_t index = lookup.MatchColor(static_cast<uint8_t>(v), static_cast<uint8_t>(255 - v), static_cast<uint8_t>(v / 2), r, g, b);
        EXPECT_EQ(ColorOf(entries[index]), RGB(r, g, b)) << v;
    }
}

TEST(FastColorLookupTest, CacheCellKeepsTheFirstAnswer) {
    const TPaletteEntry entries[] = {{0, 0, 0, 0}, {16, 16, 16, 0}};
    TPaletteHandle palette(CreatePalette(entries));
    TFastColorLookup lookup(palette.Get());
    ASSERT_EQ(lookup.ColorCount(), 2);
    // The key keeps five bits per channel: 8 / 8 = 1, giving 1 * 1024 + 1 * 32 + 1 = 1057. A cell
    // thus spans 8 values per channel.
    EXPECT_EQ(TFastColorLookup::Key(8, 8, 8), 1057);
    // -1 marks a cell without an answer yet.
    EXPECT_EQ(lookup.CachedIndex(1057), -1);
    uint8_t r, g, b;
    // Distances 24 and 24: the lower index wins, and the cell remembers it.
    EXPECT_EQ(lookup.MatchColor(8, 8, 8, r, g, b), 0);
    EXPECT_EQ(lookup.CachedIndex(1057), 0);
    // Same cell: the same answer, although entry 1 is nearer.
    EXPECT_EQ(lookup.MatchColor(15, 15, 15, r, g, b), 0);
    EXPECT_EQ(RGB(r, g, b), RGB(0, 0, 0));
    // A cell holding a palette colour answers with that entry from the start.
    EXPECT_EQ(lookup.CachedIndex(TFastColorLookup::Key(16, 16, 16)), 1);
    // 23, 20 and 17 all divide by 8 to 2, the cell of entry 1.
    EXPECT_EQ(lookup.MatchColor(23, 20, 17, r, g, b), 1);
    EXPECT_EQ(RGB(r, g, b), RGB(16, 16, 16));
}

TEST(FastColorLookupTest, NearestBySumOfAbsoluteDifferences) {
    // Squared distance would pick entry 1 for (100, 100, 100): 3 * 30^2 < 60^2.
    const TPaletteEntry entries[] = {{160, 100, 100, 0}, {130, 130, 130, 0}, {200, 0, 0, 0}, {160, 100, 100, 0}};
    TPaletteHandle palette(CreatePalette(entries));
    TFastColorLookup lookup(palette.Get());
    uint8_t r, g, b;
    // The sums are 60, 90, 300 and 60; the tie between entries 0 and 3 goes to the lower index.
    EXPECT_EQ(lookup.MatchColor(100, 100, 100, r, g, b), 0);
    EXPECT_EQ(RGB(r, g, b), RGB(160, 100, 100));
    // The same colour twice: the cache holds the first.
    EXPECT_EQ(lookup.CachedIndex(TFastColorLookup::Key(160, 100, 100)), 0);
}

TEST(FastColorLookupTest, PaletteSizes) {
    EXPECT_EQ(TFastColorLookup(nullptr).ColorCount(), 0);
    std::vector<TPaletteEntry> entries(300);
    // The cast wraps, so entries 256 to 299 repeat the reds 0 to 43.
    for (size_t i = 0; i < entries.size(); ++i) entries[i] = TPaletteEntry{static_cast<uint8_t>(i), 0, 0, 0};
    TPaletteHandle large(CreatePalette(entries));
    TFastColorLookup lookup(large.Get());
    EXPECT_EQ(lookup.ColorCount(), 256);
    uint8_t r, g, b;
    // Entries 248..255 share one cell: the first of them answers for all.
    EXPECT_EQ(lookup.MatchColor(255, 0, 0, r, g, b), 248);
    EXPECT_EQ(RGB(r, g, b), RGB(248, 0, 0));
}

TEST(StandardPalettesTest, Entries) {
    // The result is built before owner is destroyed, so the entries are read while the handle is
    // still held.
    auto entries = [](HPALETTE p) {
        TPaletteHandle owner(p);
        return PaletteEntries(p);
    };
    const auto cube = entries(WebCubePalette());
    ASSERT_EQ(cube.size(), 216u);
    EXPECT_EQ(cube[0], (TPaletteEntry{0, 0, 0, 0}));
    EXPECT_EQ(cube[36 * 1 + 6 * 2 + 3], (TPaletteEntry{51, 102, 153, 0}));
    EXPECT_EQ(cube[215], (TPaletteEntry{255, 255, 255, 0}));

    const auto ramp = entries(GrayRampPalette());
    ASSERT_EQ(ramp.size(), 256u);
    for (size_t i = 0; i < 256; ++i) EXPECT_EQ(ramp[i], (TPaletteEntry{uint8_t(i), uint8_t(i), uint8_t(i), 4}));

    EXPECT_EQ(entries(BlackWhitePalette()), (std::vector<TPaletteEntry>{{0, 0, 0, 4}, {255, 255, 255, 4}}));
    EXPECT_EQ(entries(SystemGrayPalette()),
              (std::vector<TPaletteEntry>{{0, 0, 0, 4}, {128, 128, 128, 4}, {192, 192, 192, 4}, {255, 255, 255, 4}}));
    const auto halftone = entries(SystemHalftonePalette());
    EXPECT_EQ(halftone.size(), 256u);
    // The begin and end iterators come from separate calls, so HalftoneColors must refer to the
    // same storage each time.
    EXPECT_EQ(std::vector<TPaletteEntry>(halftone.begin(), halftone.end()),
              std::vector<TPaletteEntry>(HalftoneColors().begin(), HalftoneColors().end()));
}

}  // namespace
}  // namespace varnel

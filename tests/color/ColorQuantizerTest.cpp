#include "color/ColorQuantizer.h"

#include <gtest/gtest.h>

#include <vector>

#include "ColorTestUtil.h"
#include "color/ColorErrors.h"
#include "platform/Exceptions.h"

namespace varnel {
namespace {

std::vector<TRGBQuad> Table(const TColorQuantizer& quantizer) {
    std::array<TRGBQuad, 256> table{};
    const int count = quantizer.FillColorTable(table);
    return std::vector<TRGBQuad>(table.begin(), table.begin() + count);
}

TRGBQuad Quad(uint8_t r, uint8_t g, uint8_t b) { return TRGBQuad{b, g, r, 0}; }

TEST(ColorQuantizerTest, TableFollowsTheInterleavedColourBits) {
    // Blue descends through slot 1, red through slot 4: blue comes first.
    auto bitmap = test::Bitmap24(2, 2, [](int32_t x, int32_t y) { return (x + y) % 2 ? RGB(255, 0, 0) : RGB(0, 0, 255); });
    const TDIBReader reader(*bitmap, TBitmapPixelFormat::px24Bit);
    TColorQuantizer quantizer(256, 8);
    EXPECT_TRUE(quantizer.ScanImage(reader));
    EXPECT_EQ(Table(quantizer), (std::vector<TRGBQuad>{Quad(0, 0, 255), Quad(255, 0, 0)}));

    TPaletteHandle palette(BuildOctreePalette(reader, 256, 8, false));
    const std::vector<TPaletteEntry> entries = PaletteEntries(palette.Get());
    ASSERT_EQ(entries.size(), 256u);
    EXPECT_EQ(entries[0], (TPaletteEntry{0, 0, 255, 0}));
    EXPECT_EQ(entries[1], (TPaletteEntry{255, 0, 0, 0}));
    for (size_t i = 2; i < 256; ++i) EXPECT_EQ(entries[i], TPaletteEntry{}) << i;
}

TEST(ColorQuantizerTest, SingleColourGivesThatColour) {
    auto bitmap = test::Bitmap24(5, 3, [](int32_t, int32_t) { return RGB(17, 99, 201); });
    TPaletteHandle palette(BuildBitmapOctreePalette(*bitmap, 4, 8, false));
    EXPECT_EQ(PaletteEntries(palette.Get()),
              (std::vector<TPaletteEntry>{{17, 99, 201, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}));
}

TEST(ColorQuantizerTest, BudgetHoldsAfterEveryPixel) {
    TColorQuantizer quantizer(256, 8);
    for (int i = 0; i < 300; ++i) {
        quantizer.AddColor(static_cast<uint8_t>(i * 37), static_cast<uint8_t>(i * 11 + 3), static_cast<uint8_t>(i));
        ASSERT_LE(quantizer.LeafTotal(), 256) << i;
    }
    EXPECT_EQ(quantizer.LeafTotal(), int(Table(quantizer).size()));
}

TEST(ColorQuantizerTest, MergedLeavesAverageByPixelCount) {
    // Budget 1: the two colours merge up to the root, which averages all four pixels:
    // red (3 x 200 + 0) div 4 = 150, blue (0 + 100) div 4 = 25.
    TColorQuantizer quantizer(1, 8);
    for (int i = 0; i < 3; ++i) quantizer.AddColor(200, 0, 0);
    quantizer.AddColor(0, 10, 100);
    EXPECT_EQ(Table(quantizer), (std::vector<TRGBQuad>{Quad(150, 2, 25)}));
}

TEST(ColorQuantizerTest, MergesTheNewestDeepestNodeFirst) {
    // Three colours that part at the last bit, budget 2. The third colour's parent is the
    // newest inner node of depth 7, so its two leaves merge: (1 + 0) div 2 = 0 in red.
    TColorQuantizer quantizer(2, 8);
    quantizer.AddColor(0, 0, 0);
    quantizer.AddColor(128, 0, 0);
    quantizer.AddColor(129, 0, 0);
    EXPECT_EQ(Table(quantizer), (std::vector<TRGBQuad>{Quad(0, 0, 0), Quad(128, 0, 0)}));
    // A later pixel reaching the merged node is summed into it.
    quantizer.AddColor(131, 0, 0);
    EXPECT_EQ(Table(quantizer), (std::vector<TRGBQuad>{Quad(0, 0, 0), Quad(129, 0, 0)}));
}

TEST(ColorQuantizerTest, LargeAreasDoNotOverflowTheSums) {
    // 9 million white pixels exceed 32-bit sums (255 x 9e6 > 2^31).
    TColorQuantizer quantizer(16, 8);
    for (int i = 0; i < 9'000'000; ++i) quantizer.AddColor(255, 254, 253);
    quantizer.AddColor(0, 0, 0);
    EXPECT_EQ(Table(quantizer), (std::vector<TRGBQuad>{Quad(0, 0, 0), Quad(255, 254, 253)}));
}

TEST(ColorQuantizerTest, SystemColoursFrameTheImageColours) {
    auto bitmap = test::Bitmap24(16, 16, [](int32_t x, int32_t y) { return RGB(uint8_t(x * 16), uint8_t(y * 16), 77); });
    TPaletteHandle palette(BuildBitmapOctreePalette(*bitmap, 256, 8, true));
    const std::vector<TPaletteEntry> entries = PaletteEntries(palette.Get());
    ASSERT_EQ(entries.size(), 256u);
    const auto system = StaticSystemColors();
    for (size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(entries[i], system[i]) << i;
        EXPECT_EQ(entries[246 + i], system[10 + i]) << i;
    }
    // 256 colours in the image, 236 places: the image colours (or averages of them, blue 77
    // throughout) come first; places without a leaf stay black.
    size_t used = 10;
    while (used < 246 && entries[used].peBlue == 77) ++used;
    EXPECT_GT(used, 200u);
    for (size_t i = used; i < 246; ++i) EXPECT_EQ(entries[i], TPaletteEntry{}) << i;
}

TEST(ColorQuantizerTest, RefusesImpossibleBudgets) {
    for (auto [leaves, depth] : {std::pair{0, 8}, std::pair{257, 8}, std::pair{16, 0}, std::pair{16, 9}})
        EXPECT_THROW(TColorQuantizer(leaves, depth), EInvalidGraphicOperation);
    auto bitmap = test::Bitmap24(1, 1, [](int32_t, int32_t) { return RGB(1, 2, 3); });
    const TDIBReader eightBit(*bitmap, TBitmapPixelFormat::px8Bit);
    TColorQuantizer quantizer(16, 8);
    EXPECT_THROW(quantizer.ScanImage(eightBit), GIFException);
}

}  // namespace
}  // namespace varnel

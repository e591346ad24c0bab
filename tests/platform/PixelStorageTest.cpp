/*
 * Pins down how pixels lie in memory and how they turn into colours and back. A table-driven test
 * places raw bytes in a row, reads a colour, writes it into a cleared row and expects the same
 * bytes. The other tests cover row order and padding, size limits, what survives an allocation,
 * partial fills and matching colours to table entries. Colour table and masks are set up
 * separately from Allocate, which keeps them.
 */
#include "platform/PixelStorage.h"

#include <gtest/gtest.h>

#include "platform/Exceptions.h"

namespace varnel {
namespace {

// One pixel written as raw bytes at column 1 of a 3-pixel row, and the colour it must read as.
struct TDepthCase {
    const char* name;
    int bitsPerPixel;
    std::optional<TBitMasks> masks;
    std::vector<uint8_t> row;  // the whole first row as it lies in memory
    TColor expected;           // colour of column 1
};

class PixelStorageDepth : public testing::TestWithParam<TDepthCase> {};

// Quads hold blue, green, red and a spare byte, so the entries read as black, red, green and blue.
std::vector<TRGBQuad> FourEntryTable() {
    return {TRGBQuad{0, 0, 0, 0}, TRGBQuad{0, 0, 255, 0}, TRGBQuad{0, 255, 0, 0}, TRGBQuad{255, 0, 0, 0}};
}

TEST_P(PixelStorageDepth, ReadsAndWritesThePixelLayout) {
    const TDepthCase& c = GetParam();
    TPixelStorage s;
    s.ColorTable() = FourEntryTable();
    if (c.masks) s.SetMasks(*c.masks);
    s.Allocate(3, 2, c.bitsPerPixel);
    std::copy(c.row.begin(), c.row.end(), s.Row(0));
    EXPECT_EQ(s.PixelColor(1, 0), c.expected);

    // Writing the colour back into a cleared row gives the same bytes.
    std::fill(s.Row(0), s.Row(0) + s.Stride(), 0);
    TColor colors[3] = {s.PixelColor(0, 1), c.expected, s.PixelColor(2, 1)};
    // The arguments are row, first column and count, the reverse of PixelColor's column and row.
    // Column 1 alone is written, so the bits of its neighbours must stay zero, even where they
    // share a byte.
    s.WriteColors(0, 1, 1, &colors[1]);
    EXPECT_EQ(std::vector<uint8_t>(s.Row(0), s.Row(0) + c.row.size()), c.row);
}

// In the two-bit row 0x30 is 00 11 00 00, so column 1 holds index 3, blue. In the four-bit row the
// low half of 0x02 gives index 2, green. The sixteen-bit values are stored low byte first: 0x00,
// 0x7C is 0x7C00.
INSTANTIATE_TEST_SUITE_P(
    Depths, PixelStorageDepth,
    testing::Values(
        // Leftmost pixel in the most significant bits.
        TDepthCase{"Indexed1", 1, std::nullopt, {0x40}, RGB(255, 0, 0)},
        TDepthCase{"Indexed2", 2, std::nullopt, {0x30}, RGB(0, 0, 255)},
        TDepthCase{"Indexed4", 4, std::nullopt, {0x02, 0x00}, RGB(0, 255, 0)},
        TDepthCase{"Indexed8", 8, std::nullopt, {0x00, 0x03, 0x00}, RGB(0, 0, 255)},
        // 5-5-5 without masks: red 31 only.
        TDepthCase{"Rgb555", 16, std::nullopt, {0, 0, 0x00, 0x7C}, RGB(255, 0, 0)},
        // 5-6-5: green 63 only.
        TDepthCase{"Rgb565", 16, TBitMasks{0xF800, 0x07E0, 0x001F}, {0, 0, 0xE0, 0x07}, RGB(0, 255, 0)},
        TDepthCase{"Bgr24", 24, std::nullopt, {0, 0, 0, 0x10, 0x20, 0x30}, RGB(0x30, 0x20, 0x10)},
        TDepthCase{"Bgrx32", 32, std::nullopt, {0, 0, 0, 0, 0x10, 0x20, 0x30, 0x00}, RGB(0x30, 0x20, 0x10)},
        // 10-10-10 masks keep the top 8 bits of each channel.
        TDepthCase{"Rgb101010", 32, TBitMasks{0x3FF00000, 0x000FFC00, 0x000003FF},
                   {0, 0, 0, 0, 0xFF, 0x03, 0x00, 0x00}, RGB(0, 0, 255)}),
    [](const testing::TestParamInfo<TDepthCase>& info) { return std::string(info.param.name); });

TEST(PixelStorage, NarrowChannelsAreScaledToTheFullRange) {
    // Two red bits: values 0..3 must read as 0, 85, 170, 255.
    TPixelStorage s;
    // Green and blue have empty masks and must read as 0 rather than upset the scaling. A red
    // value v becomes v * 255 / 3.
    s.SetMasks(TBitMasks{0x0003, 0, 0});
    s.Allocate(4, 1, 16);
    const uint32_t values[4] = {0, 1, 2, 3};
    s.WriteValues(0, 0, 4, values);
    TColor colors[4];
    s.ReadColors(0, 0, 4, colors);
    EXPECT_EQ(colors[0], RGB(0, 0, 0));
    EXPECT_EQ(colors[1], RGB(85, 0, 0));
    EXPECT_EQ(colors[2], RGB(170, 0, 0));
    EXPECT_EQ(colors[3], RGB(255, 0, 0));
}

TEST(PixelStorage, IndicesPastTheColourTableReadAsBlack) {
    TPixelStorage s;
    s.ColorTable() = {TRGBQuad{255, 255, 255, 0}};
    s.Allocate(2, 1, 8);
    // Index 200 has no entry in a table of one. Column 0 is left untouched and must come out of
    // Allocate as index 0, which is white.
    s.Row(0)[1] = 200;
    EXPECT_EQ(s.PixelColor(0, 0), clWhite);
    EXPECT_EQ(s.PixelColor(1, 0), clBlack);
}

TEST(PixelStorage, RowsLieBottomUpUnlessTopDown) {
    TPixelStorage bottomUp;
    bottomUp.Allocate(1, 3, 24);
    // Row 0 is the top of the picture but has the highest address; the last row starts the buffer.
    EXPECT_EQ(bottomUp.Row(0) - bottomUp.Row(1), bottomUp.Stride());
    EXPECT_EQ(bottomUp.Row(2), bottomUp.Bits().data());

    TPixelStorage topDown;
    topDown.Allocate(1, 3, 24, true);
    EXPECT_EQ(topDown.Row(0), topDown.Bits().data());
    EXPECT_EQ(topDown.Row(1) - topDown.Row(0), topDown.Stride());
}

TEST(PixelStorage, RowsArePaddedToFourBytes) {
    TPixelStorage s;
    for (const auto& [width, bpp, stride] : std::vector<std::tuple<int, int, int>>{
             {1, 1, 4}, {33, 1, 8}, {9, 4, 8}, {5, 8, 8}, {3, 16, 8}, {1, 24, 4}, {5, 24, 16}, {2, 32, 8}}) {
        s.Allocate(width, 1, bpp);
        // A row of width * bpp bits is rounded up to a multiple of 32: 33 bits take 8 bytes, and 5
        // * 24 = 120 bits, or 15 bytes, take 16.
        EXPECT_EQ(s.Stride(), stride) << width << "x" << bpp;
        EXPECT_EQ(s.ImageSize(), stride);
    }
}

TEST(PixelStorage, SizesBeyondTheLimitRaiseBeforeAllocating) {
    TPixelStorage s;
    for (const auto& [w, h] : std::vector<std::pair<int32_t, int32_t>>{
             {1'000'001, 1}, {1, 1'000'001}, {-1, 5}, {5, -1}, {1'000'000, 1'000'000}}) {
        // In the last pair both sides are within the limit taken singly, but the image would need
        // 3,000,000 bytes for each of 1,000,000 rows.
        EXPECT_THROW(s.Allocate(w, h, 24), EOutOfResources) << w << "x" << h;
    }
    // An unsupported depth is a different error from an excessive size. After all these failures
    // the storage must still be empty.
    EXPECT_THROW(s.Allocate(1, 1, 3), EInvalidGraphic);
    EXPECT_TRUE(s.Empty());
}

TEST(PixelStorage, AllocateKeepsTableMasksAndHeaderFacts) {
    TPixelStorage s;
    s.ColorTable() = FourEntryTable();
    s.SetMasks(TBitMasks{1, 2, 4});
    s.Header().XPelsPerMeter = 2835;
    s.Allocate(2, 2, 8);
    EXPECT_EQ(s.ColorTable().size(), 4u);
    EXPECT_TRUE(s.HasMasks());
    EXPECT_EQ(s.Header().XPelsPerMeter, 2835);
    // EmptyCopy takes over depth, table and header but no pixels.
    const TPixelStorage copy = s.EmptyCopy();
    EXPECT_TRUE(copy.Empty());
    EXPECT_EQ(copy.BitsPerPixel(), 8);
    EXPECT_EQ(copy.ColorTable(), s.ColorTable());
    EXPECT_EQ(copy.Header(), s.Header());
}

TEST(PixelStorage, FillValueStaysInsideTheRectangle) {
    for (int bpp : {1, 4, 24}) {
        TPixelStorage s;
        s.Allocate(10, 3, bpp);
        // At one bit per pixel columns 3 to 6 lie within one byte, and at four bits the run starts
        // and ends in the middle of a byte, so the fill must merge with the bits around it.
        s.FillValue(Rect(3, 1, 7, 2), bpp == 24 ? 0xABCDEF : 1);
        for (int32_t y = 0; y < 3; ++y)
            for (int32_t x = 0; x < 10; ++x) {
                const bool inside = y == 1 && x >= 3 && x < 7;
                EXPECT_EQ(s.PixelValue(x, y), inside ? (bpp == 24 ? 0xABCDEFu : 1u) : 0u) << bpp << " " << x << "," << y;
            }
    }
}

TEST(PixelStorage, NearestIndexPrefersTheFirstOfEqualEntries) {
    TPixelStorage s;
    s.ColorTable() = {TRGBQuad{0, 0, 0, 0}, TRGBQuad{10, 10, 10, 0}, TRGBQuad{10, 10, 10, 0}};
    EXPECT_EQ(s.NearestIndex(RGB(9, 9, 9)), 1);
    // Gray 4 is 4 away from black and 6 away from the tens in each channel, so black wins. Gray 9
    // is equally near to entries 1 and 2, and the lower index is taken.
    EXPECT_EQ(s.NearestIndex(RGB(4, 4, 4)), 0);
    TNearestColorMap map(s.ColorTable());
    EXPECT_EQ(map.Index(RGB(9, 9, 9)), 1);
    EXPECT_EQ(map.Index(RGB(9, 9, 9)), 1);  // cached
    EXPECT_EQ(map.Index(RGB(200, 200, 200)), 1);
}

TEST(PixelStorage, MonochromeMeansOneBitBlackAndWhite) {
    TPixelStorage s;
    s.SetLayout(1);
    // Without a colour table, one bit per pixel already counts as black and white.
    EXPECT_TRUE(s.Monochrome());
    s.ColorTable() = {TRGBQuad{0, 0, 0, 0}, TRGBQuad{255, 255, 255, 0}};
    EXPECT_TRUE(s.Monochrome());
    // Entry 1 becomes blue, which makes this a two-colour image and no longer a monochrome one.
    s.ColorTable()[1] = TRGBQuad{255, 0, 0, 0};
    EXPECT_FALSE(s.Monochrome());
    s.SetLayout(8);
    s.ColorTable() = {TRGBQuad{0, 0, 0, 0}, TRGBQuad{255, 255, 255, 0}};
    EXPECT_FALSE(s.Monochrome());
}

}  // namespace
}  // namespace varnel

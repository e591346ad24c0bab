/*
 * Checks the arithmetic and resource basics of the platform layer: scaled division, the limits on
 * image sizes, and palettes reached through handles. Palettes made here are held by an owning
 * handle, while the stock palette is shared and survives deletion.
 */
#include <gtest/gtest.h>

#include "platform/Exceptions.h"
#include "platform/ImageLimits.h"
#include "platform/Palette.h"
#include "platform/Types.h"

namespace varnel {
namespace {

TEST(MulDiv, RoundsHalvesAwayFromZeroInSixtyFourBits) {
    struct Case {
        int32_t a, b, c, expected;
    };
    // 1 * 100 / 8 = 12.5 gives 13 and -12.5 gives -13. Division by zero gives -1. 2^30 * 4 is
    // 2^32, which a 32-bit product would turn into 0.
    const Case cases[] = {
        {1, 100, 8, 13},    {3, 100, 8, 38},           {-1, 100, 8, -13},     {1, -100, 8, -13},
        {-1, -100, 8, 13},  {1, 100, 3, 33},           {2, 100, 3, 67},       {5, 7, 0, -1},
        {0, 5, 7, 0},       {1 << 30, 4, 8, 1 << 29},  {2000000000, 2, 4, 1000000000},
        {7, 1, -2, -4},
    };
    for (const Case& c : cases) EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.expected) << c.a << "*" << c.b << "/" << c.c;
}

TEST(ImageLimits, RefusesHugeAndOverflowingSizes) {
    EXPECT_TRUE(ImageSizeAllowed(1'000'000, 1, 32));
    EXPECT_TRUE(ImageSizeAllowed(16384, 16384, 32));  // 1 GiB
    EXPECT_FALSE(ImageSizeAllowed(1'000'001, 1, 1));
    EXPECT_FALSE(ImageSizeAllowed(1, 1'000'001, 1));
    EXPECT_FALSE(ImageSizeAllowed(65535, 65535, 24));  // 12 GiB
    EXPECT_FALSE(ImageSizeAllowed(-1, 5, 8));
    try {
        CheckImageSize(1'000'000, 1'000'000, 8);
        FAIL();
    } catch (const EOutOfResources& error) {
        EXPECT_EQ(error.Message(), "Out of system resources");
    }
    // Returns the byte count: 3 * 24 = 72 bits take 12 bytes in a row, twice.
    EXPECT_EQ(CheckImageSize(3, 2, 24), 24);
    EXPECT_EQ(AlignedRowBytes(17, 1), 4);
}

TEST(Palette, HandlesQueryCopyAndStockPalettes) {
    const TPaletteEntry entries[] = {{255, 0, 0, 0}, {0, 0, 255, 0}};
    TPaletteHandle palette(CreatePalette(entries));
    // Without an output array the call returns the number of entries.
    EXPECT_EQ(GetPaletteEntries(palette.Get(), 0, 0, nullptr), 2);
    TPaletteEntry out[2] = {};
    // Five entries are asked for from index 1 but one is left, so one is copied and counted.
    EXPECT_EQ(GetPaletteEntries(palette.Get(), 1, 5, out), 1);
    EXPECT_EQ(out[0], entries[1]);
    EXPECT_EQ(GetNearestPaletteIndex(palette.Get(), RGB(10, 10, 200)), 1);
    EXPECT_EQ(PaletteEntryCount(StockDefaultPalette()), 20);
    DeletePalette(StockDefaultPalette());  // no effect on the stock palette
    EXPECT_EQ(PaletteEntries(StockDefaultPalette()).back(), (TPaletteEntry{255, 255, 255, 0}));
    TPaletteHandle halftone(CreateHalftonePalette());
    EXPECT_EQ(PaletteEntryCount(halftone.Get()), 256);
    EXPECT_EQ(GetPaletteEntries(nullptr, 0, 0, nullptr), 0);
}

}  // namespace
}  // namespace varnel

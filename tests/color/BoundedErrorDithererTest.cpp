// The bounded Floyd-Steinberg walk for chosen palettes: flat areas stay flat, a colour the
// palette lacks does not spread, smooth areas between two entries mix them, texture passes no
// error, rows walk serpentine with the kernel turned, and masked rows skip their transparent
// pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "color/BoundedErrorDitherer.h"
#include "color/NearestColorLookup.h"

namespace varnel {
namespace {

struct TGrid {
    int32_t Width;
    std::vector<TColor> Pixels;  // rows top to bottom
};

// The indices of the grid dithered row by row through the engine's row walk.
std::vector<uint8_t> Dither(const TGrid& grid, const std::vector<TPaletteEntry>& palette) {
    TPaletteHandle handle(CreatePalette(palette));
    TNearestColorLookup lookup(handle.Get());
    TBoundedErrorDitherer engine(grid.Width, lookup);
    const size_t width = static_cast<size_t>(grid.Width);
    std::vector<uint8_t> indices(grid.Pixels.size());
    std::vector<uint8_t> row(3 * width);
    for (size_t y = 0; y * width < grid.Pixels.size(); ++y) {
        for (size_t x = 0; x < width; ++x) {
            const TColor c = grid.Pixels[y * width + x];
            row[3 * x] = GetBValue(c);
            row[3 * x + 1] = GetGValue(c);
            row[3 * x + 2] = GetRValue(c);
        }
        engine.DitherRow(row.data(), indices.data() + y * width);
        engine.AdvanceLine();
    }
    return indices;
}

TGrid Flat(int32_t width, int32_t height, TColor color) {
    return {width, std::vector<TColor>(static_cast<size_t>(width) * static_cast<size_t>(height), color)};
}

const std::vector<TPaletteEntry> kGrays = {{0, 0, 0, 0}, {96, 96, 96, 0}, {104, 104, 104, 0}, {255, 255, 255, 0}};

TEST(BoundedErrorDithererTest, AFlatAreaOfAnEntryStaysThatEntry) {
    const std::vector<uint8_t> indices = Dither(Flat(17, 9, RGB(96, 96, 96)), kGrays);
    EXPECT_EQ(indices, std::vector<uint8_t>(indices.size(), 1));
}

TEST(BoundedErrorDithererTest, AFlatAreaBetweenTwoEntriesMixesThem) {
    // 100 lies between 96 and 104: both appear, and the mean stays near 100.
    const std::vector<uint8_t> indices = Dither(Flat(40, 40, RGB(100, 100, 100)), kGrays);
    const auto high = std::count(indices.begin(), indices.end(), 2);
    const auto low = std::count(indices.begin(), indices.end(), 1);
    EXPECT_EQ(high + low, std::ptrdiff_t(indices.size()));
    const double mean = (96.0 * double(low) + 104.0 * double(high)) / double(indices.size());
    EXPECT_NEAR(mean, 100.0, 1.0);
    EXPECT_GT(high, std::ptrdiff_t(indices.size() / 4));
    EXPECT_GT(low, std::ptrdiff_t(indices.size() / 4));
}

TEST(BoundedErrorDithererTest, AColourThePaletteLacksDoesNotSpread) {
    // A red bar across a gray picture whose palette has no red: the gray pixels after it and
    // below it keep their own entry, where full diffusion would carry the red's large error
    // across them.
    TGrid grid = Flat(30, 12, RGB(96, 96, 96));
    for (size_t y = 0; y < 4; ++y)
        for (size_t x = 0; x < 30; ++x) grid.Pixels[y * 30 + x] = RGB(255, 0, 0);
    const std::vector<uint8_t> indices = Dither(grid, kGrays);
    for (size_t i = 4 * 30; i < indices.size(); ++i) ASSERT_EQ(indices[i], 1) << i;
}

TEST(BoundedErrorDithererTest, TexturePassesNoError) {
    // Columns alternating between 100 and 140 are texture: each pixel takes its nearest entry,
    // as without dithering (100 gives 96, 140 gives 104), in every row.
    TGrid grid{20, {}};
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 20; ++x) grid.Pixels.push_back(x % 2 ? RGB(140, 140, 140) : RGB(100, 100, 100));
    const std::vector<uint8_t> indices = Dither(grid, kGrays);
    for (size_t i = 0; i < indices.size(); ++i) ASSERT_EQ(indices[i], i % 2 ? 2 : 1) << i;
}

TEST(BoundedErrorDithererTest, ARowWalkedBackwardsMirrorsOneWalkedForwards) {
    // The second row runs right to left with the kernel turned: fed the mirror of a fresh
    // engine's first row, it gives the mirrored indices (neither row receives an error from
    // above, and both are smooth).
    TGrid forward{23, {}};
    for (int x = 0; x < 23; ++x) forward.Pixels.push_back(RGB(uint8_t(97 + (x * 5) % 7), 100, uint8_t(99 + x % 3)));
    const std::vector<uint8_t> first = Dither(forward, kGrays);

    TPaletteHandle handle(CreatePalette(kGrays));
    TNearestColorLookup lookup(handle.Get());
    TBoundedErrorDitherer engine(23, lookup);
    // A first row of an entry's gray passes no error on (and is smooth beside the next).
    const std::vector<uint8_t> gray(3 * 23, 96);
    std::vector<uint8_t> ignored(23), second(23);
    engine.DitherRow(gray.data(), ignored.data());
    engine.AdvanceLine();
    EXPECT_EQ(engine.StepX(), -1);
    std::vector<uint8_t> mirrored(3 * 23);
    for (size_t x = 0; x < 23; ++x) {
        const TColor c = forward.Pixels[22 - x];
        mirrored[3 * x] = GetBValue(c);
        mirrored[3 * x + 1] = GetGValue(c);
        mirrored[3 * x + 2] = GetRValue(c);
    }
    engine.DitherRow(mirrored.data(), second.data());
    std::reverse(second.begin(), second.end());
    EXPECT_EQ(second, first);
}

TEST(BoundedErrorDithererTest, AMaskedRowSkipsItsTransparentPixels) {
    // Transparent pixels get index 0 and pass nothing on; the others are offset by one entry.
    TPaletteHandle handle(CreatePalette(std::vector<TPaletteEntry>(kGrays.begin() + 1, kGrays.end())));
    TNearestColorLookup lookup(handle.Get());
    TBoundedErrorDitherer engine(6, lookup);
    const uint8_t row[18] = {96, 96, 96, 0, 0, 255, 104, 104, 104, 255, 255, 255, 1, 2, 3, 96, 96, 96};
    const uint8_t alpha[6] = {255, 0, 255, 255, 0, 200};
    uint8_t indices[6];
    engine.DitherMaskedRow(row, indices, alpha, 1);
    EXPECT_EQ(std::vector<uint8_t>(indices, indices + 6), (std::vector<uint8_t>{1, 0, 2, 3, 0, 1}));
}

}  // namespace
}  // namespace varnel

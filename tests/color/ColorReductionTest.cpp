/*
 * Checks ReduceToPalette, which turns a bitmap into an 8-bit one with a limited palette, or into a
 * 24-bit copy under prNone. Sources are JPEG photographs, crops of them, or small bitmaps built
 * pixel by pixel, and results are read back as raw indices and colour table entries. What is
 * expected comes from the web cube formula, palette size limits, mean colours, error sums or
 * stored BMP fixtures. Apart from prNone, a call converts the caller's source to 24 bits in place,
 * so source rows read afterwards can be stepped three bytes per pixel.
 */
#include "color/ColorReduction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "ColorTestUtil.h"
#include "color/DIB.h"
#include "graphics/JPEGImage.h"
#include "platform/Stream.h"
#include "support/TestSupport.h"

namespace varnel {
namespace {

using TPR = TPaletteReduction;
using TED = TErrorDiffusion;

constexpr const char* kRocket = "jpeg/baseline-444_rocket_640x427.jpg";
constexpr const char* kCamera = "jpeg/baseline-422-exif-comment_640x428.jpg";

// Source rows are read in these tests as three bytes per pixel in blue, green, red order, so the
// format is forced to 24 bits whatever Assign chose for the JPEG.
std::unique_ptr<TBitmap> LoadPhoto(const std::string& relative) {
    TJPEGImage jpeg;
    jpeg.LoadFromFile(test::TestDataPath(relative));
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->Assign(&jpeg);
    bitmap->SetPixelFormat(TBitmapPixelFormat::px24Bit);
    return bitmap;
}

// The source must be 24-bit and contain the whole rectangle. Stored bytes run blue, green, red, so
// p[2] is the red that RGB takes first; with left 100 and x 5 the pixel starts at byte 315 of its
// row.
std::unique_ptr<TBitmap> Crop(TBitmap& source, int32_t left, int32_t top, int32_t width, int32_t height) {
    return test::Bitmap24(width, height, [&](int32_t x, int32_t y) {
        const uint8_t* p = source.Storage().Row(top + y) + 3 * (left + x);
        return RGB(p[2], p[1], p[0]);
    });
}

// An 8-bit bitmap with the given palette whose pixel x of every row is x mod count.
std::unique_ptr<TBitmap> Indexed(int32_t width, int32_t height, const std::vector<TPaletteEntry>& entries) {
    auto bitmap = std::make_unique<TBitmap>();
    TPaletteHandle palette(CreatePalette(entries));
    TDIBWriter writer(*bitmap, TBitmapPixelFormat::px8Bit, width, height, palette.Get());
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) writer.RowAddress(y)[x] = static_cast<uint8_t>(x % entries.size());
    writer.Commit();
    return bitmap;
}

// The fixtures beside this source file.
std::filesystem::path DataFolder() { return test::RepositoryPath("tests/color/data"); }

// Each channel falls to one of six levels 51 apart, with the step placed 3 below the multiple: 47
// gives 50 / 51 = 0, 48 gives 51 / 51 = 1 and 200 gives 203 / 51 = 3. Red weighs 36, green 6 and
// blue 1, so (47, 48, 200) becomes 0 + 6 + 3 = 9.
int CubeIndex(uint8_t r, uint8_t g, uint8_t b) { return 36 * ((r + 3) / 51) + 6 * ((g + 3) / 51) + (b + 3) / 51; }

// The default method's indices checked against the cube formula on the (now 24-bit) source.
void ExpectCubeIndices(TBitmap& source, TBitmap& result) {
    // A failed ASSERT leaves only this helper, not the calling test; it keeps the loops below from
    // reading a result of another size or format.
    ASSERT_EQ(result.PixelFormat(), TBitmapPixelFormat::px8Bit);
    ASSERT_EQ(result.Width(), source.Width());
    ASSERT_EQ(result.Height(), source.Height());
    int wrong = 0;
    for (int32_t y = 0; y < source.Height(); ++y) {
        const uint8_t* s = source.Storage().Row(y);
        const uint8_t* r = result.Storage().Row(y);
        for (int32_t x = 0; x < source.Width(); ++x, s += 3)
            if (r[x] != CubeIndex(s[2], s[1], s[0])) ++wrong;
    }
    EXPECT_EQ(wrong, 0);
}

// TRGBQuad starts with blue, so blue varies fastest and red slowest, the inverse of CubeIndex:
// entry 9 is blue 153, green 51, red 0. The 40 entries after the 216 of the cube must be zero.
void ExpectCubeTable(TBitmap& result) {
    const std::vector<TRGBQuad>& table = result.Storage().ColorTable();
    ASSERT_EQ(table.size(), 256u);
    for (int i = 0; i < 216; ++i)
        EXPECT_EQ(table[size_t(i)], (TRGBQuad{uint8_t(51 * (i % 6)), uint8_t(51 * (i / 6 % 6)), uint8_t(51 * (i / 36)), 0})) << i;
    for (size_t i = 216; i < 256; ++i) EXPECT_EQ(table[i], TRGBQuad{}) << i;
}

TEST(ReduceToPaletteTest, NoneGivesATrueColourCopy) {
    auto source = Indexed(3, 2, {{10, 20, 30, 0}, {200, 100, 0, 0}});
    auto result = ReduceToPalette(*source, TPR::prNone, TED::edNearest, 8, nullptr);
    EXPECT_EQ(result->PixelFormat(), TBitmapPixelFormat::px24Bit);
    EXPECT_EQ(test::Colors24(*result), (std::vector<TColor>{RGB(10, 20, 30), RGB(200, 100, 0), RGB(10, 20, 30),
                                                            RGB(10, 20, 30), RGB(200, 100, 0), RGB(10, 20, 30)}));
    // prNone leaves the source at 8 bits, whereas the other methods turn it into 24 bits.
    EXPECT_EQ(source->PixelFormat(), TBitmapPixelFormat::px8Bit);
}

// Covers both ends of the cube, 215 for white and 0 for black, and both sides of a rounding step:
// red 47 falls to level 0 while green 48 reaches level 1.
TEST(ReduceToPaletteTest, DefaultSettingsMapToTheCube) {
    auto source = test::Bitmap24(3, 1, [](int32_t x, int32_t) {
        const TColor colors[] = {RGB(255, 255, 255), RGB(0, 0, 0), RGB(47, 48, 200)};
        return colors[x];
    });
    auto result = ReduceToPalette(*source, TPR::prWebCube, TED::edNearest, 8, nullptr);
    EXPECT_EQ(test::Indices(*result), (std::vector<uint8_t>{215, 0, 9}));
    ExpectCubeTable(*result);
}

TEST(ReduceToPaletteTest, DefaultSettingsFollowTheCubeFormulaOnPhotos) {
    for (const char* photo : {kRocket, kCamera}) {
        SCOPED_TRACE(photo);
        auto source = LoadPhoto(photo);
        auto result = ReduceToPalette(*source, TPR::prWebCube, TED::edNearest, 8, nullptr);
        ExpectCubeIndices(*source, *result);
        ExpectCubeTable(*result);
    }
}

TEST(ReduceToPaletteTest, OctreeKeepsToTwoToTheBitsColours) {
    auto source = LoadPhoto(kRocket);
    for (int bits : {1, 4, 8}) {
        auto result = ReduceToPalette(*source, TPR::prOctree, TED::edFloydSteinberg, bits, nullptr);
        const std::vector<uint8_t> indices = test::Indices(*result);
        // With bits = 1 the indices are 0 and 1, and entries 2 to 255 must be zero. With bits = 8
        // the limit is 256, which no byte can reach, and the table loop has nothing left to check.
        EXPECT_LT(*std::max_element(indices.begin(), indices.end()), 1 << bits) << bits;
        const std::vector<TRGBQuad>& table = result->Storage().ColorTable();
        ASSERT_EQ(table.size(), 256u);
        for (size_t i = size_t(1) << bits; i < 256; ++i) EXPECT_EQ(table[i], TRGBQuad{}) << bits << " " << i;
    }
}

TEST(ReduceToPaletteTest, OctreeTakesAnyColourCountFromTwoTo256) {
    auto source = Crop(*LoadPhoto(kRocket), 100, 100, 200, 150);
    for (const int colors : {2, 3, 20, 200, 256}) {
        SCOPED_TRACE(colors);
        for (const bool nearest : {false, true}) {
            auto result = ReduceToPalette(*source, TReductionRequest{.Method = TPR::prOctree,
                                                                     .Diffusion = TED::edFloydSteinberg,
                                                                     .OctreeColors = colors,
                                                                     .NearestMatching = nearest});
            const std::vector<uint8_t> indices = test::Indices(*result);
            ASSERT_FALSE(indices.empty());
            EXPECT_LT(*std::max_element(indices.begin(), indices.end()), colors);
            const std::vector<TRGBQuad>& table = result->Storage().ColorTable();
            for (size_t i = static_cast<size_t>(colors); i < table.size(); ++i) EXPECT_EQ(table[i], TRGBQuad{}) << i;
        }
    }
    // A count of 0 leaves it to the bits, as the classic call does.
    auto classic = ReduceToPalette(*source, TPR::prOctree, TED::edNearest, 4, nullptr);
    // The request names neither Diffusion nor OctreeColors, so this comparison also pins their
    // defaults: they must act like edNearest and a count of 0.
    auto request = ReduceToPalette(*source, TReductionRequest{.Method = TPR::prOctree, .PaletteBits = 4});
    EXPECT_EQ(test::Indices(*classic), test::Indices(*request));
    // Refusal shows as an empty bitmap, not a null pointer, so the result is dereferenced
    // directly. 1 and 257 lie just outside the accepted range of 2 to 256.
    for (const int colors : {-1, 1, 257})
        EXPECT_TRUE(ReduceToPalette(*source, TReductionRequest{.Method = TPR::prOctree, .OctreeColors = colors})
                        ->Empty())
            << colors;
}

// Exact matching never does worse than the cached cells on a photograph, and on this one
// clearly better.
TEST(ReduceToPaletteTest, NearestMatchingComesCloserToThePhotograph) {
    auto source = LoadPhoto(kCamera);
    // Indexed by the bool: squares[0] sums the squared channel errors with cached cells,
    // squares[1] those with exact matching.
    double squares[2] = {0, 0};
    for (const bool nearest : {false, true}) {
        auto result = ReduceToPalette(
            *source, TReductionRequest{.Method = TPR::prOctree, .PaletteBits = 8, .NearestMatching = nearest});
        const std::vector<TRGBQuad>& table = result->Storage().ColorTable();
        for (int32_t y = 0; y < source->Height(); ++y) {
            const uint8_t* in = source->Storage().Row(y);
            const uint8_t* out = result->Storage().Row(y);
            for (int32_t x = 0; x < source->Width(); ++x) {
                const TRGBQuad& c = table[out[x]];
                for (const auto& [a, b] : {std::pair{in[3 * x], c.rgbBlue}, std::pair{in[3 * x + 1], c.rgbGreen},
                                          std::pair{in[3 * x + 2], c.rgbRed}})
                    squares[nearest] += (double(a) - b) * (double(a) - b);
            }
        }
    }
    // Both sums cover the same pixels, so the pixel count cancels and their ratio gives the gain
    // in decibels. Passing needs squares[0] to be about 1.26 times squares[1]: a ratio of 1.3
    // gives 1.14 and passes, 1.2 gives 0.79 and fails.
    const double gain = 10 * std::log10(squares[0] / squares[1]);
    EXPECT_GT(gain, 1.0) << gain << " dB";
}

// A refused request gives an empty bitmap without throwing, yet the source still ends up as
// 24-bit. The cases sit just outside the valid values: methods up to 9, modes up to 6 and octree
// bits from 1 to 8.
TEST(ReduceToPaletteTest, OutOfRangeRequestsGiveAnEmptyBitmap) {
    struct Case {
        TPR method;
        TED diffusion;
        int32_t bits;
    };
    const Case cases[] = {
        {TPR::prCustomPalette, TED::edNearest, 8},  // custom palette without a palette
        {static_cast<TPR>(10), TED::edNearest, 8},
        {static_cast<TPR>(255), TED::edNearest, 8},
        {TPR::prWebCube, static_cast<TED>(7), 8},
        {TPR::prOctree, TED::edNearest, 0},
        {TPR::prOctree, TED::edNearest, 9},
        {TPR::prOctree, TED::edNearest, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.method) << " " << int(c.diffusion) << " " << c.bits);
        auto source = Indexed(4, 3, {{1, 2, 3, 0}, {4, 5, 6, 0}});
        std::unique_ptr<TBitmap> result;
        EXPECT_NO_THROW(result = ReduceToPalette(*source, c.method, c.diffusion, c.bits, nullptr));
        ASSERT_NE(result, nullptr);
        EXPECT_TRUE(result->Empty());
        EXPECT_EQ(source->PixelFormat(), TBitmapPixelFormat::px24Bit);
    }
}

// The bits argument of 2 leaves the octree four colours, as many as the source holds, so black and
// white can each keep an entry of their own.
TEST(ReduceToPaletteTest, SourceBecomesTrueColourAndKeepsItsColours) {
    const std::vector<TPaletteEntry> entries = {{0, 0, 0, 0}, {255, 255, 255, 0}, {128, 128, 128, 0}, {192, 192, 192, 0}};
    const TPaletteEntry customEntries[] = {{0, 0, 0, 0}, {255, 255, 255, 0}, {128, 128, 128, 0}};
    TPaletteHandle custom(CreatePalette(customEntries));
    for (int m = 1; m <= 9; ++m) {
        auto source = Indexed(5, 2, entries);
        auto result = ReduceToPalette(*source, static_cast<TPR>(m), TED::edNearest, 2, custom.Get());
        EXPECT_EQ(source->PixelFormat(), TBitmapPixelFormat::px24Bit) << m;
        ASSERT_EQ(result->PixelFormat(), TBitmapPixelFormat::px8Bit) << m;
        // Black and white are in every palette here and map to themselves.
        const std::vector<TRGBQuad>& table = result->Storage().ColorTable();
        const std::vector<uint8_t> indices = test::Indices(*result);
        // Row 0 holds source entries 0, 1, 2, 3, 0, so the first two indices belong to black and
        // white. Looking them up in the table makes the check independent of where each palette
        // keeps these colours.
        EXPECT_EQ(ColorOf(table[indices[0]]), clBlack) << m;
        EXPECT_EQ(ColorOf(table[indices[1]]), clWhite) << m;
    }
}

// The byte casts make the colours wrap: at (300, 20) red is 44, green 20 and blue 320 - 256 = 64,
// which is cube index 1.
TEST(ReduceToPaletteTest, LargeSourceEndsAsEightBits) {
    // 600000 pixels: above the large-frame threshold, so the result passes through 1 bit.
    auto source = test::Bitmap24(1000, 600, [](int32_t x, int32_t y) { return RGB(uint8_t(x), uint8_t(y), uint8_t(x + y)); });
    auto result = ReduceToPalette(*source, TPR::prWebCube, TED::edNearest, 8, nullptr);
    EXPECT_EQ(result->Width(), 1000);
    EXPECT_EQ(result->Height(), 600);
    ExpectCubeIndices(*source, *result);
}

// Every method with every dither mode on a photograph: the indices stay inside the palette,
// and error diffusion keeps the image's mean colour (its mean gray for gray palettes).
TEST(ReduceToPaletteTest, EveryMethodAndModeOnAPhoto) {
    auto photo = LoadPhoto(kRocket);
    const std::vector<TColor> pixels = test::Colors24(*photo);
    // The weights add up to 29 + 150 + 77 = 256, so a gray of value v has luma v and brightness
    // stays on the 0 to 255 scale.
    auto luma = [](TColor c) { return (29.0 * GetBValue(c) + 150.0 * GetGValue(c) + 77.0 * GetRValue(c)) / 256; };
    auto means = [&](const std::vector<TColor>& colors) {
        std::vector<double> m(4, 0.0);
        for (TColor c : colors) {
            m[0] += GetRValue(c);
            m[1] += GetGValue(c);
            m[2] += GetBValue(c);
            m[3] += luma(c);
        }
        for (double& v : m) v /= double(colors.size());
        return m;
    };
    const std::vector<double> sourceMeans = means(pixels);
    TPaletteHandle custom(CreateHalftonePalette());
    // Indexed by method number; slot 0 is a filler because the loop starts at 1. Slot 7 is 32, or
    // 1 << 5, and so depends on the 5 passed as bits below.
    const int paletteSizes[] = {0, 20, 256, 4, 2, 256, 216, 32, 256, 256};
    for (int m = 1; m <= 9; ++m) {
        for (int d = 0; d <= 6; ++d) {
            SCOPED_TRACE(::testing::Message() << "method " << m << " mode " << d);
            TBitmap source;
            source.Assign(photo.get());
            auto result = ReduceToPalette(source, static_cast<TPR>(m), static_cast<TED>(d), 5, custom.Get());
            ASSERT_EQ(result->PixelFormat(), TBitmapPixelFormat::px8Bit);
            ASSERT_EQ(result->Width(), photo->Width());
            ASSERT_EQ(result->Height(), photo->Height());
            const std::vector<uint8_t> indices = test::Indices(*result);
            EXPECT_LT(*std::max_element(indices.begin(), indices.end()), paletteSizes[m]);
            // Mode 0 passes no error on to other pixels, so nothing holds the mean in place and
            // only size, format and index range are checked for it.
            if (d == 0) continue;
            const std::vector<TRGBQuad>& table = result->Storage().ColorTable();
            std::vector<TColor> colors;
            colors.reserve(indices.size());
            for (uint8_t i : indices) colors.push_back(ColorOf(table[i]));
            const std::vector<double> resultMeans = means(colors);
            if (m == 3 || m == 4 || m == 5) {
                // Gray palettes cannot keep the colour, only the brightness; clamping of the
                // colour errors costs some of it.
                EXPECT_NEAR(resultMeans[3], sourceMeans[3], 5.0);
            } else {
                for (int c = 0; c < 3; ++c) EXPECT_NEAR(resultMeans[size_t(c)], sourceMeans[size_t(c)], 2.5) << c;
            }
        }
    }
}

// One small image per case, cut from a photograph, whose indices and colour table are kept in
// tests/color/data. The images were looked at when they were made.
TEST(ReduceToPaletteTest, RegressionImages) {
    struct Case {
        const char* name;
        TPR method;
        TED diffusion;
        int32_t bits;
    };
    const Case cases[] = {
        {"system20-nearest", TPR::prSystem20, TED::edNearest, 8},
        {"halftone-floyd", TPR::prSystemHalftone, TED::edFloydSteinberg, 8},
        {"systemgray-stucki", TPR::prSystemGray, TED::edStucki, 8},
        {"blackwhite-sierra", TPR::prBlackWhite, TED::edSierra, 8},
        {"gray256-jarvis", TPR::prGray256, TED::edJarvisJudiceNinke, 8},
        {"webcube-nearest", TPR::prWebCube, TED::edNearest, 8},
        {"webcube-floyd", TPR::prWebCube, TED::edFloydSteinberg, 8},
        {"octree5-stevenson", TPR::prOctree, TED::edStevensonArce, 5},
        {"octreesystem-burkes", TPR::prOctreeSystem, TED::edBurkes, 8},
        {"custom-floyd", TPR::prCustomPalette, TED::edFloydSteinberg, 8},
    };
    // A palette of twelve colours for the custom case.
    const TPaletteEntry customEntries[] = {{0, 0, 0, 0},       {255, 255, 255, 0}, {30, 40, 80, 0},   {60, 70, 110, 0},
                                           {110, 110, 140, 0}, {250, 200, 90, 0},  {240, 160, 40, 0}, {140, 90, 30, 0},
                                           {90, 80, 60, 0},    {180, 180, 200, 0}, {20, 20, 30, 0},   {200, 120, 60, 0}};
    TPaletteHandle custom(CreatePalette(customEntries));
    auto photo = LoadPhoto(kRocket);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = Crop(*photo, 130, 350, 64, 48);
        auto result = ReduceToPalette(*source, c.method, c.diffusion, c.bits, custom.Get());
        // The case name doubles as the file name, so renaming a case means renaming its fixture:
        // webcube-floyd is read from webcube-floyd.bmp.
        const std::filesystem::path fixture = DataFolder() / (std::string(c.name) + ".bmp");
        TBitmap expected;
        TMemoryStream stream(test::ReadFileBytes(fixture));
        expected.LoadFromStream(stream);
        const bool same = test::Indices(*result) == test::Indices(expected) &&
                          result->Storage().ColorTable() == expected.Storage().ColorTable();
        EXPECT_TRUE(same);
        if (!same) {
            // On a mismatch the actual result goes to the temporary folder, where it can be viewed
            // beside the fixture. The test never rewrites a fixture, so an intended change of
            // output means replacing the file by hand.
            const auto actual = std::filesystem::temp_directory_path() / ("varnel-" + std::string(c.name) + ".bmp");
            TMemoryStream out;
            result->SaveToStream(out);
            test::WriteFileBytes(actual, out.Bytes());
            ADD_FAILURE() << "result written to " << actual;
        }
    }
}

}  // namespace
}  // namespace varnel

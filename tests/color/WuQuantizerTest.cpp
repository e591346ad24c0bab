// The variance-cut quantizer: exact colours when they fit, exactly the asked number otherwise,
// the means of separated clusters, the transparent entry, the same palette on every machine;
// and its use by the colour reduction, where transparent pixels alone get index 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

#include "ColorTestUtil.h"
#include "color/ColorErrors.h"
#include "color/ColorReduction.h"
#include "color/WuQuantizer.h"
#include "graphics/JPEGImage.h"
#include "platform/Exceptions.h"
#include "support/TestSupport.h"

namespace varnel {
namespace {

std::vector<TPaletteEntry> PaletteOf(TBitmap& bitmap, int32_t colors, std::span<const uint8_t> alpha = {}) {
    const TDIBReader reader(bitmap, TBitmapPixelFormat::px24Bit);
    TWuQuantizer quantizer(colors);
    quantizer.ScanImage(reader, alpha);
    return quantizer.BuildPalette();
}

std::unique_ptr<TBitmap> Rocket() {
    TJPEGImage jpeg;
    jpeg.LoadFromFile(test::TestDataPath("jpeg/baseline-444_rocket_640x427.jpg"));
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->Assign(&jpeg);
    bitmap->SetPixelFormat(TBitmapPixelFormat::px24Bit);
    return bitmap;
}

size_t DistinctColors(const std::vector<TPaletteEntry>& palette) {
    std::set<uint32_t> colors;
    for (const TPaletteEntry& e : palette) colors.insert(uint32_t{e.peRed} << 16 | uint32_t{e.peGreen} << 8 | e.peBlue);
    return colors.size();
}

TEST(WuQuantizerTest, ColoursThatFitAreKeptExactlyMostUsedFirst) {
    // Three colours, two of them in the same cell of the histogram (they differ in the lowest
    // bit only): one pixel of (10, 20, 31), two of (10, 20, 30), three of (200, 0, 0).
    const TColor colors[] = {RGB(200, 0, 0),  RGB(10, 20, 30), RGB(200, 0, 0),
                             RGB(10, 20, 31), RGB(10, 20, 30), RGB(200, 0, 0)};
    auto bitmap = test::Bitmap24(6, 1, [&](int32_t x, int32_t) { return colors[x]; });
    const std::vector<TPaletteEntry> expected = {{200, 0, 0, 0}, {10, 20, 30, 0}, {10, 20, 31, 0}};
    for (const int32_t budget : {3, 256}) EXPECT_EQ(PaletteOf(*bitmap, budget), expected) << budget;
}

TEST(WuQuantizerTest, AManyColouredPictureGetsExactlyTheColoursAskedFor) {
    auto photo = Rocket();
    for (const int32_t colors : {2, 3, 17, 100, 255, 256}) {
        const std::vector<TPaletteEntry> palette = PaletteOf(*photo, colors);
        EXPECT_EQ(palette.size(), size_t(colors));
        EXPECT_EQ(DistinctColors(palette), size_t(colors));
    }
}

TEST(WuQuantizerTest, SeparatedClustersGiveTheirMeans) {
    // Four clusters of 8 colours each, far apart, with known means: the palette of four colours
    // is those means, the most used first.
    const TColor centres[] = {RGB(20, 30, 40), RGB(220, 30, 40), RGB(20, 230, 40), RGB(120, 120, 220)};
    auto bitmap = test::Bitmap24(8, 10, [&](int32_t x, int32_t y) {
        const TColor c = centres[y < 4 ? 0 : y < 7 ? 1 : y < 9 ? 2 : 3];
        // Offsets of -3..+4 around the centre, in every channel: means (c + 0.5), rounded up.
        const int d = x - 3;
        return RGB(GetRValue(c) + d, GetGValue(c) + (7 - x) - 3, GetBValue(c) + d);
    });
    const std::vector<TPaletteEntry> palette = PaletteOf(*bitmap, 4);
    ASSERT_EQ(palette.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(palette[i].peRed, GetRValue(centres[i]) + 1);
        EXPECT_EQ(palette[i].peGreen, GetGValue(centres[i]) + 1);
        EXPECT_EQ(palette[i].peBlue, GetBValue(centres[i]) + 1);
    }
}

TEST(WuQuantizerTest, TransparentPixelsReserveEntryZero) {
    auto photo = Rocket();
    const size_t pixels = size_t(photo->Width()) * size_t(photo->Height());
    std::vector<uint8_t> alpha(pixels, 255);
    for (size_t i = 0; i < pixels; i += 7) alpha[i] = kOpaqueAlpha - 1;
    {
        const TDIBReader reader(*photo, TBitmapPixelFormat::px24Bit);
        TWuQuantizer quantizer(16);
        quantizer.ScanImage(reader, alpha);
        EXPECT_TRUE(quantizer.HasTransparency());
        EXPECT_EQ(quantizer.TransparentIndex(), 0);
        const std::vector<TPaletteEntry> palette = quantizer.BuildPalette();
        ASSERT_EQ(palette.size(), 16u);
        EXPECT_EQ(palette[0], TPaletteEntry{});
    }
    // Alpha from kOpaqueAlpha up is opaque.
    std::fill(alpha.begin(), alpha.end(), kOpaqueAlpha);
    const TDIBReader reader(*photo, TBitmapPixelFormat::px24Bit);
    TWuQuantizer quantizer(16);
    quantizer.ScanImage(reader, alpha);
    EXPECT_FALSE(quantizer.HasTransparency());
    EXPECT_EQ(quantizer.TransparentIndex(), -1);
    EXPECT_EQ(quantizer.BuildPalette(), PaletteOf(*photo, 16));
}

TEST(WuQuantizerTest, TheSamePictureGivesTheSamePaletteOnEveryMachine) {
    // FNV-1a of the palettes' bytes: every step is integer arithmetic in a fixed order, so these
    // figures are those of every machine. A change of the method changes them on purpose.
    auto photo = Rocket();
    const auto hash = [](const std::vector<TPaletteEntry>& palette) {
        uint64_t h = 14695981039346656037ull;
        for (const TPaletteEntry& e : palette)
            for (const uint8_t byte : {e.peRed, e.peGreen, e.peBlue}) h = (h ^ byte) * 1099511628211ull;
        return h;
    };
    EXPECT_EQ(hash(PaletteOf(*photo, 256)), 10031225997359570110ull);
    EXPECT_EQ(hash(PaletteOf(*photo, 17)), 7559895262655069799ull);
}

TEST(WuQuantizerTest, RefusesBudgetsOutsideTwoTo256AndOtherReaders) {
    for (const int32_t colors : {-1, 0, 1, 257}) EXPECT_THROW(TWuQuantizer{colors}, EInvalidGraphicOperation) << colors;
    auto bitmap = test::Bitmap24(2, 2, [](int32_t, int32_t) { return RGB(1, 2, 3); });
    TDIBReader reader(*bitmap, TBitmapPixelFormat::px8Bit);
    TWuQuantizer quantizer(4);
    EXPECT_THROW(quantizer.ScanImage(reader), GIFException);
    // An alpha mask shorter than the picture.
    const TDIBReader reader24(*bitmap, TBitmapPixelFormat::px24Bit);
    const std::vector<uint8_t> alpha(3, 255);
    EXPECT_THROW(quantizer.ScanImage(reader24, alpha), EInvalidGraphicOperation);
}

// ---- the colour reduction with the quantizer ------------------------------------------------

TReductionRequest WuRequest(int32_t colors, TErrorDiffusion diffusion, std::span<const uint8_t> alpha = {}) {
    return TReductionRequest{.Method = TPaletteReduction::prOctree,
                             .Diffusion = diffusion,
                             .OctreeColors = colors,
                             .Quantizer = TPaletteQuantizer::pqWu,
                             .Alpha = alpha};
}

TEST(WuReductionTest, OnlyTransparentPixelsGetIndexZero) {
    // Opaque black pixels beside transparent ones: black is the transparent entry's colour, and
    // still the opaque pixels must not take it, with or without diffusion.
    auto bitmap = test::Bitmap24(40, 30, [](int32_t x, int32_t y) {
        return x < 10 ? RGB(0, 0, 0) : RGB(uint8_t(6 * x), uint8_t(8 * y), uint8_t(3 * (x + y)));
    });
    std::vector<uint8_t> alpha(40 * 30, 255);
    for (size_t i = 0; i < alpha.size(); i += 3) alpha[i] = 0;
    for (const TErrorDiffusion diffusion :
         {TErrorDiffusion::edNearest, TErrorDiffusion::edFloydSteinberg, TErrorDiffusion::edStucki}) {
        SCOPED_TRACE(int(diffusion));
        auto result = ReduceToPalette(*bitmap, WuRequest(8, diffusion, alpha));
        ASSERT_FALSE(result->Empty());
        const std::vector<uint8_t> indices = test::Indices(*result);
        for (size_t i = 0; i < indices.size(); ++i) ASSERT_EQ(indices[i] == 0, alpha[i] == 0) << i;
        EXPECT_LT(*std::max_element(indices.begin(), indices.end()), 8);
        EXPECT_EQ(result->Storage().ColorTable()[0], (TRGBQuad{0, 0, 0, 0}));
    }
}

TEST(WuReductionTest, AnAllTransparentPictureAndAShortMask) {
    auto bitmap = test::Bitmap24(5, 4, [](int32_t x, int32_t) { return RGB(uint8_t(50 * x), 7, 9); });
    const std::vector<uint8_t> transparent(20, 0);
    auto result = ReduceToPalette(*bitmap, WuRequest(4, TErrorDiffusion::edFloydSteinberg, transparent));
    ASSERT_FALSE(result->Empty());
    EXPECT_EQ(test::Indices(*result), std::vector<uint8_t>(20, 0));
    // A mask that does not cover the picture gives an empty bitmap, as other unusable requests do.
    const std::vector<uint8_t> shortMask(19, 255);
    EXPECT_TRUE(ReduceToPalette(*bitmap, WuRequest(4, TErrorDiffusion::edNearest, shortMask))->Empty());
}

TEST(WuReductionTest, IndicesAreTheNearestEntriesWithoutDiffusion) {
    auto photo = Rocket();
    auto result = ReduceToPalette(*photo, WuRequest(64, TErrorDiffusion::edNearest));
    const std::vector<TRGBQuad>& table = result->Storage().ColorTable();
    const std::vector<TColor> colors = test::Colors24(*photo);
    const std::vector<uint8_t> indices = test::Indices(*result);
    for (size_t i = 0; i < colors.size(); i += 97) {
        const auto distance = [&](const TRGBQuad& q) {
            const int dr = q.rgbRed - GetRValue(colors[i]), dg = q.rgbGreen - GetGValue(colors[i]),
                      db = q.rgbBlue - GetBValue(colors[i]);
            return dr * dr + dg * dg + db * db;
        };
        int best = distance(table[0]);
        for (size_t e = 1; e < 64; ++e) best = std::min(best, distance(table[e]));
        ASSERT_EQ(distance(table[indices[i]]), best) << i;
    }
}

}  // namespace
}  // namespace varnel

// Decoding of image data into the bitmap: filters, Adam7 passes, sample conversion, the
// refusals that come before or after the bitmap is sized, progress, and short data.
#include <gtest/gtest.h>

#include <functional>

#include "PNGTestSupport.h"
#include "png/PNGChunks.h"
#include "png/PNGImage.h"
#include "png/PNGZLib.h"

namespace varnel {
namespace {

using test::Bytes;
using test::Chunk;

std::string LoadError(TPNGImage& image, const Bytes& file) {
    try {
        test::LoadPNG(image, file);
    } catch (const Exception& e) {
        return e.Message();
    }
    return "no error";
}

TEST(Unfilter, ReversesEveryFilterTypeAgainstTheStandardPredictors) {
    // bpp 2 (a 16-bit grey row), prior row 10 20 30 40 50 60.
    const Bytes prior = {10, 20, 30, 40, 50, 60};
    const std::pair<uint8_t, Bytes> cases[] = {
        {0, {1, 2, 3, 4, 5, 6}},
        {1, {1, 2, 4, 6, 9, 12}},                                // + the byte two to the left
        {2, {11, 22, 33, 44, 55, 66}},                           // + above
        {3, {6, 12, 21, 30, 40, 51}},                            // + floor((left + above) / 2)
        {4, {11, 22, 33, 44, 55, 66}},                           // Paeth picks above here
    };
    for (const auto& [type, expected] : cases) {
        Bytes row = {1, 2, 3, 4, 5, 6};
        TChunkIDAT::ApplyUnfilter(type, row, 2, prior);
        EXPECT_EQ(row, expected) << "filter " << int(type);
    }
    Bytes row(6, 0);
    EXPECT_THROW(TChunkIDAT::ApplyUnfilter(5, row, 2, prior), EPNGImageException);
    // Paeth ties: left first, then above.
    EXPECT_EQ(TChunkIDAT::PaethValue(10, 10, 10), 10);
    EXPECT_EQ(TChunkIDAT::PaethValue(5, 9, 5), 9);
    EXPECT_EQ(TChunkIDAT::PaethValue(9, 5, 5), 9);
    EXPECT_EQ(TChunkIDAT::PaethValue(2, 250, 255), 2);
}

// The whole-pixel loops (3, 4, 6 and 8 bytes) and the byte loops must agree with the filters'
// definitions byte for byte: every type and pixel size, rows with a partial last pixel and rows
// shorter than one pixel, over noise that drives Paeth through all of its branches.
TEST(Unfilter, EveryPixelSizeMatchesTheDefinitionByteForByte) {
    const auto reference = [](uint8_t type, Bytes row, const Bytes& prior, size_t bpp) {
        for (size_t x = 0; x < row.size(); ++x) {
            const int left = x >= bpp ? row[x - bpp] : 0;
            const int upperLeft = x >= bpp ? prior[x - bpp] : 0;
            const int above = prior[x];
            const int predictor = type == 1   ? left
                                  : type == 2 ? above
                                  : type == 3 ? (left + above) / 2
                                              : TChunkIDAT::PaethValue(static_cast<uint8_t>(left),
                                                                        static_cast<uint8_t>(above),
                                                                        static_cast<uint8_t>(upperLeft));
            row[x] = static_cast<uint8_t>(row[x] + predictor);
        }
        return row;
    };
    uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        // Small values now and then, so that equal neighbours and ties are common.
        return static_cast<uint8_t>((seed >> 16) % 7 == 0 ? (seed >> 8) & 3 : seed >> 16);
    };
    for (const size_t bpp : {1, 2, 3, 4, 6, 8}) {
        for (const size_t length : {bpp * 37, bpp * 5 + 1, size_t{3}, size_t{1}}) {
            Bytes raw(length), prior(length);
            for (auto& b : raw) b = next();
            for (auto& b : prior) b = next();
            for (uint8_t type = 1; type <= 4; ++type) {
                Bytes row = raw;
                TChunkIDAT::ApplyUnfilter(type, row, static_cast<int>(bpp), prior);
                EXPECT_EQ(row, reference(type, raw, prior, std::min(bpp, length)))
                    << "filter " << int(type) << ", " << bpp << " bytes per pixel, " << length << " bytes";
            }
        }
    }
}

TEST(Decoding, SixteenBitGreyWithSubFilterKeepsTheHighBytes) {
    // Samples 0x1020, 0x1122, 0x1223 as Sub differences two bytes apart.
    TPNGImage image;
    test::LoadPNG(image, test::SimplePNG(3, 1, 16, 0, {1, 0x10, 0x20, 0x01, 0x02, 0x01, 0x01}));
    EXPECT_EQ(image.PixelFormat(), TBitmapPixelFormat::px8Bit);
    EXPECT_EQ(Bytes(image.ScanLine(0), image.ScanLine(0) + 3), (Bytes{0x10, 0x11, 0x12}));
}

TEST(Decoding, TwoBitGreyValueThreeIsIndexFifteenOfASixteenEntryRamp) {
    TPNGImage image;
    test::LoadPNG(image, test::SimplePNG(2, 1, 2, 0, {0, 0xD0}));  // pixels 3, 1
    EXPECT_EQ(image.PixelFormat(), TBitmapPixelFormat::px4Bit);
    EXPECT_EQ(image.ScanLine(0)[0], 0xF5);
    const auto& table = image.Storage().ColorTable();
    ASSERT_EQ(table.size(), 16u);
    EXPECT_EQ(ColorOf(table[15]), clWhite);
    EXPECT_EQ(ColorOf(table[5]), RGB(85, 85, 85));
    EXPECT_EQ(ColorOf(table[7]), clWhite);  // entry k repeats entry k mod 4
}

TEST(Decoding, OneByOneAdam7ReadsOnlyTheFirstPassAndReportsEveryPass) {
    TPNGImage image;
    std::vector<int> percents;
    std::vector<TRect> rects;
    image.OnProgress = [&](void*, TProgressStage, uint8_t percent, bool, const TRect& r, const std::string&) {
        percents.push_back(percent);
        rects.push_back(r);
    };
    test::LoadPNG(image, test::SimplePNG(1, 1, 8, 2, {0, 1, 2, 3}, {}, 1));
    EXPECT_EQ(percents, (std::vector<int>{0, 17, 33, 50, 67, 83, 100}));
    EXPECT_EQ(rects.back(), Rect(0, 0, 1, 1));
    EXPECT_EQ(Bytes(image.ScanLine(0), image.ScanLine(0) + 3), (Bytes{3, 2, 1}));
}

TEST(Decoding, FirstRowOfEachPassIsUnfilteredAgainstZeros) {
    // 3 × 3 grey, interlaced. Pass 1 gives (0,0) = 100; pass 4 holds one row of one pixel,
    // (2,0), written with the Up filter: 50 against zeros, not 150 against the first pass.
    const Bytes raw = {0, 100,          // pass 1, row 0
                       2, 50,           // pass 4, row 0, Up
                       0, 7, 8,         // pass 5, row 2: (0,2), (2,2)
                       0, 9,            // pass 6, row 0: (1,0)
                       0, 10,           // pass 6, row 2: (1,2)
                       0, 11, 12, 13};  // pass 7, row 1
    const Bytes file = test::SimplePNG(3, 3, 8, 0, raw, {}, 1);
    TPNGImage image;
    test::LoadPNG(image, file);
    EXPECT_EQ(Bytes(image.ScanLine(0), image.ScanLine(0) + 3), (Bytes{100, 9, 50}));
    EXPECT_EQ(Bytes(image.ScanLine(1), image.ScanLine(1) + 3), (Bytes{11, 12, 13}));
    EXPECT_EQ(Bytes(image.ScanLine(2), image.ScanLine(2) + 3), (Bytes{7, 10, 8}));
    const auto reference = test::LibpngReference(file);
    ASSERT_TRUE(reference);
    EXPECT_EQ(reference->Pixels, test::BitmapPixels(image).Pixels);
}

TEST(Decoding, InterlacedPackedPixelsLandInTheirColumns) {
    // 1-, 2- and 4-bit images of 11 × 5: every pass present, bytes of each pass row patterned.
    for (const uint8_t depth : {1, 2, 4}) {
        SCOPED_TRACE(int(depth));
        Bytes raw;
        const int steps[7][4] = {{0, 0, 8, 8}, {0, 4, 8, 8}, {4, 0, 8, 4}, {0, 2, 4, 4},
                                 {2, 0, 4, 2}, {0, 1, 2, 2}, {1, 0, 2, 1}};
        for (const auto& s : steps) {
            const int pw = (11 - s[1] + s[3] - 1) / s[3];
            for (int y = s[0]; y < 5 && pw > 0; y += s[2]) {
                raw.push_back(0);
                for (int b = 0; b < (pw * depth + 7) / 8; ++b) raw.push_back(static_cast<uint8_t>(0x5A + 37 * y + 11 * b));
            }
        }
        const Bytes file = test::SimplePNG(11, 5, depth, 0, raw, {}, 1);
        TPNGImage image;
        test::LoadPNG(image, file);
        const auto reference = test::LibpngReference(file);
        ASSERT_TRUE(reference);
        EXPECT_EQ(reference->Pixels, test::BitmapPixels(image).Pixels);
    }
}

TEST(Decoding, PlainImageReportsProgressPerRow) {
    TPNGImage image;
    std::vector<int> percents;
    std::vector<TRect> rects;
    image.OnProgress = [&](void*, TProgressStage stage, uint8_t percent, bool redraw, const TRect& r,
                           const std::string& msg) {
        EXPECT_EQ(stage, TProgressStage::psRunning);
        EXPECT_TRUE(redraw);
        EXPECT_EQ(msg, "Drawing...");
        percents.push_back(percent);
        rects.push_back(r);
    };
    test::LoadPNG(image, test::SimplePNG(2, 4, 8, 0, Bytes(12, 0)));
    EXPECT_EQ(percents, (std::vector<int>{0, 25, 50, 75}));
    EXPECT_EQ(rects[0], Rect(0, -1, 2, 0));
    EXPECT_EQ(rects[3], Rect(0, 2, 2, 3));
}

TEST(Decoding, RefusalsComeBeforeOrAfterSizingAsTheHeaderIsRead) {
    struct Case {
        const char* What;
        Bytes File;
        std::string Message;
        bool Sized;  // the bitmap has the header's size when the error comes
    };
    const Case cases[] = {
        {"colour type 1", test::SimplePNG(4, 2, 8, 1, Bytes(10, 0)), test::PNGMessage(SPNGUnknownColorType), false},
        {"RGB of 4 bits", test::SimplePNG(4, 2, 4, 2, Bytes(16, 0)), test::PNGMessage(SPNGInvalidBitDepth), false},
        {"palette without PLTE", test::SimplePNG(4, 2, 8, 3, Bytes(10, 0)), test::PNGMessage(SPNGPaletteMissing), false},
        {"interlace method 2", test::SimplePNG(4, 2, 8, 0, Bytes(10, 0), {}, 2), test::PNGMessage(SPNGUnknownInterlace),
         true},
        {"filter type 5", test::SimplePNG(4, 2, 8, 0, {0, 1, 2, 3, 4, 5, 1, 2, 3, 4}),
         test::PNGMessage(SPNGUnknownFilter), true},
        {"damaged zlib data",
         test::PNGFile({Chunk("IHDR", test::IHDRData(4, 2, 8, 0)), Chunk("IDAT", {0x78, 0x9C, 0xFF, 0xFF, 0xFF})}),
         "data error", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        TPNGImage image;
        EXPECT_EQ(LoadError(image, c.File), c.Message);
        EXPECT_EQ(image.Width(), c.Sized ? 4 : 0);
        EXPECT_EQ(image.Height(), c.Sized ? 2 : 0);
    }
}

TEST(Decoding, ALoadThatStopsPartWayLeavesTheRowsNotReachedInTheBrushColour) {
    // Grey rows 9 8 7 6, then one with filter type 5: the first row is decoded, the second is
    // white (index 255 of the grey ramp), as a bitmap sized before decoding has it.
    TPNGImage image;
    EXPECT_EQ(LoadError(image, test::SimplePNG(4, 2, 8, 0, {0, 9, 8, 7, 6, 5, 1, 2, 3, 4})),
              test::PNGMessage(SPNGUnknownFilter));
    ASSERT_EQ(image.Height(), 2);
    EXPECT_EQ(Bytes(image.ScanLine(0), image.ScanLine(0) + 4), (Bytes{9, 8, 7, 6}));
    EXPECT_EQ(Bytes(image.ScanLine(1), image.ScanLine(1) + 4), Bytes(4, 255));
}

TEST(Decoding, RowsMissingFromTheDataAreZero) {
    // Four rows declared, the data holds the first one only; the bitmap starts white.
    TPNGImage image;
    test::LoadPNG(image, test::SimplePNG(3, 4, 8, 0, {0, 9, 8, 7}));
    EXPECT_EQ(Bytes(image.ScanLine(0), image.ScanLine(0) + 3), (Bytes{9, 8, 7}));
    for (int y = 1; y < 4; ++y) EXPECT_EQ(Bytes(image.ScanLine(y), image.ScanLine(y) + 3), Bytes(3, 0)) << y;
}

TEST(Decoding, AlphaIsDroppedAndSixteenBitColourKeepsHighBytes) {
    TPNGImage rgba;
    test::LoadPNG(rgba, test::SimplePNG(1, 1, 8, 6, {0, 10, 20, 30, 40}));
    EXPECT_EQ(rgba.PixelFormat(), TBitmapPixelFormat::px24Bit);
    EXPECT_EQ(Bytes(rgba.ScanLine(0), rgba.ScanLine(0) + 3), (Bytes{30, 20, 10}));
    TPNGImage rgb16;
    test::LoadPNG(rgb16, test::SimplePNG(1, 1, 16, 2, {0, 10, 1, 20, 2, 30, 3}));
    EXPECT_EQ(Bytes(rgb16.ScanLine(0), rgb16.ScanLine(0) + 3), (Bytes{30, 20, 10}));
    TPNGImage greyAlpha;
    test::LoadPNG(greyAlpha, test::SimplePNG(2, 1, 16, 4, {0, 10, 1, 0xFF, 0xFF, 20, 2, 0, 0}));
    EXPECT_EQ(Bytes(greyAlpha.ScanLine(0), greyAlpha.ScanLine(0) + 2), (Bytes{10, 20}));
}

}  // namespace
}  // namespace varnel

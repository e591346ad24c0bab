// Encoding: the run-counting filter choice with the worked examples, the filter set, gamma on
// writing, and the formats a bitmap is written in.
#include <gtest/gtest.h>

#include "PNGTestSupport.h"
#include "png/PNGChunks.h"
#include "png/PNGImage.h"

namespace varnel {
namespace {

using test::Bytes;

struct ChoiceCase {
    const char* What;
    int Bpp;
    Bytes Raw;
    uint8_t Chosen;
    std::array<int, 5> Scores;  // None, Sub, Up, Average, Paeth (all five enabled)
    Bytes Written;              // the candidate of the chosen filter
};

TEST(FilterChoice, WorkedExamples) {
    const ChoiceCase cases[] = {
        {"RGB row 3 2 1 6 5 4", 3, {3, 2, 1, 6, 5, 4}, 0, {0, 0, 0, 0, 0}, {3, 2, 1, 6, 5, 4}},
        {"eight sevens", 1, Bytes(8, 7), 0, {4, 3, 4, 3, 3}, Bytes(8, 7)},
        {"ramp 0 to 5", 1, {0, 1, 2, 3, 4, 5}, 1, {0, 1, 0, 0, 1}, {0, 1, 1, 1, 1, 1}},
        {"shorter than five bytes", 1, {9, 9, 9, 9}, 0, {0, 0, 0, 0, 0}, {9, 9, 9, 9}},
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.What);
        TFilterChooser all(0x1F, c.Bpp, c.Raw.size());
        EXPECT_EQ(all.Choose(c.Raw), c.Chosen);
        for (uint8_t t = 0; t < 5; ++t) EXPECT_EQ(all.Score(t), c.Scores[t]) << "filter " << int(t);
        const auto written = all.Candidate(c.Chosen);
        EXPECT_EQ(Bytes(written.begin(), written.end()), c.Written);
    }
}

TEST(FilterChoice, DefaultSetNeverUsesUpAndNoneOnlyWritesRawRows) {
    // Two equal noisy rows: Up turns the second into zeros and would win if it were allowed.
    const Bytes row = {17, 203, 5, 99, 150, 42, 7, 250, 33, 128};
    TFilterChooser withUp(0x1F, 1, row.size());
    withUp.Choose(row);
    EXPECT_EQ(withUp.Choose(row), 2);
    TFilterChooser byDefault(kDefaultFilterSet, 1, row.size());
    byDefault.Choose(row);
    EXPECT_NE(byDefault.Choose(row), 2);
    TFilterChooser noneOnly(0, 1, row.size());
    EXPECT_EQ(noneOnly.Choose(row), 0);
    EXPECT_EQ(Bytes(noneOnly.Candidate(0).begin(), noneOnly.Candidate(0).end()), row);
}

TEST(Encoding, RowsCarryTheChosenFilterAndDecodeExactly) {
    // A 24-bit bitmap of pixels (B,G,R) = (1,2,3), (4,5,6): raw row 3 2 1 6 5 4, filter None.
    TBitmap bitmap;
    bitmap.SetPixelFormat(TBitmapPixelFormat::px24Bit);
    bitmap.SetSize(2, 1);
    const uint8_t pixels[] = {1, 2, 3, 4, 5, 6};
    std::copy(std::begin(pixels), std::end(pixels), bitmap.ScanLine(0));
    TPNGImage image;
    image.Assign(&bitmap);
    const Bytes written = test::SavePNG(image);
    EXPECT_EQ(test::ImageData(written), (Bytes{0, 3, 2, 1, 6, 5, 4}));
    EXPECT_EQ(test::SplitChunks(written)[0].Data, test::IHDRData(2, 1, 8, 2));

    // An 8-bit ramp: the first row is filtered against zeros and goes out with Sub.
    TPNGImage ramp;
    ramp.SetPixelFormat(TBitmapPixelFormat::px8Bit);
    ramp.SetSize(6, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 6; ++x) ramp.ScanLine(y)[x] = static_cast<uint8_t>(x);
    const Bytes data = test::ImageData(test::SavePNG(ramp));
    EXPECT_EQ(Bytes(data.begin(), data.begin() + 7), (Bytes{1, 0, 1, 1, 1, 1, 1}));
}

TEST(Encoding, ThirtyTwoBitBitmapIsWrittenAsEightBitRGB) {
    TBitmap bitmap;
    bitmap.SetPixelFormat(TBitmapPixelFormat::px32Bit);
    bitmap.SetSize(3, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            uint8_t* p = bitmap.ScanLine(y) + 4 * x;
            p[0] = static_cast<uint8_t>(10 * x), p[1] = static_cast<uint8_t>(50 + y), p[2] = 200, p[3] = 0x77;
        }
    TPNGImage image;
    image.Assign(&bitmap);
    const Bytes written = test::SavePNG(image);
    EXPECT_EQ(test::SplitChunks(written)[0].Data, test::IHDRData(3, 2, 8, 2));
    EXPECT_EQ(test::PngcheckFailure(written), "");
    const auto decoded = test::LibpngReference(written);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->Pixels, test::BitmapPixels(bitmap).Pixels);
}

TEST(Encoding, GammaOfALoadedFileMapsSamplesBackAsRead) {
    const Bytes raw = {0, 1, 64, 128, 0, 255, 7};
    TPNGImage image;
    test::LoadPNG(image, test::SimplePNG(2, 1, 8, 2, raw, {test::Chunk("gAMA", test::BE32(100000))}));
    EXPECT_EQ(Bytes(image.ScanLine(0), image.ScanLine(0) + 3), (Bytes{186, 136, 21}));
    EXPECT_EQ(test::ImageData(test::SavePNG(image)), raw);
}

TEST(Encoding, EmptyImageIsRefused) {
    TPNGImage image;
    try {
        test::SavePNG(image);
        ADD_FAILURE() << "saved";
    } catch (const EPNGImageException& e) {
        EXPECT_EQ(e.Message(), test::PNGMessage(SPNGEmptyImage));
    }
}

}  // namespace
}  // namespace varnel

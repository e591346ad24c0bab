// Every file of the PNG test suite: the valid ones decode to libpng's pixels (mapped by the
// bitmap rules) in the pixel format their header calls for, survive a save that pngcheck and
// libpng accept, and save to the same bytes twice; the corrupt ones fail with their message,
// loaded by the graphic or read by the format.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "PNGTestSupport.h"
#include "platform/Exceptions.h"
#include "png/PNGChunks.h"
#include "png/PNGFormat.h"
#include "png/PNGImage.h"
#include "support/TestSupport.h"

namespace varnel {
namespace {

using test::Bytes;

std::vector<std::string> SuiteFiles(bool corrupt) {
    std::vector<std::string> names;
    for (const auto& path : test::TestDataFiles("png", "png")) {
        const std::string name = path.filename().string();
        if (path.parent_path().filename() != "png" || name == "PngSuite.png") continue;
        if ((name[0] == 'x') == corrupt) names.push_back(name);
    }
    return names;
}

TBitmapPixelFormat ExpectedFormat(int colorType, int depth) {
    if (colorType == 2 || colorType == 6) return TBitmapPixelFormat::px24Bit;
    if (depth == 1) return TBitmapPixelFormat::px1Bit;
    if (depth <= 4) return TBitmapPixelFormat::px4Bit;
    return TBitmapPixelFormat::px8Bit;
}

void ExpectSamePixels(const test::RGBImage& expected, const test::RGBImage& actual) {
    ASSERT_EQ(expected.Width, actual.Width);
    ASSERT_EQ(expected.Height, actual.Height);
    int reported = 0;
    for (int y = 0; y < expected.Height; ++y)
        for (int x = 0; x < expected.Width; ++x)
            if (expected.At(x, y) != actual.At(x, y) && reported++ < 3)
                ADD_FAILURE() << "pixel (" << x << "," << y << "): expected " << int(expected.At(x, y)[0]) << ","
                              << int(expected.At(x, y)[1]) << "," << int(expected.At(x, y)[2]) << " got "
                              << int(actual.At(x, y)[0]) << "," << int(actual.At(x, y)[1]) << ","
                              << int(actual.At(x, y)[2]);
    EXPECT_EQ(reported, 0);
}

class ValidSuiteFile : public ::testing::TestWithParam<std::string> {};

TEST_P(ValidSuiteFile, DecodesToReferenceAndSavesFaithfully) {
    const Bytes file = test::ReadFileBytes(test::TestDataPath("png/" + GetParam()));
    TPNGImage image;
    TMemoryStream in(file);
    image.LoadFromStream(in);

    const auto& header = *image.Chunks().Find<TChunkIHDR>();
    EXPECT_EQ(image.PixelFormat(), ExpectedFormat(header.ColorType(), header.BitDepth()));
    const auto reference = test::LibpngReference(file);
    ASSERT_TRUE(reference);
    ExpectSamePixels(*reference, test::BitmapPixels(image));

    TMemoryStream first;
    image.SaveToStream(first);
    // A chunk that the checker rejects in the source (a time stamp of 1970) is kept as read.
    if (test::PngcheckFailure(file).empty()) {
        EXPECT_EQ(test::PngcheckFailure(first.Bytes()), "");
    }
    // What was written decodes (with the gamma it carries) to the bitmap it came from.
    const auto written = test::LibpngReference(first.Bytes());
    ASSERT_TRUE(written);
    ExpectSamePixels(test::BitmapPixels(image), *written);
    TMemoryStream second;
    image.SaveToStream(second);
    EXPECT_EQ(first.Bytes(), second.Bytes());
}

INSTANTIATE_TEST_SUITE_P(PngSuite, ValidSuiteFile, ::testing::ValuesIn(SuiteFiles(false)),
                         [](const auto& info) { return info.param.substr(0, info.param.size() - 4); });

struct CorruptCase {
    const char* File;
    const char* Message;  // the codec's text, or the platform's
};

const CorruptCase kCorrupt[] = {
    {"xc1n0g08.png", SPNGUnknownColorType},   {"xc9n2c08.png", SPNGUnknownColorType},
    {"xcrn0g04.png", SPNGInvalidHeader},      {"xlfn0g04.png", SPNGInvalidHeader},
    {"xs1n0g01.png", SPNGInvalidHeader},      {"xs2n0g01.png", SPNGInvalidHeader},
    {"xs4n0g01.png", SPNGInvalidHeader},      {"xs7n0g01.png", SPNGInvalidHeader},
    {"xcsn0g01.png", SPNGCorruptedData},      {"xhdn0g08.png", SPNGCorruptedData},
    {"xd0n2c08.png", SPNGInvalidBitDepth},    {"xd3n2c08.png", SPNGInvalidBitDepth},
    {"xd9n2c08.png", SPNGInvalidBitDepth},    {"xdtn0g01.png", SPNGNoImageData},
};

TEST(CorruptSuiteFiles, FailWithTheirMessage) {
    std::vector<std::string> covered;
    for (const CorruptCase& c : kCorrupt) {
        SCOPED_TRACE(c.File);
        covered.push_back(c.File);
        const Bytes file = test::ReadFileBytes(test::TestDataPath(std::string("png/") + c.File));
        // The graphic's load and the format's reader refuse it alike.
        const std::function<void(TMemoryStream&)> loaders[] = {
            [](TMemoryStream& in) { TPNGImage().LoadFromStream(in); },
            [](TMemoryStream& in) { ReadPNG(in, TDecodeContext::Default()); },
        };
        for (const auto& load : loaders) {
            TMemoryStream in(file);
            try {
                load(in);
                ADD_FAILURE() << "loaded";
            } catch (const EPNGImageException& e) {
                EXPECT_EQ(e.Message(), test::PNGMessage(c.Message));
            }
        }
    }
    // Every corrupt file of the suite has its row above.
    std::sort(covered.begin(), covered.end());
    EXPECT_EQ(SuiteFiles(true), covered);
}

}  // namespace
}  // namespace varnel

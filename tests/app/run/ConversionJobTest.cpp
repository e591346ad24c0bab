// The conversion job on files the graphic classes alone could not convert: pictures recognised
// by their bytes, transparency shown on the background, every source to every destination.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/run/ConversionJob.h"
#include "app/run/FormatUnits.h"
#include "graphics/Bitmap.h"
#include "graphics/JPEGImage.h"
#include "platform/Exceptions.h"
#include "support/TestSupport.h"

namespace varnel {
namespace {

using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

// A 2 × 1 GIF: a red pixel and a see-through one (index 1 of a red and blue table).
const std::vector<uint8_t> kRedAndClearGIF = {
    'G', 'I', 'F', '8', '9', 'a', 2, 0, 1, 0, 0x80, 0, 0,  // screen 2 × 1, table of 2
    0xFF, 0, 0, 0, 0, 0xFF,                                // red, blue
    0x21, 0xF9, 4, 1, 0, 0, 1, 0,                          // index 1 is see-through
    0x2C, 0, 0, 0, 0, 2, 0, 1, 0, 0,                       // the frame covers the screen
    2, 2, 0x44, 0x0A, 0,                                   // clear, 0, 1, end in 3-bit codes
    0x3B};

class ConversionJob : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitializeFormatUnits(); }
    static void TearDownTestSuite() { FinalizeFormatUnits(); }

    // Converts the file to the destination word's format; the output's path.
    std::string Convert(const std::string& source, const std::string& word, TImageColor background = {255, 255, 255, 255}) {
        TConversionSettings settings{.Destination = ProgramFormats().FindDestination(word),
                                     .Options = {},
                                     .Background = background};
        const TDecodeContext& context = TDecodeContext::Default();
        TImage picture = ReadPicture(source, context);
        FitToDestination(picture, settings, context);
        const std::string output = source + ".out";
        WritePicture(picture, output, settings, context);
        return output;
    }

    TempDir dir;
};

TEST_F(ConversionJob, SeeThroughPixelsShowTheBackgroundWhereTheDestinationHasNoAlpha) {
    WriteFileBytes(dir.File("clear.gif"), kRedAndClearGIF);
    for (const TImageColor background : {TImageColor{255, 255, 255, 255}, TImageColor{0, 128, 0, 255}}) {
        TBitmap bitmap;
        bitmap.LoadFromFile(Convert(dir.File("clear.gif"), "bmp", background));
        EXPECT_EQ(bitmap.Storage().PixelColor(0, 0), RGB(255, 0, 0));
        EXPECT_EQ(bitmap.Storage().PixelColor(1, 0), RGB(background.Red, background.Green, background.Blue));
    }
}

TEST_F(ConversionJob, AGIFBecomesAJPEGAndAGIFDestinationKeepsItsSeeThroughIndex) {
    WriteFileBytes(dir.File("clear.gif"), kRedAndClearGIF);
    TJPEGImage jpeg;
    jpeg.LoadFromFile(Convert(dir.File("clear.gif"), "jpg"));
    EXPECT_EQ(jpeg.Width(), 2);
    const TColor right = jpeg.Bitmap().Storage().PixelColor(1, 0);
    EXPECT_GT(GetRValue(right) + GetGValue(right) + GetBValue(right), 600) << "white where the GIF is clear";

    const std::vector<uint8_t> gif = ReadFileBytes(Convert(dir.File("clear.gif"), "gif"));
    const std::vector<uint8_t> control = {0x21, 0xF9, 4};
    const auto found = std::search(gif.begin(), gif.end(), control.begin(), control.end());
    ASSERT_NE(found, gif.end());
    EXPECT_EQ(found[3] & 1, 1) << "a see-through index";
}

TEST_F(ConversionJob, PicturesAreRecognisedByTheirBytesWhenTheExtensionsReaderRefusesThem) {
    const std::string misnamed = dir.CopyIn(test::TestDataPath("jpeg/png-content-named.jpg"));
    TBitmap bitmap;
    EXPECT_NO_THROW(bitmap.LoadFromFile(Convert(misnamed, "bmp")));
    EXPECT_GT(bitmap.Width(), 0);

    // Bytes that no format claims keep the extension's reader's own error.
    WriteFileBytes(dir.File("noise.png"), {1, 2, 3, 4, 5});
    EXPECT_THROW(ReadPicture(dir.File("noise.png"), TDecodeContext::Default()), Exception);
    WriteFileBytes(dir.File("empty.gif"), {});
    try {
        ReadPicture(dir.File("empty.gif"), TDecodeContext::Default());
        FAIL();
    } catch (const EInvalidGraphic& error) {
        EXPECT_EQ(error.Message(), "The file is empty");
    }
}

}  // namespace
}  // namespace varnel

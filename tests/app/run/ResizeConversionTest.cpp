// Resizing through the conversion job, where the readers take part: a JPEG decoded at a
// fraction of its size, a metafile drawn at the size asked for, an icon read from the image
// nearest it, and the smallest pictures.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "app/run/ConversionJob.h"
#include "app/run/FormatUnits.h"
#include "graphics/JPEGFormat.h"
#include "platform/Stream.h"
#include "resize/Resampler.h"
#include "resize/ResizeStep.h"
#include "resize/SizeOptions.h"
#include "support/TestSupport.h"

namespace varnel {
namespace {

using test::TempDir;

class ResizeConversion : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitializeFormatUnits(); }
    static void TearDownTestSuite() { FinalizeFormatUnits(); }

    // The picture as the job makes it before fitting it to the destination: read with the
    // steps' hint, then turned and resized.
    TImage Converted(const std::string& path, const std::string& resize) {
        settings.Destination = ProgramFormats().FindDestination("png");
        settings.Options.Set("resize", *ResizeOption().Canonical(resize));
        PrepareReading(context, settings);
        TImage picture = ReadPicture(path, context);
        readSize = {picture.Width(), picture.Height()};
        ApplyConversionSteps(picture, settings, context);
        return picture;
    }

    // A 1600 × 1200 photograph-like JPEG.
    std::string WritePhoto() {
        TImagePixels pixels(1600, 1200, TSampleLayout::RGB, 8, TDecodeContext::Default());
        for (int32_t y = 0; y < 1200; ++y)
            for (int32_t x = 0; x < 1600; ++x) {
                uint8_t* p = pixels.MutableRow(y).data() + 3 * x;
                p[0] = static_cast<uint8_t>(128 + 100 * std::sin(x * 0.013) * std::cos(y * 0.011));
                p[1] = static_cast<uint8_t>(128 + 90 * std::sin((x + 2 * y) * 0.007));
                p[2] = static_cast<uint8_t>((x / 40 + y / 40) % 2 ? 200 : 60);
            }
        TImage image(std::move(pixels));
        const std::string path = dir.File("photo.jpg");
        TFileStream stream(path, TFileMode::fmCreate);
        TFormatOptions options;
        JPEGFormat().Write(image, stream, TWriteRequest{options, TDecodeContext::Default()});
        return path;
    }

    TempDir dir;
    TConversionSettings settings;
    TDecodeContext context;
    TPictureSize readSize;
};

TEST_F(ResizeConversion, ShrinksAJPEGOnLoadToTwiceTheSizeAskedAndNoLess) {
    const std::string photo = WritePhoto();
    const struct {
        const char* Resize;
        TPictureSize Read, Final;
    } cases[] = {{"256x256", {800, 600}, {256, 192}},
                 {"x50", {200, 150}, {67, 50}},
                 {"1000", {1600, 1200}, {1000, 750}},
                 {"10%", {400, 300}, {160, 120}},
                 {"5%", {200, 150}, {80, 60}}};
    // The file might ask to be turned, which the reader does not know yet: "x90" makes it
    // 120 × 90 as stored and 68 × 90 turned, so it needs twice 120 × 90 as stored, more than an
    // eighth's 200 × 150 gives.
    Converted(photo, "x90");
    EXPECT_EQ(readSize, (TPictureSize{400, 300}));
    for (const auto& c : cases) {
        TImage picture = Converted(photo, c.Resize);
        EXPECT_EQ(readSize, c.Read) << c.Resize;
        EXPECT_EQ((TPictureSize{picture.Width(), picture.Height()}), c.Final) << c.Resize;
    }
    // Shrunk on load, the thumbnail stays close to one resampled from the whole picture.
    TImage quick = Converted(photo, "256x256");
    TImage whole = ReadPicture(photo, TDecodeContext::Default());
    const TImagePixels exact =
        Resampled(whole.FirstFrame(TDecodeContext::Default()).Pixels, 256, 192, TResizeFilter::Lanczos3, context);
    const TImagePixels& fast = quick.FirstFrame(context).Pixels;
    double squares = 0;
    for (int32_t y = 0; y < 192; ++y)
        for (size_t i = 0; i < 256 * 3; ++i) {
            const double error = fast.Row(y)[i] - exact.Row(y)[i];
            squares += error * error;
        }
    EXPECT_GE(10 * std::log10(255.0 * 255.0 * 192 * 256 * 3 / squares), 38);
}

TEST_F(ResizeConversion, DrawsAMetafileAtTheSizeAsked) {
    // Drawn four times larger, the drawing's edges stay hard: its pixels take only the colours
    // the drawing has at its own size, where a resampled picture would blend them.
    const std::string path = test::TestDataPath("metafile/libwmf-arrow01.wmf");
    TImage own = ReadPicture(path, TDecodeContext::Default());
    const int32_t width = own.Width(), height = own.Height();
    std::set<uint32_t> colours;
    const auto collect = [](const TImagePixels& pixels) {
        std::set<uint32_t> found;
        for (int32_t y = 0; y < pixels.Height(); ++y)
            for (int32_t x = 0; x < pixels.Width(); ++x) {
                const uint8_t* p = pixels.Row(y).data() + 4 * x;
                if (p[3] == 255) found.insert(uint32_t{p[0]} << 16 | p[1] << 8 | p[2]);
            }
        return found;
    };
    colours = collect(own.FirstFrame(TDecodeContext::Default()).Pixels);
    TImage large = Converted(path, "400%");
    EXPECT_EQ(readSize, (TPictureSize{4 * width, 4 * height}));
    ASSERT_EQ(large.Width(), 4 * width);
    const TImagePixels& drawn = large.FirstFrame(context).Pixels;
    for (int32_t y = 0; y < drawn.Height(); ++y)
        for (int32_t x = 0; x < drawn.Width(); ++x) {
            const uint8_t* p = drawn.Row(y).data() + 4 * x;
            ASSERT_TRUE(p[3] == 0 || p[3] == 255) << x << "," << y;
            if (p[3] == 255) {
                ASSERT_TRUE(colours.contains(uint32_t{p[0]} << 16 | p[1] << 8 | p[2])) << x << "," << y;
            }
        }
}

TEST_F(ResizeConversion, ReadsAnIconFromItsImageNearestTheSizeAsked) {
    // The icon shows its 32 × 32 image; asked for 200 pixels it is resized from its 256 × 256
    // image, asked for 20 from its 32 × 32 one.
    const std::string path = test::TestDataPath("ico/vlc.ico");
    TImage usual = ReadPicture(path, TDecodeContext::Default());
    ASSERT_EQ(usual.Width(), 32);
    TImage large = Converted(path, "200x200");
    EXPECT_EQ(large.Width(), 200);
    EXPECT_GE(readSize.Width, 200);
    TImage small = Converted(path, "20x20");
    EXPECT_EQ(small.Width(), 20);
    EXPECT_EQ(readSize.Width, 32);
}

TEST_F(ResizeConversion, KeepsOnePixelOfAOnePixelPicture) {
    const std::string path = dir.File("dot.png");
    {
        TImage dot(TImagePixels(1, 1, TSampleLayout::RGB, 8, TDecodeContext::Default()));
        TFileStream stream(path, TFileMode::fmCreate);
        TFormatOptions options;
        ProgramFormats().FindDestination("png")->Write(dot, stream, TWriteRequest{options, TDecodeContext::Default()});
    }
    for (const char* resize : {"50%", "1%", "x1", "1x1>"}) {
        TImage picture = Converted(path, resize);
        EXPECT_EQ((TPictureSize{picture.Width(), picture.Height()}), (TPictureSize{1, 1})) << resize;
    }
}

}  // namespace
}  // namespace varnel

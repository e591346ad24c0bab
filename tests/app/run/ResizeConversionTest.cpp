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
        if (!whileReading) context.ResizeRows = nullptr;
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
    // Off: the reader gives the picture whole at the size it reads, as without ResizeRows.
    bool whileReading = true;
};

TEST_F(ResizeConversion, ShrinksAJPEGOnLoadToTwiceTheSizeAskedAndNoLess) {
    // The size read is seen when the reader gives its picture whole.
    whileReading = false;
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


// The file a whole conversion writes, or the error it raised, and whether the reader resized the
// picture while reading it.
struct TConversionResult {
    std::vector<uint8_t> Bytes;
    std::string Error;
    std::vector<std::string> Warnings;
    bool ResizedWhileRead = false;
};

TConversionResult ConvertedFile(const std::string& path, const TFormatOptions& options, const char* destination,
                                int threads, bool whileReading) {
    TConversionSettings settings;
    settings.Destination = ProgramFormats().FindDestination(destination);
    settings.Options = options;
    TWarningList warnings;
    TDecodeContext context;
    context.Threads = threads;
    context.Warnings = &warnings;
    PrepareReading(context, settings);
    if (!whileReading) context.ResizeRows = nullptr;
    TConversionResult result;
    try {
        TImage picture = ReadPicture(path, context);
        result.ResizedWhileRead = !picture.Origin() && picture.NaturalSize() != TPictureSize{} &&
                                  picture.ReadSize() != TPictureSize{} &&
                                  picture.ReadSize() == TPictureSize{picture.Width(), picture.Height()};
        ApplyConversionSteps(picture, settings, context);
        FitToDestination(picture, settings, context);
        TMemoryStream stream;
        settings.Destination->Write(picture, stream, TWriteRequest{settings.Options, context});
        result.Bytes = stream.TakeBytes();
    } catch (const Exception& error) {
        result.Error = error.Message();
    }
    result.Warnings = warnings.Texts();
    return result;
}

TEST_F(ResizeConversion, WritesTheSameFilesWhenTheJPEGIsResizedWhileItIsRead) {
    const char* const files[] = {"baseline-422-exif-comment_640x428.jpg",
                                 "baseline-444_rocket_640x427.jpg",
                                 "grey_cat_512x512.jpg",
                                 "odd-size-420_80x71.jpg",
                                 "odd-size-grey_22x21.jpg",
                                 "one-pixel_1x1.jpg",
                                 "progressive_400x400.jpg",
                                 "restart-interval-28_218x244.jpg",
                                 "truncated-in-scan_rocket_640x427.jpg",
                                 "truncated-in-tables_100x100.jpg",
                                 "cmyk-ycck-adobe-restart_200x53.jpg"};
    // Odd sizes, growing and shrinking, at full size and at a half, a quarter and an eighth of
    // the file's size; shrink-only requests that leave the picture as it is.
    const char* const requests[] = {"37x29", "101", "x7", "33%", "300", "640x640>", "150%", "9x9>"};
    const struct {
        const char* Filter;
        int Threads;
    } runs[] = {{"lanczos3", 1}, {"lanczos3", 2}, {"lanczos3", 7}, {"mitchell", 3}, {"nearest", 1}};
    int streamed = 0;
    for (const char* file : files)
        for (const char* request : requests)
            for (const auto& run : runs)
                for (const char* destination : {"jpg", "png"}) {
                    TFormatOptions options;
                    options.Set("resize", *ResizeOption().Canonical(request));
                    options.Set("filter", run.Filter);
                    const std::string path = test::TestDataPath(std::string("jpeg/") + file);
                    const TConversionResult whole = ConvertedFile(path, options, destination, run.Threads, false);
                    const TConversionResult rows = ConvertedFile(path, options, destination, run.Threads, true);
                    const std::string at = std::string(file) + " " + request + " " + run.Filter + " " +
                                           std::to_string(run.Threads) + " threads to " + destination;
                    EXPECT_FALSE(whole.ResizedWhileRead) << at;
                    EXPECT_EQ(rows.Error, whole.Error) << at;
                    EXPECT_EQ(rows.Warnings, whole.Warnings) << at;
                    EXPECT_TRUE(rows.Bytes == whole.Bytes) << at;
                    streamed += rows.ResizedWhileRead;
                }
    // Every file but the unreadable and the CMYK one, with every request that changes the size
    // (the shrink-only ones do only for the larger files) and every filter but nearest.
    EXPECT_GE(streamed, 8 * 5 * 4 * 2);
}

TEST_F(ResizeConversion, ResizesAJPEGWhileReadingItOnlyWhenNothingComesBefore) {
    const std::string photo = WritePhoto();
    const struct {
        const char* Option;
        const char* Value;
        bool WhileReading;
    } cases[] = {{"rotate", "90", false}, {"rotate", "180", false}, {"flip", "horizontal", false},
                 {"filter", "nearest", false}, {"strip", "true", true}, {"color", "srgb", true}};
    for (const auto& c : cases) {
        TFormatOptions options;
        options.Set("resize", "301");
        options.Set(c.Option, c.Value);
        const TConversionResult whole = ConvertedFile(photo, options, "png", 4, false);
        const TConversionResult rows = ConvertedFile(photo, options, "png", 4, true);
        EXPECT_EQ(rows.ResizedWhileRead, c.WhileReading) << c.Option;
        EXPECT_TRUE(rows.Bytes == whole.Bytes) << c.Option;
    }
}

}  // namespace
}  // namespace varnel

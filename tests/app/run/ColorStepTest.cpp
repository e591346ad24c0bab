// The conversion's colour step on photographs with colour profiles: the profile carried into
// every destination that holds one, GIF and BMP converted to sRGB within a small difference of
// the colour-managed source, --color srgb and stripping, CMYK and YCCK JPEG files against a
// colour-managed reference, and profiles that cannot be used.
#include <gtest/gtest.h>

#include <algorithm>
#include <span>

#include <lcms2.h>

#include "app/run/ConversionJob.h"
#include "app/run/FormatUnits.h"
#include "colorprofile/ColorProfile.h"
#include "colorprofile/PictureColors.h"
#include "image/BackgroundOption.h"
#include "png/PNGFormat.h"
#include "support/TestSupport.h"

namespace varnel {
namespace {

using test::TempDir;

// CIE L*a*b* (D50) of each pixel of 8-bit colour samples in the profile (empty: sRGB), by
// lcms2's relative colorimetric intent.
std::vector<cmsCIELab> LabOf(const TImagePixels& pixels, const std::vector<uint8_t>& profile) {
    const TImagePixels rgb = pixels.Converted(TSampleLayout::RGB, 8, TDecodeContext::Default());
    cmsHPROFILE source = profile.empty() ? cmsCreate_sRGBProfile()
                                         : cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM transform =
        cmsCreateTransform(source, TYPE_RGB_8, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    EXPECT_NE(transform, nullptr);
    std::vector<cmsCIELab> out(static_cast<size_t>(rgb.Width()) * static_cast<size_t>(rgb.Height()));
    for (int32_t y = 0; y < rgb.Height() && transform != nullptr; ++y)
        cmsDoTransform(transform, rgb.Row(y).data(), out.data() + static_cast<size_t>(y) * static_cast<size_t>(rgb.Width()),
                       static_cast<cmsUInt32Number>(rgb.Width()));
    if (transform != nullptr) cmsDeleteTransform(transform);
    cmsCloseProfile(lab);
    cmsCloseProfile(source);
    return out;
}

double MeanDeltaE2000(const std::vector<cmsCIELab>& a, const std::vector<cmsCIELab>& b) {
    EXPECT_EQ(a.size(), b.size());
    double sum = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) sum += cmsCIE2000DeltaE(&a[i], &b[i], 1, 1, 1);
    return a.empty() ? 0 : sum / static_cast<double>(a.size());
}

class ColorStep : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitializeFormatUnits(); }
    static void TearDownTestSuite() { FinalizeFormatUnits(); }

    ColorStep() { context.Warnings = &warnings; }

    // The file converted to the destination word's format with the options; the output's path.
    std::string Convert(const std::string& source, const std::string& word, const TFormatOptions& options = {}) {
        TConversionSettings settings{.Destination = ProgramFormats().FindDestination(word), .Options = options};
        TImage picture = ReadPicture(source, context);
        ApplyConversionSteps(picture, settings, context);
        FitToDestination(picture, settings, context);
        const std::string output = source + "." + word;
        WritePicture(picture, output, settings, context);
        return output;
    }

    TImage Read(const std::string& path) { return ReadPicture(path, TDecodeContext::Default()); }
    TImagePixels Pixels(const std::string& path) { return Read(path).FirstFrame(TDecodeContext::Default()).Pixels; }

    // The difference between the source's colours, its profile applied, and the output's,
    // taken as sRGB.
    double DifferenceFromSource(const std::string& source, const std::string& output) {
        TImage picture = Read(source);
        return MeanDeltaE2000(LabOf(picture.FirstFrame(TDecodeContext::Default()).Pixels, picture.Info().IccProfile),
                              LabOf(Pixels(output), {}));
    }

    TempDir dir;
    TWarningList warnings;
    TDecodeContext context;
};

const char* const kWideGamutPhotos[] = {
    "icc/generated_adobe-rgb_keong-macan_500x500.jpg",
    "icc/generated_prophoto_keong-macan_500x500.jpg",
    "icc/generated_adobe-rgb_keong-macan_500x500.png",
    "icc/display-p3_8x8.png",
};

TEST_F(ColorStep, DestinationsThatHoldAProfileCarryItsBytesAndTheSamples) {
    for (const char* photo : kWideGamutPhotos) {
        const std::string source = dir.CopyIn(test::TestDataPath(photo));
        const std::vector<uint8_t> profile = Read(source).Info().IccProfile;
        ASSERT_FALSE(profile.empty()) << photo;
        // A lossy JPEG XL file gives its pixels back in a colour space of the library's own.
        TFormatOptions jxlLossless;
        jxlLossless.Set("jxl-lossless", "true");
        for (const char* word : {"png", "jpg", "webp", "tif", "jxl"}) {
            SCOPED_TRACE(std::string(photo) + " to " + word);
            const std::string output = Convert(source, word, jxlLossless);
            EXPECT_EQ(Read(output).Info().IccProfile, profile);
        }
        // Lossless outputs keep the samples as stored: the profile still describes them.
        const TImagePixels stored = Pixels(source), written = Pixels(Convert(source, "png"));
        ASSERT_EQ(written.Height(), stored.Height());
        for (int32_t y = 0; y < stored.Height(); ++y)
            EXPECT_TRUE(std::ranges::equal(written.Row(y), stored.Row(y))) << photo << " row " << y;
    }
    EXPECT_TRUE(warnings.Texts().empty());
}

TEST_F(ColorStep, GIFAndBMPOutputsAreTheSourcesColoursInSRGB) {
    TFormatOptions optimized;
    optimized.Set("gif-palette", "optimized");
    // The photographs (the P3 picture is partly transparent: its GIF and BMP show white there).
    for (const char* photo : std::span(kWideGamutPhotos).first(3)) {
        const std::string source = dir.CopyIn(test::TestDataPath(photo));
        for (const char* word : {"gif", "bmp"}) {
            SCOPED_TRACE(std::string(photo) + " to " + word);
            const double difference = DifferenceFromSource(source, Convert(source, word, optimized));
            EXPECT_LT(difference, word == std::string("bmp") ? 0.5 : 2.0);
        }
        // The samples as stored, taken as sRGB, are further off: what the step mends.
        EXPECT_GT(MeanDeltaE2000(LabOf(Pixels(source), Read(source).Info().IccProfile), LabOf(Pixels(source), {})), 1.0)
            << photo;
    }
    EXPECT_TRUE(warnings.Texts().empty());
}

TEST_F(ColorStep, SRGBAndStripConvertEveryOutputAndOnlySRGBEmbedsTheSRGBProfile) {
    const std::string source = dir.CopyIn(test::TestDataPath(kWideGamutPhotos[0]));
    TFormatOptions srgb, strip;
    srgb.Set("color", "srgb");
    strip.Set("strip", "true");
    const struct {
        const char* Name;
        const TFormatOptions& Options;
        std::vector<uint8_t> Profile;
    } cases[] = {{"srgb", srgb, SRGBProfileBytes()}, {"strip", strip, {}}};
    for (const auto& c : cases) {
        for (const char* word : {"png", "tif"}) {
            SCOPED_TRACE(std::string(c.Name) + " to " + word);
            const std::string output = Convert(source, word, c.Options);
            EXPECT_EQ(Read(output).Info().IccProfile, c.Profile);
            EXPECT_LT(DifferenceFromSource(source, output), 0.5);
        }
    }
}

TEST_F(ColorStep, PicturesWithoutAProfileAreLeftAsTheyCame) {
    const std::string source = dir.CopyIn(test::TestDataPath("jpeg/baseline-422-exif-comment_640x428.jpg"), "plain.jpg");
    TFormatOptions srgb;
    srgb.Set("color", "srgb");
    // A JPEG copied byte for byte stays so: nothing asked for other pixels.
    EXPECT_EQ(test::ReadFileBytes(Convert(source, "jpg", srgb)), test::ReadFileBytes(source));
    EXPECT_TRUE(Read(Convert(source, "png", srgb)).Info().IccProfile.empty());
}

// A PNG file of one row of RGB samples, with the information's chunks, written by Varnel's own
// PNG writer; its path.
std::string PNGOfRow(const std::string& path, const std::vector<uint8_t>& samples, const TImageInfo& info) {
    TImagePixels pixels(static_cast<int32_t>(samples.size() / 3), 1, TSampleLayout::RGB, 8, TDecodeContext::Default());
    std::copy(samples.begin(), samples.end(), pixels.MutableRow(0).begin());
    TImage picture(pixels);
    picture.Info() = info;
    TFileStream stream(path, TFileMode::fmCreate);
    const TFormatOptions options;
    PNGFormat().Write(picture, stream, TWriteRequest{options, TDecodeContext::Default()});
    return path;
}

std::vector<uint8_t> BigEndian(std::initializer_list<uint32_t> values) {
    std::vector<uint8_t> out;
    for (const uint32_t v : values)
        out.insert(out.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
    return out;
}

TEST_F(ColorStep, PrimariesWithoutAProfileDescribeTheColoursToo) {
    // sRGB's primaries turned round (red stands where sRGB's green does, and so on), sRGB's white,
    // a 2.2 curve: stored red shows as green.
    TImageInfo info;
    info.FormatChunks = {{"PNG", "gAMA", BigEndian({45455})},
                         {"PNG", "cHRM", BigEndian({31270, 32900, 30000, 60000, 15000, 6000, 64000, 33000})}};
    const std::string source = PNGOfRow(dir.File("primaries.png"), {255, 0, 0, 0, 0, 255}, info);
    for (const char* word : {"bmp", "gif"}) {
        const TImagePixels shown = Pixels(Convert(source, word)).Converted(TSampleLayout::RGB, 8, TDecodeContext::Default());
        const std::span<const uint8_t> row = shown.Row(0);
        EXPECT_LE(row[0], 60) << word;
        EXPECT_GE(row[1], 230) << word;
        EXPECT_GE(row[3], 230) << word << ": blue shows as red";
        EXPECT_LE(row[5], 60) << word;
    }
    // A PNG output keeps the chunks; a JPEG gets them as a profile.
    EXPECT_TRUE(Read(Convert(source, "png")).Info().IccProfile.empty());
    EXPECT_EQ(ProfileColorSpace(Read(Convert(source, "jpg")).Info().IccProfile), TProfileColorSpace::RGB);
    // sRGB's own primaries describe nothing new.
    info.FormatChunks[1].Bytes = BigEndian({31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000});
    const std::string plain = PNGOfRow(dir.File("srgb-primaries.png"), {255, 0, 0, 0, 0, 255}, info);
    EXPECT_TRUE(Read(Convert(plain, "jpg")).Info().IccProfile.empty());
    EXPECT_TRUE(warnings.Texts().empty());
}

TEST_F(ColorStep, AProfileThatCannotBeUsedLeavesThePixelsWithAWarning) {
    const std::vector<uint8_t> samples = {200, 30, 40, 10, 220, 90};
    TImageInfo info;
    info.IccProfile.assign(200, 0x55);
    const std::string source = PNGOfRow(dir.File("junk-profile.png"), samples, info);
    const TImagePixels written = Pixels(Convert(source, "bmp"));
    EXPECT_EQ(std::vector<uint8_t>(written.Row(0).begin(), written.Row(0).end()), samples);
    EXPECT_EQ(warnings.Texts(), std::vector<std::string>{SUnusableProfile});
}

// CMYK and YCCK files against ImageMagick's colour-managed result (tests/data/README.md).
TEST_F(ColorStep, CMYKAndYCCKFilesComeOutAsAColourManagedConverterShowsThem) {
    for (const char* name : {"ycck-adobe-icc-swop_canon-300d_500x333", "generated_cmyk-progressive-icc_picos_400x300",
                             "ycck-adobe-no-icc_pil-sample_100x100", "cmyk-adobe-no-icc_vips-joinchannel_320x240"}) {
        SCOPED_TRACE(name);
        const std::string source = dir.CopyIn(test::TestDataPath(std::string("cmyk/") + name + ".jpg"));
        const std::vector<cmsCIELab> reference =
            LabOf(Pixels(test::TestDataPath(std::string("cmyk/reference_") + name + ".png")), {});
        for (const char* word : {"png", "bmp"}) EXPECT_LT(MeanDeltaE2000(reference, LabOf(Pixels(Convert(source, word)), {})), 2.0) << word;
        // The decoded colours are sRGB: no CMYK profile goes on with them.
        EXPECT_TRUE(Read(source).Info().IccProfile.empty());
    }
}

}  // namespace
}  // namespace varnel

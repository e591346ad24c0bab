// Samples converted from their colour profile to sRGB through lcms2: every layout and depth,
// alpha left alone, profiles that cannot be used refused with a warning, and CMYK rows.
#include <gtest/gtest.h>

#include <algorithm>

#include <array>

#include <lcms2.h>

#include "colorprofile/ColorProfile.h"
#include "support/TestSupport.h"

namespace varnel {
namespace {

// A profile made by lcms2 itself, as its bytes.
std::vector<uint8_t> Saved(cmsHPROFILE profile) {
    // The library is asked twice: with no buffer it only reports the size needed, then it fills a
    // vector of that size. The profile is closed here, so a caller hands over its handle and must
    // not use or close it afterwards.
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::vector<uint8_t> bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

// A grey profile whose tone curve is the identity (gamma 1.0), so stored values are proportional
// to light. Saved closes the profile, but the curve stays this function's own and is freed
// separately.
std::vector<uint8_t> LinearGreyProfile() {
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    std::vector<uint8_t> bytes = Saved(cmsCreateGrayProfile(cmsD50_xyY(), linear));
    cmsFreeToneCurve(linear);
    return bytes;
}

// Whose primaries are sRGB's turned round: stored red shows as green, green as blue, blue as red.
std::vector<uint8_t> RotatedPrimariesProfile() {
    return test::ReadFileBytes(test::TestDataPath("icc/rgb-to-gbr.icc"));
}

// Builds a 1 x 1 picture from samples in channel order, alpha last. For the indexed layout the
// samples become the only palette entry instead, so exactly four are needed, and the row is not
// written.
TImagePixels OnePixel(TSampleLayout layout, int bits, std::vector<uint16_t> samples) {
    TImagePixels pixels(1, 1, layout, bits, TDecodeContext::Default());
    if (layout == TSampleLayout::Indexed) {
        pixels.SetPalette({{static_cast<uint8_t>(samples[0]), static_cast<uint8_t>(samples[1]),
                            static_cast<uint8_t>(samples[2]), static_cast<uint8_t>(samples[3])}});
        return pixels;
    }
    // The row accessor must match the depth: 16-bit samples are stored as they are, the others are
    // narrowed to a byte.
    for (size_t i = 0; i < samples.size(); ++i) {
        if (bits == 16)
            pixels.MutableRow16(0)[i] = samples[i];
        else
            pixels.MutableRow(0)[i] = static_cast<uint8_t>(samples[i]);
    }
    return pixels;
}

// The reading side of OnePixel: the same order, widened to int so that both depths compare alike.
// An indexed picture answers with its palette entry, since that is where its colours are.
std::vector<int> Samples(const TImagePixels& pixels) {
    std::vector<int> out;
    if (pixels.Layout() == TSampleLayout::Indexed) {
        const TImageColor c = pixels.Palette()[0];
        return {c.Red, c.Green, c.Blue, c.Alpha};
    }
    for (int i = 0; i < pixels.Channels(); ++i)
        out.push_back(pixels.BitsPerSample() == 16 ? pixels.Row16(0)[static_cast<size_t>(i)] : pixels.Row(0)[static_cast<size_t>(i)]);
    return out;
}

struct TConversionCase {
    const char* Name;
    // Chooses the source profile: the linear grey one when true, the one with turned primaries
    // when false.
    bool Grey;
    TSampleLayout Layout;
    int Bits;
    // Before and After hold one value per channel of the layout, or the four values of the palette
    // entry when it is indexed.
    std::vector<uint16_t> Before;
    std::vector<int> After;
};

// Red through the turned primaries is green, whatever the layout and depth; alpha stays as it
// was; linear grey 128 is sRGB's 188.
const TConversionCase kConversions[] = {
    {"rgb8", false, TSampleLayout::RGB, 8, {255, 0, 0}, {0, 255, 0}},
    {"rgba8", false, TSampleLayout::RGBA, 8, {255, 0, 0, 77}, {0, 255, 0, 77}},
    {"rgb16", false, TSampleLayout::RGB, 16, {65535, 0, 0}, {0, 65535, 0}},
    {"rgba16", false, TSampleLayout::RGBA, 16, {0, 65535, 0, 1234}, {0, 0, 65535, 1234}},
    {"palette", false, TSampleLayout::Indexed, 8, {0, 0, 255, 9}, {255, 0, 0, 9}},
    {"grey8", true, TSampleLayout::Grey, 8, {128}, {188}},
    {"greyalpha8", true, TSampleLayout::GreyAlpha, 8, {128, 3}, {188, 3}},
    {"grey16", true, TSampleLayout::Grey, 16, {32768}, {48304}},
    {"grey-palette", true, TSampleLayout::Indexed, 8, {128, 128, 128, 200}, {188, 188, 188, 200}},
};

TEST(SRGBConverter, ConvertsEveryLayoutAndDepthAndLeavesAlphaAlone) {
    for (const TConversionCase& c : kConversions) {
        SCOPED_TRACE(c.Name);
        // Declared before the context that points to it, so that it outlives both the context and
        // the converter.
        TWarningList warnings;
        TDecodeContext context;
        context.Warnings = &warnings;
        TSRGBConverter converter(c.Grey ? LinearGreyProfile() : RotatedPrimariesProfile(), context);
        TImagePixels pixels = OnePixel(c.Layout, c.Bits, c.Before);
        ASSERT_TRUE(converter.Convert(pixels));
        const std::vector<int> after = Samples(pixels);
        // The sizes must agree before the loop indexes both lists.
        ASSERT_EQ(after.size(), c.After.size());
        // Rounding may differ slightly: 300 of 65535 is about 1.2 steps of 255, so both depths get
        // nearly the same slack.
        const int tolerance = c.Bits == 16 ? 300 : 1;
        for (size_t i = 0; i < after.size(); ++i) EXPECT_NEAR(after[i], c.After[i], tolerance) << "sample " << i;
        EXPECT_TRUE(warnings.Texts().empty());
    }
}

TEST(SRGBConverter, AProfileThatCannotDescribeThePixelsLeavesThemWithAWarning) {
    std::vector<uint8_t> truncated = RotatedPrimariesProfile();
    // The header still states the full length, which the remaining bytes no longer reach.
    truncated.resize(truncated.size() / 2);
    std::vector<uint8_t> link = RotatedPrimariesProfile();
    // Bytes 12 to 15 of an ICC header hold the device class; only the four letters are copied,
    // without the terminating zero.
    std::copy_n("link", 4, link.begin() + 12);  // a device link: its own colour change
    const struct {
        const char* Name;
        std::vector<uint8_t> Profile;
        // The last two cases pair a sound profile with a layout of another colour space, so it is
        // the pairing that must be refused, not the bytes.
        TSampleLayout Layout;
    } cases[] = {
        {"not a profile", std::vector<uint8_t>(300, 0x41), TSampleLayout::RGB},
        {"shorter than its header", std::vector<uint8_t>(40, 0), TSampleLayout::RGB},
        {"cut in half", truncated, TSampleLayout::RGB},
        {"a device link", link, TSampleLayout::RGB},
        {"grey for colour", LinearGreyProfile(), TSampleLayout::RGB},
        {"colour for grey", RotatedPrimariesProfile(), TSampleLayout::Grey},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TWarningList warnings;
        TDecodeContext context;
        context.Warnings = &warnings;
        TSRGBConverter converter(c.Profile, context);
        const std::vector<uint16_t> before = c.Layout == TSampleLayout::Grey ? std::vector<uint16_t>{40}
                                                                              : std::vector<uint16_t>{10, 20, 30};
        TImagePixels pixels = OnePixel(c.Layout, 8, before);
        EXPECT_FALSE(converter.Convert(pixels));
        EXPECT_EQ(Samples(pixels), std::vector<int>(before.begin(), before.end()));
        // The whole list is compared: making the converter and calling Convert must together warn
        // exactly once.
        EXPECT_EQ(warnings.Texts(), std::vector<std::string>{SUnusableProfile});
    }
}

TEST(SRGBConverter, TheSRGBProfileItEmbedsIsOne) {
    EXPECT_EQ(ProfileColorSpace(SRGBProfileBytes()), TProfileColorSpace::RGB);
    TDecodeContext context;
    TSRGBConverter converter(SRGBProfileBytes(), context);
    TImagePixels pixels = OnePixel(TSampleLayout::RGB, 8, {12, 150, 240});
    ASSERT_TRUE(converter.Convert(pixels));
    // No tolerance here: going from sRGB to sRGB must give back the very same bytes.
    EXPECT_EQ(Samples(pixels), (std::vector<int>{12, 150, 240}));
}

// The profiles made here carry one fixed date and no profile ID, so that an output embedding
// one has the same bytes whenever it is made; the library would date them with the moment.
TEST(MadeProfiles, AreDatedOnceForAll) {
    // The white point (D65) comes first, then red, green and blue, each as an x, y pair.
    const TChromaticities adobe{0.3127, 0.3290, 0.64, 0.33, 0.21, 0.71, 0.15, 0.06};
    // Six big-endian 16-bit numbers, from the year down to the second; 0x07, 0xEB together are the
    // year.
    const std::vector<uint8_t> expectedDate = {0x07, 0xEB, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0};
    for (const std::vector<uint8_t>& profile : {SRGBProfileBytes(), ProfileOfChromaticities(adobe, 2.2)}) {
        // An ICC header is 128 bytes long; the iterators below, up to offset 100, rely on this
        // check.
        ASSERT_GE(profile.size(), 128u);
        EXPECT_EQ(std::vector<uint8_t>(profile.begin() + 24, profile.begin() + 36), expectedDate);
        // The 16 bytes of the profile ID; all zero means that none was computed.
        EXPECT_TRUE(std::all_of(profile.begin() + 84, profile.begin() + 100, [](uint8_t b) { return b == 0; }));
        EXPECT_EQ(ProfileColorSpace(profile), TProfileColorSpace::RGB);
    }
}

// Each channel is 255 × (1 - ink) × (1 - key). The results are stored blue first, so for inks 51,
// 0, 102, 51 the red, 0.8 × 0.8 × 255 = 163, is the last byte. Inverted samples count the other
// way: 255 is no ink.
TEST(CMYKToRGB, WithoutAProfileInksTakeAwayWhatIsLeftOfWhite) {
    const struct {
        bool Inverted;
        std::array<uint8_t, 4> Cmyk;
        std::array<uint8_t, 3> Bgr;
    } cases[] = {
        {false, {0, 0, 0, 0}, {255, 255, 255}},
        {false, {255, 0, 0, 0}, {255, 255, 0}},      // cyan: no red
        {false, {0, 255, 255, 0}, {0, 0, 255}},      // magenta and yellow: red
        {false, {0, 0, 0, 128}, {127, 127, 127}},    // half the key
        {false, {51, 0, 102, 51}, {122, 204, 163}},  // 0.8 × 0.8, 1 × 0.8, 0.6 × 0.8 of 255
        {true, {255, 255, 255, 255}, {255, 255, 255}},
        {true, {0, 255, 255, 255}, {255, 255, 0}},
        {true, {255, 255, 255, 0}, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        TWarningList warnings;
        TDecodeContext context;
        context.Warnings = &warnings;
        const TCMYKToRGB converter({}, c.Inverted, context);
        EXPECT_FALSE(converter.UsesProfile());
        std::array<uint8_t, 3> bgr{};
        // A row of one pixel: four bytes in, three out.
        converter.ConvertRow(c.Cmyk, bgr);
        EXPECT_EQ(bgr, c.Bgr) << int(c.Cmyk[0]) << " " << int(c.Cmyk[1]) << " " << int(c.Cmyk[2]) << " "
                              << int(c.Cmyk[3]) << (c.Inverted ? " inverted" : "");
        // One warning in all, so converting a row must not add another.
        EXPECT_EQ(warnings.Texts(), std::vector<std::string>{SCMYKWithoutProfile});
    }
}

// A readable profile of the wrong colour space is treated like a missing one, with the same
// warning. No row is converted here, so the warning must come before any conversion.
TEST(CMYKToRGB, AnRGBProfileIsNoCMYKProfile) {
    TWarningList warnings;
    TDecodeContext context;
    context.Warnings = &warnings;
    const TCMYKToRGB converter(RotatedPrimariesProfile(), true, context);
    EXPECT_FALSE(converter.UsesProfile());
    EXPECT_EQ(warnings.Texts(), std::vector<std::string>{SCMYKWithoutProfile});
}

}  // namespace
}  // namespace varnel

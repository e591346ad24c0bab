// The writer against the library's own tool: the same bytes from the same pixels and settings,
// lossless files that keep every sample, the metadata boxes, and JPEG files kept as they are.
#include <gtest/gtest.h>

#include "JXLTestSupport.h"
#include "graphics/JPEGFormat.h"
#include "jxl/JXLDecoder.h"
#include "jxl/JXLEncoder.h"
#include "jxl/JXLErrors.h"
#include "jxl/JXLFormat.h"
#include "png/PNGFormat.h"
#include "support/TestSupport.h"

namespace varnel::test {
namespace {

// Goes through the registered JPEG format, not a bare pixel decode, because the picture must carry
// its origin for the tests that keep the JPEG data.
TImage ReadJPEG(const std::string& relative) {
    TMemoryStream stream(ReadFileBytes(TestDataPath(relative)));
    return JPEGFormat().Read(stream, TDecodeContext::Default());
}

// A photograph in the layout and depth asked for, alpha made as a ramp across it.
TImagePixels Photo(TSampleLayout layout, int bits) {
    const TDecodeContext& context = TDecodeContext::Default();
    TImage jpeg = ReadJPEG("jpeg/baseline-444_rocket_640x427.jpg");
    TImagePixels pixels = jpeg.FirstFrame(context).Pixels.Converted(layout, bits, context);
    // Grey and RGB are finished here. Only the layouts with alpha need the ramp, as a JPEG has no
    // alpha to convert.
    if (!pixels.HasAlphaChannel()) return pixels;
    const int channels = pixels.Channels();
    for (int32_t y = 0; y < pixels.Height(); ++y) {
        for (int32_t x = 0; x < pixels.Width(); ++x) {
            // Alpha is the last channel of a pixel and the index counts samples, not bytes. In
            // RGBA, pixel 5 has its alpha at 5 * 4 + 3 = 23 at either depth.
            const size_t at = static_cast<size_t>(x) * channels + channels - 1;
            // The ramp runs from 0 in the first column to the full value in the last, so it covers
            // transparent, partial and opaque pixels. In the 640-pixel photo at 8 bits, x = 320
            // gives 81600 / 639 = 127. The divisor needs a width above 1.
            if (bits == 16)
                pixels.MutableRow16(y)[at] = static_cast<uint16_t>(x * 65535 / (pixels.Width() - 1));
            else
                pixels.MutableRow(y)[at] = static_cast<uint8_t>(x * 255 / (pixels.Width() - 1));
        }
    }
    return pixels;
}

// One setting to compare with the tool. In the lossless cases the command gets distance 0 whatever
// Distance says.
struct TToolCase {
    TSampleLayout Layout;
    int Bits;
    bool Lossless;
    // Kept as text because it goes into the command line as it stands, while the writer gets the
    // same text parsed as a number.
    const char* Distance;
    // The tool's PNG reader of this release declares 8-bit alpha beside 16-bit colour, so it
    // has no bytes to compare with there.
    bool ToolComparable = true;
};

class JXLEncodeToolTest : public ::testing::TestWithParam<TToolCase> {};

// The picture goes to the tool as a PNG without colour chunks, which it takes for sRGB as the
// writer does: every setting that reaches the library shows in the bytes.
TEST_P(JXLEncodeToolTest, GivesTheToolsBytesAndLosslessKeepsEverySample) {
    // The same pixels take two ways: through a PNG file into cjxl, and straight into EncodeJXL.
    // PNG is lossless, so a difference in the bytes comes from the settings or from how the pixels
    // were handed over.
    const TToolCase& c = GetParam();
    const TDecodeContext& context = TDecodeContext::Default();
    const TImagePixels pixels = Photo(c.Layout, c.Bits);
    const TempDir dir;
    TMemoryStream png;
    TImage picture(pixels);
    TFormatOptions noOptions;
    PNGFormat().Write(picture, png, TWriteRequest{noOptions, context});
    WriteFileBytes(dir.File("in.png"), png.Bytes());
    const std::string command = "cjxl '" + dir.File("in.png") + "' '" + dir.File("out.jxl") + "' --quiet -d " +
                                (c.Lossless ? "0" : c.Distance) + " >/dev/null 2>&1";
    // Fatal, because without the tool's output there is nothing to compare with.
    ASSERT_EQ(RunCommand(command), 0) << command;

    TJXLEncodeSettings settings;
    settings.Lossless = c.Lossless;
    settings.Distance = std::stof(c.Distance);
    // An empty TImageInfo adds no profile, EXIF or XMP, matching the PNG given to the tool.
    const std::vector<uint8_t> written = EncodeJXL(pixels, TImageInfo{}, settings, context);
    if (c.ToolComparable) {
        EXPECT_TRUE(written == ReadFileBytes(dir.File("out.jxl"))) << command;
    }
    // Only lossless output can be held to the source samples. A lossy case ends with the
    // comparison of bytes.
    if (!c.Lossless) return;
    TImage decoded = DecodeJXL(written, context);
    // Grids compare channels and maximum value too, so grey must come back as grey and 16 bits as
    // 16 bits.
    EXPECT_EQ(GridOf(decoded.FirstFrame(context).Pixels), GridOf(pixels));
}

INSTANTIATE_TEST_SUITE_P(Settings, JXLEncodeToolTest,
                         ::testing::Values(TToolCase{TSampleLayout::RGB, 8, false, "1"},
                                           TToolCase{TSampleLayout::RGB, 8, false, "0.1"},
                                           TToolCase{TSampleLayout::RGB, 8, false, "4.5"},
                                           TToolCase{TSampleLayout::RGB, 8, false, "15"},
                                           TToolCase{TSampleLayout::RGBA, 8, false, "2"},
                                           TToolCase{TSampleLayout::Grey, 8, false, "1"},
                                           TToolCase{TSampleLayout::RGB, 8, true, "1"},
                                           TToolCase{TSampleLayout::RGBA, 8, true, "1"},
                                           TToolCase{TSampleLayout::Grey, 8, true, "1"},
                                           TToolCase{TSampleLayout::GreyAlpha, 8, true, "1"},
                                           TToolCase{TSampleLayout::RGB, 16, true, "1"},
                                           TToolCase{TSampleLayout::RGBA, 16, true, "1", false},
                                           TToolCase{TSampleLayout::Grey, 16, true, "1"}));

// Metadata from one file is written with the pixels of another, of a different size and layout.
// What comes back can thus only have come from the TImageInfo passed in.
TEST(JXLEncodeTest, ProfileExifAndXmpAreWrittenAndReadBack) {
    const TDecodeContext& context = TDecodeContext::Default();
    const TImage source = DecodeJXL(ReadFileBytes(TestDataPath("jxl/icc-exif-xmp-lossless_patches_1600x1096.jxl")),
                                    context);
    TJXLEncodeSettings lossless;
    lossless.Lossless = true;
    const TImagePixels pixels = Photo(TSampleLayout::RGB, 8);
    const TImage back = DecodeJXL(EncodeJXL(pixels, source.Info(), lossless, context), context);
    EXPECT_EQ(back.Info().IccProfile, source.Info().IccProfile);
    EXPECT_EQ(back.Info().Exif, source.Info().Exif);
    EXPECT_EQ(back.Info().Xmp, source.Info().Xmp);
}

TEST(JXLEncodeTest, PalettePicturesAreWrittenAsTheirColours) {
    const TDecodeContext& context = TDecodeContext::Default();
    TImagePixels indexed(3, 2, TSampleLayout::Indexed, 8, context);
    // The second entry has alpha 128, so writing the palette as plain RGB would lose part of it.
    // This is why the expected picture is RGBA.
    indexed.SetPalette({{255, 0, 0, 255}, {0, 0, 255, 128}});
    // Puts the second entry in the last pixel of the second row, so the test depends on palette
    // indexes being looked up at the right place.
    indexed.MutableRow(1)[2] = 1;
    TJXLEncodeSettings lossless;
    lossless.Lossless = true;
    TImage back = DecodeJXL(EncodeJXL(indexed, {}, lossless, context), context);
    EXPECT_EQ(GridOf(back.FirstFrame(context).Pixels), GridOf(indexed.Converted(TSampleLayout::RGBA, 8, context)));
}

class JXLJPEGTest : public ::testing::TestWithParam<const char*> {};

// Written losslessly, a JPEG keeps its own data: the tool's bytes, and the tool rebuilds the
// JPEG from them byte for byte.
TEST_P(JXLJPEGTest, LosslessKeepsTheJPEGAsTheToolDoes) {
    const std::string relative = std::string("jpeg/") + GetParam();
    TImage jpeg = ReadJPEG(relative);
    // The origin is tested before it is dereferenced. If the format did not accept it, the write
    // below would have no JPEG data to keep and the later comparisons would mean little.
    ASSERT_TRUE(jpeg.Origin() && JXLFormat().WritesOrigin(*jpeg.Origin()));
    TFormatOptions options;
    options.Set("jxl-lossless", "true");
    TMemoryStream out;
    JXLFormat().Write(jpeg, out, TWriteRequest{options, TDecodeContext::Default()});

    const TempDir dir;
    WriteFileBytes(dir.File("ours.jxl"), out.Bytes());
    const std::string source = TestDataPath(relative);
    // No distance is given: for JPEG input cjxl then repacks the existing data without loss, which
    // is the mode to compare with.
    ASSERT_EQ(RunCommand("cjxl '" + source + "' '" + dir.File("tool.jxl") + "' --quiet >/dev/null 2>&1"), 0);
    EXPECT_TRUE(out.Bytes() == ReadFileBytes(dir.File("tool.jxl")));
    // With a .jpg output name djxl rebuilds the stored JPEG, so equal bytes show that the headers
    // and markers survived as well as the picture.
    ASSERT_EQ(RunCommand("djxl '" + dir.File("ours.jxl") + "' '" + dir.File("back.jpg") + "' --quiet >/dev/null 2>&1"), 0);
    EXPECT_TRUE(ReadFileBytes(dir.File("back.jpg")) == ReadFileBytes(source));
}

INSTANTIATE_TEST_SUITE_P(Files, JXLJPEGTest,
                         ::testing::Values("baseline-444_rocket_640x427.jpg", "baseline-422-exif-comment_640x428.jpg",
                                           "grey_cat_512x512.jpg", "progressive_400x400.jpg",
                                           "restart-interval-28_218x244.jpg", "odd-size-420_80x71.jpg",
                                           "one-pixel_1x1.jpg"));

TEST(JXLJPEGFallbackTest, AJPEGTheLibraryCannotKeepIsWrittenFromItsPixels) {
    // 4:1:1 sampling, which the library's JPEG data cannot hold.
    TImage jpeg = ReadJPEG("jxl/generated_411-sampling_32x16.jpg");
    TFormatOptions options;
    options.Set("jxl-lossless", "true");
    TWarningList warnings;
    TDecodeContext context;
    context.Warnings = &warnings;
    TMemoryStream out;
    JXLFormat().Write(jpeg, out, TWriteRequest{options, context});
    // The fallback must be reported, and only once: the pixels are kept but the JPEG file can no
    // longer be rebuilt.
    EXPECT_EQ(warnings.Texts(), std::vector<std::string>{SJXLJPEGNotKept});
    TImage back = DecodeJXL(out.Bytes(), context);
    // The write is still lossless, so the decoded samples must equal the JPEG's own pixels
    // exactly.
    EXPECT_EQ(GridOf(back.FirstFrame(context).Pixels), GridOf(jpeg.FirstFrame(context).Pixels.Converted(
                                                                   TSampleLayout::RGB, 8, context)));
}

// The JPEG's data is kept only for a lossless write. With just a distance set, the output must
// equal a direct encode of the decoded pixels at distance 3 with the JPEG's metadata.
TEST(JXLJPEGFallbackTest, LossyFromAJPEGEncodesItsPixels) {
    const TDecodeContext& context = TDecodeContext::Default();
    TImage jpeg = ReadJPEG("jpeg/baseline-444_rocket_640x427.jpg");
    TFormatOptions options;
    options.Set("jxl-distance", "3");
    TMemoryStream out;
    JXLFormat().Write(jpeg, out, TWriteRequest{options, context});
    TJXLEncodeSettings settings;
    settings.Distance = 3;
    EXPECT_TRUE(out.Bytes() == EncodeJXL(jpeg.FirstFrame(context).Pixels, jpeg.Info(), settings, context));
}

}  // namespace
}  // namespace varnel::test

// The reader against the library's own tool on the test files, their metadata, and the files
// and limits it must refuse cleanly.
#include <gtest/gtest.h>

#include "JXLTestSupport.h"
#include "jxl/JXLDecoder.h"
#include "jxl/JXLErrors.h"
#include "jxl/JXLFormat.h"
#include "support/TestSupport.h"

namespace varnel::test {
namespace {

// What one test file must decode to. Width and Height are those of the picture as shown, after any
// orientation has been applied, not those stored in the file.
struct TDecodeCase {
    const char* File;
    int32_t Width;
    int32_t Height;
    TSampleLayout Layout;
    int Bits;
    // Also picks the comparison: 1 goes through the tool's Netpbm output, more through its
    // animated PNG, where each delay is checked too.
    size_t Frames;
};

class JXLDecodeTest : public ::testing::TestWithParam<TDecodeCase> {};

// GridOf and the tool's decode both give a TSampleGrid, whose equality covers width, height,
// channels and maximum value as well as samples. A right picture in the wrong depth therefore
// fails too.
TEST_P(JXLDecodeTest, MatchesTheToolSampleForSample) {
    const TDecodeCase& c = GetParam();
    const std::string path = TestDataPath(std::string("jxl/") + c.File);
    TWarningList warnings;
    TDecodeContext context;
    context.Warnings = &warnings;
    TImage image = DecodeJXL(ReadFileBytes(path), context);
    // An undamaged file must decode in silence, since the truncation tests below take a warning as
    // the sign of a partial picture.
    EXPECT_TRUE(warnings.Texts().empty());
    ASSERT_EQ(image.Width(), c.Width);
    ASSERT_EQ(image.Height(), c.Height);
    const std::vector<TImageFrame>& frames = image.Frames(context);
    ASSERT_EQ(frames.size(), c.Frames);
    EXPECT_EQ(frames[0].Pixels.Layout(), c.Layout);
    EXPECT_EQ(frames[0].Pixels.BitsPerSample(), c.Bits);
    if (c.Frames == 1) {
        EXPECT_EQ(GridOf(frames[0].Pixels), DjxlSamples(path));
        return;
    }
    const std::vector<TSampleGrid> expected = DjxlFrames(path);
    // Fatal on purpose: the loop indexes the tool's frames by the reader's count.
    ASSERT_EQ(expected.size(), frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(GridOf(frames[i].Pixels), expected[i]) << "frame " << i;
        // The one animation among the cases gives its 60 frames the same 20 ms delay.
        EXPECT_EQ(frames[i].DelayMilliseconds, 20);
    }
}

INSTANTIATE_TEST_SUITE_P(
    TestFiles, JXLDecodeTest,
    ::testing::Values(TDecodeCase{"alpha-premultiplied_1024x1024.jxl", 1024, 1024, TSampleLayout::RGBA, 16, 1},
                      TDecodeCase{"anim-60frames_spline_320x320.jxl", 320, 320, TSampleLayout::RGB, 8, 60},
                      TDecodeCase{"icc-exif-xmp-lossless_patches_1600x1096.jxl", 1600, 1096, TSampleLayout::RGBA, 8, 1},
                      TDecodeCase{"jpeg-recompressed-grey_200x200.jxl", 200, 200, TSampleLayout::Grey, 8, 1},
                      TDecodeCase{"lossless_delta-palette_555x751.jxl", 555, 751, TSampleLayout::RGB, 8, 1},
                      TDecodeCase{"lossy-modular_bicycles_1024x631.jxl", 1024, 631, TSampleLayout::RGB, 8, 1},
                      // Stored 1386 × 924 and turned upright by the decoder.
                      TDecodeCase{"orientation7-10bit-layers_sunset-logo_1386x924.jxl", 924, 1386, TSampleLayout::RGBA,
                                  16, 1}));

TEST(JXLDecodeInfoTest, ProfileExifAndXmpBoxesReachTheInformation) {
    const TImage image = DecodeJXL(ReadFileBytes(TestDataPath("jxl/icc-exif-xmp-lossless_patches_1600x1096.jxl")),
                                   TDecodeContext::Default());
    const TImageInfo& info = image.Info();
    ASSERT_EQ(info.IccProfile.size(), 2924u);
    // Bytes 4 to 7 of an ICC header hold the preferred colour engine's signature. Finding it there
    // shows that the profile starts at its first byte, with nothing in front.
    EXPECT_EQ(std::string(info.IccProfile.begin() + 4, info.IccProfile.begin() + 8), "appl");
    // The tool counts the boxes with their 8-byte headers; the EXIF box also has the offset in
    // front of its TIFF header.
    ASSERT_EQ(info.Exif.size(), 138u);
    // MM and II are the two byte-order marks a TIFF header can start with. One of them at byte 0
    // means the reader has dropped the offset and kept only what follows.
    EXPECT_TRUE(std::string(info.Exif.begin(), info.Exif.begin() + 2) == "MM" ||
                std::string(info.Exif.begin(), info.Exif.begin() + 2) == "II");
    ASSERT_EQ(info.Xmp.size(), 450u);
    EXPECT_NE(std::string(info.Xmp.begin(), info.Xmp.end()).find("x:xmpmeta"), std::string::npos);
    // An sRGB picture carries no profile.
    EXPECT_TRUE(DecodeJXL(ReadFileBytes(TestDataPath("jxl/lossless_delta-palette_555x751.jxl")),
                          TDecodeContext::Default())
                    .Info()
                    .IccProfile.empty());
}

// A codestream header, bits from the lowest: a picture of the given size and default metadata,
// and nothing after it.
std::vector<uint8_t> CodestreamHeader(uint32_t width, uint32_t height) {
    // The two bytes that mark a bare codestream. The packed fields start in the byte after them.
    std::vector<uint8_t> bytes = {0xFF, 0x0A};
    // Bits written after the signature, so a multiple of 8 means the last byte is full and a new
    // one must be opened.
    int count = 0;
    const auto put = [&](uint64_t value, int n) {
        for (int i = 0; i < n; ++i, ++count) {
            if (count % 8 == 0) bytes.push_back(0);
            // Each value goes in from its lowest bit, at the next free place. After put(0, 1) the
            // count is 1, so put(3, 2) sets bits 1 and 2 and the first byte becomes 6.
            bytes.back() |= static_cast<uint8_t>(((value >> i) & 1) << (count % 8));
        }
    };
    put(0, 1);  // not a small size
    put(3, 2);  // the height in 30 bits
    // Sizes are stored less one, so 2^30 becomes 2^30 - 1 and just fits in 30 bits. A size of 0
    // would wrap, so callers pass at least 1.
    put(height - 1, 30);
    put(0, 3);  // no aspect ratio: the width follows
    put(3, 2);
    put(width - 1, 30);
    put(1, 1);  // all metadata at its defaults
    // The fields take 69 bits, which is 9 bytes with the top three bits of the last left at zero,
    // and 11 bytes with the signature.
    return bytes;
}

// Each case tightens one limit and leaves the others at their defaults, so the refusal comes from
// the limit under test. The error must be EOutOfResources, not the format's own, because the file
// is not at fault.
TEST(JXLHostileTest, LimitsRefuseBeforeThePixelsAreAllocated) {
    struct TLimitCase {
        const char* Name;
        std::vector<uint8_t> Bytes;
        TDecodeLimits Limits;
    };
    const std::vector<uint8_t> animation = ReadFileBytes(TestDataPath("jxl/anim-60frames_spline_320x320.jxl"));
    TDecodeLimits fewPixels;
    // About a million pixels against the 100 million the header claims. That file ends after its
    // header, so a resource error shows that the size was checked before any pixel data was asked
    // for.
    fewPixels.MaxPixels = 1 << 20;
    TDecodeLimits oneLessPixel;
    // One below the picture's 416,805 pixels, which tests the exact edge of the limit.
    oneLessPixel.MaxPixels = 555 * 751 - 1;
    TDecodeLimits fewFrames;
    fewFrames.MaxFrames = 5;
    TDecodeLimits fewFrameBytes;
    // Room for ten frames of 307,200 bytes each, while the animation has 60. Each frame fits by
    // itself, so it is the running total that must be checked.
    fewFrameBytes.MaxFrameBytesTotal = 320 * 320 * 3 * 10;
    TDecodeLimits fewBytes;
    // One byte short of a single 8-bit RGB frame of this animation.
    fewBytes.MaxBytes = 320 * 320 * 3 - 1;
    const std::vector<TLimitCase> cases = {
        {"claimed 10000 x 10000", CodestreamHeader(10000, 10000), fewPixels},
        {"more pixels than allowed", ReadFileBytes(TestDataPath("jxl/lossless_delta-palette_555x751.jxl")), oneLessPixel},
        {"more frames than allowed", animation, fewFrames},
        {"more frame bytes than allowed", animation, fewFrameBytes},
        {"more bytes than allowed", animation, fewBytes},
    };
    for (const TLimitCase& c : cases) {
        TDecodeContext context;
        context.Limits = c.Limits;
        EXPECT_THROW(DecodeJXL(c.Bytes, context), EOutOfResources) << c.Name;
    }
}

// Both error types pass, as a huge claimed size may meet a limit before the format's own checks.
// An exception of another type leaves the loop and fails the test, and so does a normal return.
TEST(JXLHostileTest, DamagedAndForeignFilesFailWithTheFormatsError) {
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
        {"oss-fuzz file", ReadFileBytes(TestDataPath("jxl/broken_fuzz-4718378999218176.jxl"))},
        {"header only", CodestreamHeader(100, 100)},
        {"claimed 2^30 x 2^30", CodestreamHeader(1u << 30, 1u << 30)},
        {"one byte", {0xFF}},
        {"a PNG signature", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}},
    };
    for (const auto& [name, bytes] : cases) {
        try {
            DecodeJXL(bytes, TDecodeContext::Default());
            ADD_FAILURE() << name << " was read";
        } catch (const EJXL&) {
        } catch (const EOutOfResources&) {
        }
    }
}

// Cut anywhere, a file gives either the format's error or the picture with a warning.
TEST(JXLHostileTest, TruncatedAndDamagedFilesFailCleanlyOrWarn) {
    // A lossy still, an animation and a file with metadata boxes, so that the cuts fall in
    // different kinds of data.
    for (const char* file : {"lossy-modular_bicycles_1024x631.jxl", "anim-60frames_spline_320x320.jxl",
                             "icc-exif-xmp-lossless_patches_1600x1096.jxl"}) {
        const std::vector<uint8_t> whole = ReadFileBytes(TestDataPath(std::string("jxl/") + file));
        // The short lengths end in or near the headers and the fractions end within the data. The
        // last one drops a single byte, the loss that is easiest to miss.
        for (size_t length : {size_t{1}, size_t{12}, size_t{40}, whole.size() / 4, whole.size() / 2,
                              whole.size() * 9 / 10, whole.size() - 1}) {
            const std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(length));
            TWarningList warnings;
            TDecodeContext context;
            context.Warnings = &warnings;
            try {
                TImage image = DecodeJXL(cut, context);
                EXPECT_FALSE(image.Frames(context).empty());
                // A picture from a cut file must bring exactly one warning: none would pass a
                // partial picture off as whole, and several would repeat the same news.
                // EOutOfResources is not caught here, so a cut must not surface as a resource
                // error.
                EXPECT_EQ(warnings.Texts().size(), 1u) << file << " cut at " << length;
            } catch (const EJXL&) {
            }
        }
    }
    // Damage inside the data: the format's error, or what was read with at most one warning
    // (damage the library cannot see decodes as other pixels).
    const std::vector<uint8_t> whole = ReadFileBytes(TestDataPath("jxl/anim-60frames_spline_320x320.jxl"));
    // The first place is byte 20, so the signature stays intact and the damage reaches the decoder
    // instead of failing the format check.
    for (size_t at : {size_t{20}, whole.size() / 3, whole.size() / 2, whole.size() * 3 / 4}) {
        std::vector<uint8_t> damaged = whole;
        // XOR with a value other than zero changes every byte it touches, so the 16 bytes are sure
        // to differ from the original.
        for (size_t i = at; i < at + 16 && i < damaged.size(); ++i) damaged[i] ^= 0x5A;
        TWarningList warnings;
        TDecodeContext context;
        context.Warnings = &warnings;
        try {
            TImage image = DecodeJXL(damaged, context);
            EXPECT_FALSE(image.Frames(context).empty());
            EXPECT_LE(warnings.Texts().size(), 1u) << "damaged at " << at;
        } catch (const EJXL&) {
        }
    }
    // Half an animation keeps the frames it holds.
    const std::vector<uint8_t> animation = ReadFileBytes(TestDataPath("jxl/anim-60frames_spline_320x320.jxl"));
    // Nothing is caught from here on, so the error that the loops above accept would fail this
    // case.
    TWarningList warnings;
    TDecodeContext context;
    context.Warnings = &warnings;
    TImage image = DecodeJXL(std::vector<uint8_t>(animation.begin(), animation.begin() + animation.size() / 2), context);
    // More than one frame shows that those read before the cut are kept, and fewer than 60 that
    // the lost ones are not made up.
    EXPECT_GT(image.Frames(context).size(), 1u);
    EXPECT_LT(image.Frames(context).size(), 60u);
    ASSERT_EQ(warnings.Texts().size(), 1u);
}

TEST(JXLDescriptorTest, SniffsBothFormsAndDeclaresItsOptions) {
    const TFormatDescriptor& jxl = JXLFormat();
    const std::vector<uint8_t> container = ReadFileBytes(TestDataPath("jxl/alpha-premultiplied_1024x1024.jxl"));
    const std::vector<uint8_t> codestream = ReadFileBytes(TestDataPath("jxl/lossy-modular_bicycles_1024x631.jxl"));
    // The container has to be known from its first 64 bytes, and the bare codestream from its two
    // signature bytes alone.
    EXPECT_TRUE(jxl.Sniff(std::span(container).first(64)));
    EXPECT_TRUE(jxl.Sniff(std::span(codestream).first(2)));
    // The start of a JPEG file, which shares its first byte with a codestream, so sniffing must
    // look at the second byte as well.
    EXPECT_FALSE(jxl.Sniff(std::vector<uint8_t>{0xFF, 0xD8, 0xFF}));
    EXPECT_EQ(jxl.ExtensionText, "JXL");
    EXPECT_EQ(jxl.Words, std::vector<std::string>{"jxl"});
    const TOptionDescriptor& distance = *jxl.Option("jxl-distance");
    // Both ends of the range are allowed and come back as they were written. The values just
    // outside, 0.05 and 15.5, give no canonical form.
    EXPECT_EQ(distance.Canonical("0.1"), "0.1");
    EXPECT_EQ(distance.Canonical("15"), "15");
    EXPECT_FALSE(distance.Canonical("0.05"));
    EXPECT_FALSE(distance.Canonical("15.5"));
    EXPECT_EQ(distance.Problem("x"), "the JPEG XL distance must be a number from 0.1 to 15, not 'x'");
    EXPECT_EQ(jxl.Option("jxl-lossless")->Kind, TOptionKind::Flag);
}

}  // namespace
}  // namespace varnel::test

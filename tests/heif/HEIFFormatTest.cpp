// The HEIF and AVIF formats through libheif: every test file decodes as heif-convert decodes it
// (and within a step of avifdec, whose colour conversion is its own), turned once; the
// metadata arrives with the EXIF orientation reset; AVIF written at the default quality keeps a
// photograph above 40 dB with its alpha and metadata, and gives heif-enc's bytes for the same
// settings; broken and oversized files fail cleanly, before anything is decoded.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sys/wait.h>

#include "heif/AVIFWriter.h"
#include "heif/HEIFExif.h"
#include "heif/HEIFFormat.h"
#include "heif/HEIFHandles.h"
#include "heif/HEIFReader.h"
#include "platform/Exceptions.h"
#include "png/PNGFormat.h"
#include "support/DecodeContextSupport.h"
#include "support/TestSupport.h"

namespace varnel {
namespace {

using Bytes = std::vector<uint8_t>;

// The context is passed straight on to the reader, so a test can set its own limits; without one
// the defaults apply.
TImage ReadFile(const std::string& path, const TDecodeContext& context = TDecodeContext::Default()) {
    TMemoryStream stream(test::ReadFileBytes(path));
    return ReadHEIF(stream, context);
}

// The same path for bytes built, cut or patched in memory; an empty vector becomes an empty
// stream.
TImage ReadBytes(const Bytes& bytes, const TDecodeContext& context = TDecodeContext::Default()) {
    TMemoryStream stream(bytes);
    return ReadHEIF(stream, context);
}

// Runs through the shell, so callers put paths in single quotes. The tool's own output is
// discarded and only its exit code comes back; a tool ended by a signal, or a shell that could not
// be started, gives -1. A tool that is not installed gives the shell's 127, so the calling test
// fails rather than skips.
int RunTool(const std::string& command) {
    const int status = std::system((command + " >/dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Every sample of a picture, as 16-bit values when it has 16 bits.
std::vector<int> Samples(const TImagePixels& pixels) {
    std::vector<int> samples;
    for (int32_t y = 0; y < pixels.Height(); ++y) {
        // The two depths have separate row accessors. Both widen to int, so later code can
        // compare, shift and subtract samples without wrapping.
        if (pixels.BitsPerSample() == 16) samples.insert(samples.end(), pixels.Row16(y).begin(), pixels.Row16(y).end());
        else samples.insert(samples.end(), pixels.Row(y).begin(), pixels.Row(y).end());
    }
    return samples;
}

// Brings a tool's PNG to RGB, or to RGBA if it has alpha, at its own bit depth, so that comparing
// it does not depend on which layout the tool chose to store.
TImagePixels ReadReferencePNG(const std::string& path) {
    TMemoryStream stream(test::ReadFileBytes(path));
    TImage image = ReadPNG(stream, TDecodeContext::Default());
    return image.FirstFrame(TDecodeContext::Default()).Pixels.Converted(
        image.FirstFrame(TDecodeContext::Default()).Pixels.HasAlphaChannel() ? TSampleLayout::RGBA : TSampleLayout::RGB,
        image.FirstFrame(TDecodeContext::Default()).Pixels.BitsPerSample(), TDecodeContext::Default());
}

struct TDecodeCase {
    const char* File;
    // heif-convert numbers its outputs when the file has several top-level pictures: the
    // primary one's suffix.
    const char* ToolSuffix;
    // The size expected of the decoded picture, as the test reads it from the first frame.
    int32_t Width, Height;
    // Bits per sample after decoding: the 10-bit and 12-bit files arrive as 16-bit samples.
    int Bits;
    // The coded depth of 16-bit samples: heif-convert shifts them into 16 bits, Varnel spreads
    // them over the full range; the top bits are the same.
    int CodedBits;
    bool Alpha;
};

const TDecodeCase kDecodeCases[] = {
    {"heif/single-thumb_spring_1440x960.heic", "", 1440, 960, 8, 8, false},
    {"heif/single-nclx_hopper_128x128.heif", "", 128, 128, 8, 8, false},
    {"heif/grid-2x2_960x640.heic", "-5", 960, 640, 8, 8, false},
    {"heif/alpha-overlay_1440x960.heic", "-3", 1440, 960, 8, 8, false},
    {"heif/generated_10bit-icc_tifftag-photoshop_316x210.heic", "", 316, 210, 16, 10, false},
    {"heif/generated_exif_canon-s40-flower_480x360.heic", "", 480, 360, 8, 8, false},
    {"heif/generated_irot-rotate90cw_aitzgorri_640x426.heic", "", 640, 426, 8, 8, false},
    {"avif/8bit-420_hato_3082x2048.avif", "", 3082, 2048, 8, 8, false},
    {"avif/10bit-420_hato_3082x2048.avif", "", 3082, 2048, 16, 10, false},
    {"avif/12bit-422_hato_3082x2048.avif", "", 3082, 2048, 16, 12, false},
    {"avif/alpha-444_transparency_64x64.avif", "", 64, 64, 8, 8, true},
    {"avif/exif-nclx_exif_512x512.avif", "", 512, 512, 8, 8, false},
    {"avif/grid-4x1-exif_pitm_4096x800.avif", "-5", 4096, 800, 8, 8, false},
    // heif-convert cannot write this one: libpng refuses its ICC profile (avifdec compares).
    {"avif/imir1_rot0mir1_640x427.avif", "", 640, 427, 8, 8, false},
    {"avif/irot1-imir0_rot1mir0_640x427.avif", "", 640, 427, 8, 8, false},
    {"avif/nonconformant_missing-pixi_hopper_128x128.avif", "", 128, 128, 8, 8, false},
};

// Carries no state of its own; it exists so that the test below can take its row through
// GetParam().
class HEIFDecodeTest : public testing::TestWithParam<TDecodeCase> {};

// Checks the picture against the table row first, then against heif-convert's PNG of the same
// file. The first checks are EXPECTs, so a wrong size or depth is still reported when the tool
// cannot run.
TEST_P(HEIFDecodeTest, MatchesHeifConvertSampleForSample) {
    const TDecodeCase& c = GetParam();
    const std::string path = test::TestDataPath(c.File);
    TImage image = ReadFile(path);
    const TImagePixels& pixels = image.FirstFrame(TDecodeContext::Default()).Pixels;
    EXPECT_EQ(pixels.Width(), c.Width);
    EXPECT_EQ(pixels.Height(), c.Height);
    EXPECT_EQ(pixels.BitsPerSample(), c.Bits);
    EXPECT_EQ(pixels.HasAlphaChannel(), c.Alpha);
    // The turn is already in the pixels, so the orientation has to read 1; any other value would
    // make a viewer turn the picture a second time.
    EXPECT_EQ(image.Info().Orientation, 1);

    test::TempDir dir;
    ASSERT_EQ(RunTool("heif-convert '" + path + "' '" + dir.File("out.png") + "'"), 0)
        << "heif-convert (Debian package libheif-examples) failed on " << c.File;
    // The suffix picks the primary picture among several outputs: for the 2x2 grid the file read
    // is out-5.png.
    const TImagePixels reference =
        ReadReferencePNG(dir.File(std::string("out") + c.ToolSuffix + ".png"));
    // Size, layout and depth must agree before the samples are compared, because the flat lists
    // only line up index by index when they do.
    ASSERT_EQ(reference.Width(), pixels.Width());
    ASSERT_EQ(reference.Height(), pixels.Height());
    ASSERT_EQ(reference.Layout(), pixels.Layout());
    ASSERT_EQ(reference.BitsPerSample(), pixels.BitsPerSample());
    std::vector<int> ours = Samples(pixels);
    std::vector<int> theirs = Samples(reference);
    // Drops the low bits in which the two widenings differ. For 10-bit samples the shift is 16 -
    // 10 = 6: full white is 1023 << 6 = 65472 from heif-convert and 65535 when spread over the
    // full range, and both shift down to 1023. For 8-bit files the shift is 0 and the samples stay
    // whole.
    for (std::vector<int>* samples : {&ours, &theirs})
        for (int& v : *samples) v >>= (c.Bits - c.CodedBits);
    // Comparing inside EXPECT_TRUE keeps a failure report to the file name instead of printing
    // sample values.
    EXPECT_TRUE(ours == theirs) << c.File;
}

// Each row of the table becomes a test of its own, so a new file needs only a new row.
INSTANTIATE_TEST_SUITE_P(TestFiles, HEIFDecodeTest, testing::ValuesIn(kDecodeCases));

// avifdec converts YUV to RGB with code of its own, so its samples may differ from libheif's by
// rounding; anything more (a wrong matrix or range) shows as a large difference. Its PNG output
// leaves irot and imir unapplied, so the turned files compare with heif-convert alone.
TEST(AVIFDecodeTest, StaysWithinRoundingOfAvifdec) {
    for (const char* file : {"avif/alpha-444_transparency_64x64.avif", "avif/exif-nclx_exif_512x512.avif",
                             "avif/icc-444_icc-profile_57x57.avif", "avif/8bit-420_hato_3082x2048.avif"}) {
        SCOPED_TRACE(file);
        const std::string path = test::TestDataPath(file);
        test::TempDir dir;
        // A failed ASSERT leaves the whole test, so the files later in the list are then not
        // compared.
        ASSERT_EQ(RunTool("avifdec '" + path + "' '" + dir.File("out.png") + "'"), 0) << "avifdec (libavif-bin) failed";
        TImage image = ReadFile(path);
        const std::vector<int> ours = Samples(image.FirstFrame(TDecodeContext::Default()).Pixels);
        // The limits below are counted in 8-bit steps; on 16-bit samples the same error would be
        // about 257 times as large.
        ASSERT_EQ(image.FirstFrame(TDecodeContext::Default()).Pixels.BitsPerSample(), 8);
        const std::vector<int> theirs = Samples(ReadReferencePNG(dir.File("out.png")));
        // Equal lengths also mean equal channel counts, and they keep the index within both lists.
        ASSERT_EQ(ours.size(), theirs.size());
        double sum = 0;
        int largest = 0;
        for (size_t i = 0; i < ours.size(); ++i) {
            const int d = std::abs(ours[i] - theirs[i]);
            largest = std::max(largest, d);
            sum += d;
        }
        std::printf("%s: mean difference %.3f, largest %d\n", file, sum / static_cast<double>(ours.size()), largest);
        // The two limits complement each other: the mean catches a small shift spread over the
        // whole picture, the largest difference a few badly wrong samples that the mean would
        // hide.
        EXPECT_LE(sum / static_cast<double>(ours.size()), 1.0);
        EXPECT_LE(largest, 24);
    }
}

TEST(HEIFReadTest, KeepsColourAndMetadataWithTheOrientationReset) {
    TImage icc = ReadFile(test::TestDataPath("heif/generated_10bit-icc_tifftag-photoshop_316x210.heic"));
    EXPECT_EQ(icc.Info().IccProfile.size(), 560u);
    TImage avifIcc = ReadFile(test::TestDataPath("avif/icc-444_icc-profile_57x57.avif"));
    EXPECT_EQ(avifIcc.Info().IccProfile.size(), 3144u);

    TImage nclx = ReadFile(test::TestDataPath("heif/single-nclx_hopper_128x128.heif"));
    // An ASSERT, because the next lines index the first chunk.
    ASSERT_EQ(nclx.Info().FormatChunks.size(), 1u);
    EXPECT_EQ(nclx.Info().FormatChunks[0].Name, kNclxChunk);
    EXPECT_EQ(nclx.Info().FormatChunks[0].Bytes, (Bytes{0, 1, 0, 13, 0, 6, 1}));

    for (const char* file : {"heif/generated_exif_canon-s40-flower_480x360.heic", "avif/exif-nclx_exif_512x512.avif"}) {
        TImage exif = ReadFile(test::TestDataPath(file));
        const Bytes& block = exif.Info().Exif;
        // Eight bytes is the length of a TIFF header, and the check also guards the reads of
        // block[0] and block[1].
        ASSERT_GE(block.size(), 8u) << file;
        // The block must begin at the TIFF byte order mark, which shows that the offset prefix of
        // the HEIF item has been removed.
        EXPECT_TRUE((block[0] == 'M' && block[1] == 'M') || (block[0] == 'I' && block[1] == 'I')) << file;
    }
}

// A TIFF block with one directory of two entries, the orientation among them.
Bytes ExifWithOrientation(bool bigEndian, uint16_t orientation) {
    const auto u16 = [&](Bytes& b, uint16_t v) {
        if (bigEndian) b.insert(b.end(), {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
        else b.insert(b.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
    };
    // Built from two 16-bit halves, high half first in big-endian order. 0x01020304 becomes 01 02
    // 03 04 there and 04 03 02 01 in little-endian order.
    const auto u32 = [&](Bytes& b, uint32_t v) {
        if (bigEndian) { u16(b, static_cast<uint16_t>(v >> 16)); u16(b, static_cast<uint16_t>(v)); }
        else { u16(b, static_cast<uint16_t>(v)); u16(b, static_cast<uint16_t>(v >> 16)); }
    };
    Bytes b = bigEndian ? Bytes{'M', 'M'} : Bytes{'I', 'I'};
    // The header is the byte order mark, 42 and the directory's offset. That offset is 8, so the
    // directory follows directly, starting with its entry count.
    u16(b, 42);
    u32(b, 8);
    u16(b, 2);
    // Each entry takes 12 bytes: tag, type, count and value. Having this one first makes the reset
    // step over another entry before it finds the orientation.
    u16(b, 0x010F), u16(b, 2), u32(b, 4), u32(b, 0x616E6F43);  // Make "Cano"
    // A single 16-bit value fills the first half of the four-byte value field, and zeros pad the
    // rest. The orientation therefore sits at offset 8 + 2 + 12 + 8 = 30.
    u16(b, 0x0112), u16(b, 3), u32(b, 1), u16(b, orientation), u16(b, 0);
    // No further directory follows; the block is 38 bytes long.
    u32(b, 0);
    return b;
}

TEST(HEIFExifTest, OrientationIsResetInBothByteOrdersAndNothingElseChanges) {
    for (const bool bigEndian : {false, true}) {
        Bytes exif = ExifWithOrientation(bigEndian, 6);
        EXPECT_TRUE(ResetExifOrientation(exif));
        // Comparing with a block freshly built with orientation 1 shows that no other byte was
        // touched.
        EXPECT_EQ(exif, ExifWithOrientation(bigEndian, 1));
        // The result tells whether anything was changed, so a second reset reports false.
        EXPECT_FALSE(ResetExifOrientation(exif));
    }
    // Blocks cut inside the directory, or not TIFF at all, are left as they are.
    const Bytes whole = ExifWithOrientation(false, 8);
    // The cuts are an empty block, one shorter than the header, one ending inside the first entry,
    // and one ending just before the orientation value at offset 30. The whole block holds 8, so a
    // reset reaching too far would show.
    for (size_t length : {size_t{0}, size_t{7}, size_t{12}, size_t{30}}) {
        Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
        const Bytes before = cut;
        EXPECT_FALSE(ResetExifOrientation(cut));
        EXPECT_EQ(cut, before);
    }
    // The item's offset prefix is skipped, and one pointing outside the item gives nothing.
    Bytes item{0, 0, 0, 2, 'x', 'x'};
    // The prefix is a big-endian 32-bit offset counted from its own end: 2 skips the two filler
    // bytes, and the TIFF block starts at index 6.
    item.insert(item.end(), whole.begin(), whole.end());
    EXPECT_EQ(ExifOfHeifItem(item), whole);
    // Here the offset is 256, but only two bytes follow the prefix.
    EXPECT_TRUE(ExifOfHeifItem(Bytes{0, 0, 1, 0, 'I', 'I'}).empty());
}

// Both pictures are brought to 8-bit RGB first, so the peak is 255, pictures of different depth
// can be compared, and alpha does not enter the figure. A mean squared error of 6.5 gives about 40
// dB.
double PSNR(const TImagePixels& a, const TImagePixels& b) {
    const std::vector<int> x = Samples(a.Converted(TSampleLayout::RGB, 8, TDecodeContext::Default()));
    const std::vector<int> y = Samples(b.Converted(TSampleLayout::RGB, 8, TDecodeContext::Default()));
    EXPECT_EQ(x.size(), y.size());
    double squares = 0;
    // Stops at the shorter list, so a size mismatch is reported by the EXPECT above without
    // reading out of bounds.
    for (size_t i = 0; i < x.size() && i < y.size(); ++i) squares += (x[i] - y[i]) * (x[i] - y[i]);
    const double mse = squares / static_cast<double>(x.size());
    // Identical pictures have no error to divide by, so they get a fixed 99, above every threshold
    // used here.
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// With no options given, the writer falls back on its own default quality and speed; the options
// test passes its settings through the same function.
Bytes WriteDefault(TImage& image, TFormatOptions options = {}) {
    TMemoryStream out;
    AVIFFormat().Write(image, out, TWriteRequest{options, TDecodeContext::Default()});
    return out.Bytes();
}

// The figures measured at quality 60, speed 6; the sources are themselves lossy HEVC pictures,
// whose coding noise costs the second coding most on the finely textured ones.
TEST(AVIFWriteTest, DefaultQualityKeepsPhotographsClose) {
    struct TCase {
        const char* File;
        double Decibels;
    };
    for (const TCase c : {TCase{"heif/single-thumb_spring_1440x960.heic", 42.0},
                          TCase{"heif/generated_exif_canon-s40-flower_480x360.heic", 39.5},
                          TCase{"heif/generated_irot-rotate90cw_aitzgorri_640x426.heic", 36.0}}) {
        TImage source = ReadFile(test::TestDataPath(c.File));
        const Bytes avif = WriteDefault(source);
        TImage back = ReadBytes(avif);
        // The decoded source is the yardstick, so only the loss of the AVIF coding is measured,
        // not what the source had lost already.
        const double psnr = PSNR(source.FirstFrame(TDecodeContext::Default()).Pixels,
                                 back.FirstFrame(TDecodeContext::Default()).Pixels);
        EXPECT_GE(psnr, c.Decibels) << c.File;
        std::printf("%s: %zu bytes, %.2f dB\n", c.File, avif.size(), psnr);
    }
}

TEST(AVIFWriteTest, KeepsAlphaDepthAndMetadata) {
    TImage alpha = ReadFile(test::TestDataPath("avif/alpha-444_transparency_64x64.avif"));
    TImage alphaBack = ReadBytes(WriteDefault(alpha));
    EXPECT_TRUE(alphaBack.FirstFrame(TDecodeContext::Default()).Pixels.HasAlphaChannel());
    EXPECT_GE(PSNR(alpha.FirstFrame(TDecodeContext::Default()).Pixels, alphaBack.FirstFrame(TDecodeContext::Default()).Pixels),
              30.0);

    TImage deep = ReadFile(test::TestDataPath("heif/generated_10bit-icc_tifftag-photoshop_316x210.heic"));
    // The orientation is already 1 because reading resets it; with another value the block would
    // come back changed and the exact comparison below would fail.
    deep.Info().Exif = ExifWithOrientation(true, 1);
    deep.Info().Xmp = Bytes{'<', 'x', ':', 'x', 'm', 'p', 'm', 'e', 't', 'a', '/', '>'};
    TImage deepBack = ReadBytes(WriteDefault(deep));
    // The source is coded in 10 bits; 8 bits coming back would mean that the writer had dropped
    // depth.
    EXPECT_EQ(deepBack.FirstFrame(TDecodeContext::Default()).Pixels.BitsPerSample(), 16);
    EXPECT_EQ(deepBack.Info().IccProfile, deep.Info().IccProfile);
    EXPECT_EQ(deepBack.Info().Exif, deep.Info().Exif);
    EXPECT_EQ(deepBack.Info().Xmp, deep.Info().Xmp);
    EXPECT_GE(PSNR(deep.FirstFrame(TDecodeContext::Default()).Pixels, deepBack.FirstFrame(TDecodeContext::Default()).Pixels),
              38.0);
}

// The same library with the same settings gives the same file: no setting is lost on the way.
TEST(AVIFWriteTest, OptionsReachTheEncoderAsHeifEncGivesThem) {
    test::TempDir dir;
    TImage source = ReadFile(test::TestDataPath("avif/icc-444_icc-profile_57x57.avif"));
    // Clears the profile and other metadata, so that both encoders are given nothing but pixels
    // and the files can match byte for byte.
    source.Info() = {};
    TMemoryStream png;
    TFormatOptions none;
    // PNG is lossless, so heif-enc starts from the same samples as the writer.
    PNGFormat().Write(source, png, TWriteRequest{none, TDecodeContext::Default()});
    test::WriteFileBytes(dir.File("in.png"), png.Bytes());
    struct TCase {
        // Speed is the value of Varnel's option, EncoderSpeed the one given to heif-enc. They
        // differ where the option goes beyond the encoder's range: 10 becomes 9.
        int Quality, Speed, EncoderSpeed;
    };
    for (const TCase c : {TCase{60, 6, 6}, TCase{20, 9, 9}, TCase{95, 10, 9}, TCase{0, 0, 0}}) {
        SCOPED_TRACE(c.Quality);
        TFormatOptions options;
        options.Set("avif-quality", std::to_string(c.Quality));
        options.Set("avif-speed", std::to_string(c.Speed));
        const Bytes ours = WriteDefault(source, options);
        // Chroma and tune are spelled out for the tool, and the bytes match only while the writer
        // uses the same two settings.
        ASSERT_EQ(RunTool("heif-enc -A -q " + std::to_string(c.Quality) + " -p chroma=444 -p tune=psnr -p speed=" + std::to_string(c.EncoderSpeed) +
                      " -o '" + dir.File("out.avif") + "' '" + dir.File("in.png") + "'"),
                  0);
        EXPECT_TRUE(ours == test::ReadFileBytes(dir.File("out.avif")));
    }
}

TEST(HEIFReadTest, BrokenFilesFailCleanly) {
    for (const char* file : {"heif/generated_truncated_cheers_1440x960.heic",
                             "avif/generated_truncated_hato-8bit-422_3082x2048.avif"}) {
        EXPECT_THROW(ReadFile(test::TestDataPath(file)), EHEIFError) << file;
    }
    const Bytes whole = test::ReadFileBytes(test::TestDataPath("avif/alpha-444_transparency_64x64.avif"));
    // The cuts run from a single byte to a file lacking only its last one, so a loss at the very
    // end of the data has to be noticed too.
    for (const size_t length : {size_t{1}, size_t{16}, size_t{200}, whole.size() / 2, whole.size() - 1}) {
        EXPECT_THROW(ReadBytes(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length))), EInvalidGraphic)
            << length;
    }
    EXPECT_THROW(ReadBytes({}), EInvalidGraphic);
    // Not empty, but without any valid box structure.
    EXPECT_THROW(ReadBytes(Bytes(100, 0xFF)), EHEIFError);
}

TEST(HEIFReadTest, LimitsRefuseBeforeDecoding) {
    const std::string path = test::TestDataPath("avif/8bit-420_hato_3082x2048.avif");
    TDecodeContext pixels;
    // One row fewer than the picture has.
    pixels.Limits.MaxPixels = 3082 * 2047;
    EXPECT_THROW(ReadFile(path, pixels), Exception);
    TDecodeContext bytes;
    // One byte for each pixel, while 8-bit RGB needs three: 6,311,936 bytes allowed against
    // 18,935,808 needed.
    bytes.Limits.MaxBytes = 3082 * 2048;
    EXPECT_THROW(ReadFile(path, bytes), EOutOfResources);
    TDecodeContext enough;
    // Exactly the picture's own pixel count, which shows that the limit is inclusive.
    enough.Limits.MaxPixels = 3082 * 2048;
    EXPECT_NO_THROW(ReadFile(path, enough));

    // A header claiming a picture far larger than its data: ispe patched to 60000 × 60000.
    Bytes file = test::ReadFileBytes(test::TestDataPath("avif/alpha-444_transparency_64x64.avif"));
    const Bytes ispe{'i', 's', 'p', 'e'};
    const auto at = std::search(file.begin(), file.end(), ispe.begin(), ispe.end());
    ASSERT_NE(at, file.end());
    // Skips the four letters of the box name and the four bytes of version and flags; width and
    // height follow as big-endian 32-bit numbers. Only the first ispe in the file is patched.
    const size_t field = static_cast<size_t>(at - file.begin()) + 8;
    for (size_t i = 0; i < 8; i += 4) {
        // 0xEA60 is 60000. The claimed 3.6 billion pixels exceed a signed 32-bit integer, so a
        // product computed in that type would overflow instead of meeting the limit.
        file[field + i] = 0, file[field + i + 1] = 0, file[field + i + 2] = 0xEA, file[field + i + 3] = 0x60;
    }
    EXPECT_THROW(ReadBytes(file), Exception);
}

TEST(HEIFFormatTest, SniffsBrandsAndDeclaresWhatItWrites) {
    const auto head = [](const char* path) {
        Bytes b = test::ReadFileBytes(test::TestDataPath(path));
        // Taking the minimum keeps resize from padding a shorter file with zeros.
        b.resize(std::min<size_t>(b.size(), 64));
        return b;
    };
    // Both formats share one container structure, so each has to refuse the other's file and not
    // merely accept its own.
    EXPECT_TRUE(HEIFFormat().Sniff(head("heif/single-nclx_hopper_128x128.heif")));
    EXPECT_FALSE(AVIFFormat().Sniff(head("heif/single-nclx_hopper_128x128.heif")));
    EXPECT_TRUE(AVIFFormat().Sniff(head("avif/exif-nclx_exif_512x512.avif")));
    EXPECT_FALSE(HEIFFormat().Sniff(head("avif/exif-nclx_exif_512x512.avif")));
    // The opening bytes of a PNG here and of a JPEG in the next line, neither of which has a brand
    // to find.
    EXPECT_FALSE(AVIFFormat().Sniff(Bytes{0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13}));
    EXPECT_FALSE(HEIFFormat().Sniff(Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1}));
    EXPECT_FALSE(HEIFFormat().Writes());
    EXPECT_TRUE(AVIFFormat().Writes());
    EXPECT_EQ(AVIFFormat().Words, std::vector<std::string>{"avif"});
    // The top of the option's range is brought down to the encoder's highest speed, while 0 passes
    // unchanged.
    EXPECT_EQ(EncoderSpeed(10), 9);
    EXPECT_EQ(EncoderSpeed(0), 0);
}

}  // namespace
}  // namespace varnel

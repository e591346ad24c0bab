// AVIF through libavif: every test file decodes as avifdec decodes it, turned and mirrored once
// as the file says; the metadata arrives with the EXIF orientation reset; AVIF written at the
// default quality keeps photographs above 40 dB with their alpha, depth and metadata, and gives
// avifenc's bytes for the same settings; broken and oversized files fail cleanly.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "avif/AVIFErrors.h"
#include "avif/AVIFExif.h"
#include "avif/AVIFFormat.h"
#include "avif/AVIFHandles.h"
#include "avif/AVIFOrientation.h"
#include "avif/AVIFReader.h"
#include "avif/AVIFWriter.h"
#include "graphics/JPEGFormat.h"
#include "image/ImageOrientation.h"
#include "platform/Exceptions.h"
#include "png/PNGFormat.h"
#include "support/TestSupport.h"

namespace varnel {
namespace {

using Bytes = std::vector<uint8_t>;

const TDecodeContext& Default() {
    return TDecodeContext::Default();
}

// The whole file is loaded before decoding, so the limits in the context act on ReadAVIF and not
// on the file access. Tests that need tighter limits pass their own context.
TImage ReadFile(const std::string& path, const TDecodeContext& context = Default()) {
    return ReadAVIF(test::ReadFileBytes(path), context);
}

// The line goes through the shell, which is why callers put paths in single quotes. A tool that is
// not installed shows up as the shell's 127, and a process that did not exit normally as -1, so
// comparing with 0 catches both.
int RunTool(const std::string& command) {
    const int status = std::system((command + " >/dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Every sample of a picture, as 16-bit values when it has 16 bits.
std::vector<int> Samples(const TImagePixels& pixels) {
    // Samples are widened to int so that 8-bit and 16-bit pictures share one type and differences
    // can go below zero. The list carries no shape: a 2 × 3 and a 3 × 2 picture can give equal
    // lists, so callers that need equal pictures compare the sizes and layouts first.
    std::vector<int> samples;
    for (int32_t y = 0; y < pixels.Height(); ++y) {
        if (pixels.BitsPerSample() == 16)
            samples.insert(samples.end(), pixels.Row16(y).begin(), pixels.Row16(y).end());
        else
            samples.insert(samples.end(), pixels.Row(y).begin(), pixels.Row(y).end());
    }
    return samples;
}

TImagePixels ReadPNGFile(const std::string& path) {
    TMemoryStream stream(test::ReadFileBytes(path));
    TImage image = ReadPNG(stream, Default());
    return image.FirstFrame(Default()).Pixels;
}

// avifdec's PNG of the file's first picture, at the depth it chooses (16 bits above 8).
TImagePixels AvifdecPixels(const std::string& path) {
    test::TempDir dir;
    // EXPECT and not ASSERT, because a gtest ASSERT returns without a value and this function has
    // to return a picture. After a failure the read below still runs.
    EXPECT_EQ(RunTool("avifdec '" + path + "' '" + dir.File("out.png") + "'"), 0)
        << "avifdec (Debian package libavif-bin) failed on " << path;
    return ReadPNGFile(dir.File("out.png"));
}

// Width and Height are those of the upright picture, after the file's own turn or mirroring. Bits
// is the depth of the decoded samples, not of the file: 10-bit and 12-bit files are both expected
// as 16.
struct TDecodeCase {
    const char* File;
    int32_t Width, Height;
    int Bits;
    bool Alpha;
    // avifdec leaves irot and imir unapplied: the orientation that places its output upright.
    int ToolOrientation;
};

const TDecodeCase kDecodeCases[] = {
    {"8bit-420_hato_3082x2048.avif", 3082, 2048, 8, false, 1},
    {"10bit-420_hato_3082x2048.avif", 3082, 2048, 16, false, 1},
    {"12bit-422_hato_3082x2048.avif", 3082, 2048, 16, false, 1},
    {"alpha-444_transparency_64x64.avif", 64, 64, 8, true, 1},
    {"exif-nclx_exif_512x512.avif", 512, 512, 8, false, 1},
    {"grid-4x1-exif_pitm_4096x800.avif", 4096, 800, 8, false, 1},
    {"icc-444_icc-profile_57x57.avif", 57, 57, 8, false, 1},
    // imir mode 1 exchanges left and right.
    {"imir1_rot0mir1_640x427.avif", 640, 427, 8, false, 2},
    // A quarter turn anticlockwise, then top and bottom exchanged: a transpose.
    {"irot1-imir0_rot1mir0_640x427.avif", 640, 427, 8, false, 5},
    {"sequence-5frames-alpha_star_159x159.avifs", 159, 159, 8, true, 1},
};

class AVIFDecodeTest : public testing::TestWithParam<TDecodeCase> {};

// Decodes the file twice, through ReadAVIF and through avifdec, and demands equal samples with no
// tolerance. The irot1 file shows how the table is used: avifdec's picture is 427 wide and 640
// high, and orientation 5 exchanges the sides to the 640 × 427 expected from the reader.
TEST_P(AVIFDecodeTest, MatchesAvifdecSampleForSample) {
    const TDecodeCase& c = GetParam();
    const std::string path = test::TestDataPath(std::string("avif/") + c.File);
    TImage image = ReadFile(path);
    // Holds for the five-frame sequence too: the reader hands over a single picture of it.
    ASSERT_EQ(image.Frames(Default()).size(), 1u);
    const TImagePixels& pixels = image.FirstFrame(Default()).Pixels;
    EXPECT_EQ(image.Width(), c.Width);
    EXPECT_EQ(image.Height(), c.Height);
    EXPECT_EQ(pixels.BitsPerSample(), c.Bits);
    EXPECT_EQ(pixels.HasAlphaChannel(), c.Alpha);
    EXPECT_EQ(image.Info().Orientation, 1);

    // Only the reference is turned here. The reader's picture must already be upright, which is
    // also why its Orientation is expected to be 1.
    const TImagePixels reference = Oriented(AvifdecPixels(path), c.ToolOrientation, Default());
    ASSERT_EQ(reference.Width(), pixels.Width());
    ASSERT_EQ(reference.Height(), pixels.Height());
    ASSERT_EQ(reference.Layout(), pixels.Layout());
    ASSERT_EQ(reference.BitsPerSample(), pixels.BitsPerSample());
    // Comparing to a single boolean keeps sample values out of the failure message, which names
    // the file instead. The shape checks above must come first, since the lists say nothing about
    // width or layout.
    EXPECT_TRUE(Samples(pixels) == Samples(reference)) << c.File;
}

INSTANTIATE_TEST_SUITE_P(TestFiles, AVIFDecodeTest, testing::ValuesIn(kDecodeCases));

TEST(AVIFOrientationTest, EveryOrientationSurvivesTheFileTransforms) {
    // One image serves all the rounds, so each call has to replace whatever transforms the round
    // before left in it. A setter that only added flags would fail here.
    const TAvifPtr<avifImage> image(avifImageCreateEmpty());
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SetTransformsOfOrientation(*image, orientation);
        EXPECT_EQ(OrientationOfTransforms(*image), orientation);
    }
    // The image still carries the transforms of orientation 8. Going back to 1 must clear both
    // flags, so that an upright picture is written with neither property.
    SetTransformsOfOrientation(*image, 1);
    EXPECT_EQ(image->transformFlags & (AVIF_TRANSFORM_IROT | AVIF_TRANSFORM_IMIR), 0u);
}

TEST(AVIFReadTest, KeepsColourAndMetadataWithTheOrientationReset) {
    TImage icc = ReadFile(test::TestDataPath("avif/icc-444_icc-profile_57x57.avif"));
    EXPECT_EQ(icc.Info().IccProfile.size(), 3144u);
    // A file with an ICC profile yields no colour chunk, while the one below, read without looking
    // at a profile, yields exactly one.
    EXPECT_TRUE(icc.Info().FormatChunks.empty());

    TImage nclx = ReadFile(test::TestDataPath("avif/alpha-444_transparency_64x64.avif"));
    // ASSERT, because the next lines index the first chunk and would read outside an empty list.
    ASSERT_EQ(nclx.Info().FormatChunks.size(), 1u);
    EXPECT_EQ(nclx.Info().FormatChunks[0].Name, kNclxChunk);
    EXPECT_EQ(nclx.Info().FormatChunks[0].Bytes, (Bytes{0, 1, 0, 13, 0, 6, 1}));

    // One block behind "Exif\0\0", one without.
    for (const char* file : {"avif/exif-nclx_exif_512x512.avif", "avif/grid-4x1-exif_pitm_4096x800.avif"}) {
        TImage exif = ReadFile(test::TestDataPath(file));
        const Bytes& block = exif.Info().Exif;
        // Eight bytes is the length of a TIFF header: two for the byte order, two for the number
        // 42 and four for the offset of the first directory.
        ASSERT_GE(block.size(), 8u) << file;
        EXPECT_TRUE((block[0] == 'M' && block[1] == 'M') || (block[0] == 'I' && block[1] == 'I')) << file;
        // ResetExifOrientation edits its argument and returns true only when it changed something.
        // False on a copy of the block therefore shows that the reader left no orientation other
        // than 1 behind.
        Bytes again = block;
        EXPECT_FALSE(ResetExifOrientation(again)) << file;
    }
}

// A TIFF block with one directory of two entries, the orientation among them.
Bytes ExifWithOrientation(bool bigEndian, uint16_t orientation) {
    // Appends the value in the byte order of the block: 0x0112 becomes 01 12 in a big-endian block
    // and 12 01 in a little-endian one.
    const auto u16 = [&](Bytes& b, uint16_t v) {
        if (bigEndian)
            b.insert(b.end(), {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
        else
            b.insert(b.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
    };
    // Built from two halves, and the order of the halves has to follow the byte order as well as
    // the bytes inside each.
    const auto u32 = [&](Bytes& b, uint32_t v) {
        if (bigEndian) {
            u16(b, static_cast<uint16_t>(v >> 16));
            u16(b, static_cast<uint16_t>(v));
        } else {
            u16(b, static_cast<uint16_t>(v));
            u16(b, static_cast<uint16_t>(v >> 16));
        }
    };
    // The block is 38 bytes long: 8 of header, 2 for the entry count, two entries of 12, and 4 for
    // the offset of the next directory. The value of the orientation lies at bytes 30 and 31, and
    // the cut lengths tested below depend on this layout.
    Bytes b = bigEndian ? Bytes{'M', 'M'} : Bytes{'I', 'I'};
    u16(b, 42);
    // The first directory starts at offset 8, directly behind the header.
    u32(b, 8);
    u16(b, 2);
    u16(b, 0x010F), u16(b, 2), u32(b, 4), u32(b, 0x616E6F43);  // Make "Cano"
    // A 16-bit value fills the first two bytes of the four-byte value field in either byte order,
    // so the zero padding follows it.
    u16(b, 0x0112), u16(b, 3), u32(b, 1), u16(b, orientation), u16(b, 0);
    // A next-directory offset of zero ends the chain.
    u32(b, 0);
    return b;
}

TEST(AVIFExifTest, OrientationIsResetInBothByteOrdersAndNothingElseChanges) {
    for (const bool bigEndian : {false, true}) {
        Bytes exif = ExifWithOrientation(bigEndian, 6);
        EXPECT_TRUE(ResetExifOrientation(exif));
        // Comparing with a freshly built block checks every byte, so a reset that touched the
        // other entry or the lengths would show. The second call then finds 1 already there and
        // reports no change.
        EXPECT_EQ(exif, ExifWithOrientation(bigEndian, 1));
        EXPECT_FALSE(ResetExifOrientation(exif));
    }
    // Blocks cut inside the directory, or not TIFF at all, are left as they are.
    const Bytes whole = ExifWithOrientation(false, 8);
    // 7 stops one byte short of the header, 12 stops two bytes into the first entry, and 30 stops
    // just before the value of the orientation, where the tag can be read but its value is gone.
    for (size_t length : {size_t{0}, size_t{7}, size_t{12}, size_t{30}}) {
        Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
        const Bytes before = cut;
        EXPECT_FALSE(ResetExifOrientation(cut));
        EXPECT_EQ(cut, before);
    }
    // ExifFromPayload removes the six-byte prefix when there is one and passes a bare TIFF block
    // through. If what follows the prefix does not begin like TIFF, the result is empty.
    Bytes prefixed{'E', 'x', 'i', 'f', 0, 0};
    prefixed.insert(prefixed.end(), whole.begin(), whole.end());
    EXPECT_EQ(ExifFromPayload(prefixed), whole);
    EXPECT_EQ(ExifFromPayload(whole), whole);
    EXPECT_TRUE(ExifFromPayload(Bytes{'E', 'x', 'i', 'f', 0, 0, 'x', 'x', 0, 0}).empty());
}

// avifenc turns an EXIF orientation into irot and imir and keeps the tag: the picture is turned
// once by those, and its EXIF block then says 1, so that nothing downstream turns it again.
TEST(AVIFReadTest, AnExifOrientationBesideIrotIsNeverAppliedTwice) {
    test::TempDir dir;
    const TImagePixels whole =
        ReadFile(test::TestDataPath("avif/exif-nclx_exif_512x512.avif")).FirstFrame(Default()).Pixels;
    // The sides differ on purpose of the check: a quarter turn applied once gives 24 × 40, and one
    // applied twice would give 40 × 24 again.
    TImagePixels part(40, 24, TSampleLayout::RGB, 8, Default());
    for (int32_t y = 0; y < 24; ++y)
        std::copy_n(whole.Row(200 + y).begin() + 3 * 200, part.RowBytes(), part.MutableRow(y).begin());
    TImage source(part);
    TMemoryStream png;
    PNGFormat().Write(source, png, TWriteRequest{TFormatOptions{}, Default()});
    test::WriteFileBytes(dir.File("in.png"), png.Bytes());
    // The block says 6 and reaches the file only through avifenc, which derives the transforms
    // from it. The PNG itself is written from a picture without metadata.
    test::WriteFileBytes(dir.File("exif.bin"), ExifWithOrientation(false, 6));
    ASSERT_EQ(RunTool("avifenc -s 10 --exif '" + dir.File("exif.bin") + "' '" + dir.File("in.png") + "' '" +
                      dir.File("turned.avif") + "'"),
              0);
    TImage image = ReadFile(dir.File("turned.avif"));
    EXPECT_EQ(image.Info().Orientation, 1);
    EXPECT_EQ(image.Info().Exif, ExifWithOrientation(false, 1));
    const TImagePixels& pixels = image.FirstFrame(Default()).Pixels;
    ASSERT_EQ(pixels.Width(), 24);
    ASSERT_EQ(pixels.Height(), 40);
    // The encoding is lossy, so the reference is avifdec's picture of the same file and not the
    // source. It comes out unturned, at 40 × 24, and is turned by 6 here.
    EXPECT_TRUE(Samples(pixels) == Samples(Oriented(AvifdecPixels(dir.File("turned.avif")), 6, Default())));
}

// Both pictures are brought to 8-bit RGB first, so alpha has no samples of its own in the figure
// and depths above 8 are compared at 8. As a scale, 40 dB means a mean square error of 65025 /
// 10000, about 6.5, or roughly 2.5 levels per sample.
double PSNR(const TImagePixels& a, const TImagePixels& b) {
    const std::vector<int> x = Samples(a.Converted(TSampleLayout::RGB, 8, Default()));
    const std::vector<int> y = Samples(b.Converted(TSampleLayout::RGB, 8, Default()));
    EXPECT_EQ(x.size(), y.size());
    double squares = 0;
    // The size check above does not end the function, so the loop stops at the shorter list to
    // stay inside both.
    for (size_t i = 0; i < x.size() && i < y.size(); ++i) squares += (x[i] - y[i]) * (x[i] - y[i]);
    const double mse = squares / static_cast<double>(x.size());
    // Identical pictures would divide by zero; 99 stands for them and passes every threshold used
    // here.
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// With no options given, quality and speed are left to the format, so this form is the one that
// tests the defaults.
Bytes Write(TImage& image, TFormatOptions options = {}) {
    TMemoryStream out;
    AVIFFormat().Write(image, out, TWriteRequest{options, Default()});
    return out.Bytes();
}

TImage ReadJPEGFile(const std::string& path) {
    TMemoryStream stream(test::ReadFileBytes(path));
    TImage image = JPEGFormat().Read(stream, Default());
    image.DropOrigin(Default());
    return image;
}

// A part of a picture, its samples copied as they are.
TImagePixels Crop(const TImagePixels& pixels, int32_t left, int32_t top, int32_t width, int32_t height) {
    TImagePixels part(width, height, pixels.Layout(), pixels.BitsPerSample(), Default());
    // The column counts pixels but the copy counts bytes: with 8-bit RGB, column 1160 starts at
    // byte 3480. The rectangle has to lie inside the picture, as nothing here checks it.
    const size_t offset = static_cast<size_t>(left) * pixels.PixelBytes();
    for (int32_t y = 0; y < height; ++y)
        std::copy_n(pixels.Row(top + y).begin() + static_cast<std::ptrdiff_t>(offset), part.RowBytes(),
                    part.MutableRow(y).begin());
    return part;
}

// Quality 60 at speed 6, on 800 × 600 pieces of camera photographs at their full resolution
// (a JPEG and an 8-bit AVIF of the test files).
TEST(AVIFWriteTest, DefaultQualityKeepsPhotographsAbove40Decibels) {
    const TImagePixels jpeg =
        ReadJPEGFile(test::TestDataPath("jpeg/large-13mp_3120x4208.jpg")).FirstFrame(Default()).Pixels;
    const TImagePixels avif =
        ReadFile(test::TestDataPath("avif/8bit-420_hato_3082x2048.avif")).FirstFrame(Default()).Pixels;
    for (const TImagePixels& photograph : {Crop(jpeg, 1160, 1800, 800, 600), Crop(avif, 1140, 700, 800, 600)}) {
        TImage source(photograph);
        const Bytes bytes = Write(source);
        TImage back = ReadAVIF(bytes, Default());
        const double psnr = PSNR(photograph, back.FirstFrame(Default()).Pixels);
        EXPECT_GE(psnr, 40.0);
        // Only the quality is checked. The size is printed so that a change in the trade between
        // the two can be seen in the log.
        std::printf("%zu bytes, %.2f dB\n", bytes.size(), psnr);
    }
}

TEST(AVIFWriteTest, KeepsAlphaDepthOrientationAndMetadata) {
    TImage alpha = ReadFile(test::TestDataPath("avif/alpha-444_transparency_64x64.avif"));
    TImage alphaBack = ReadAVIF(Write(alpha), Default());
    EXPECT_TRUE(alphaBack.FirstFrame(Default()).Pixels.HasAlphaChannel());
    EXPECT_GE(PSNR(alpha.FirstFrame(Default()).Pixels, alphaBack.FirstFrame(Default()).Pixels), 35.0);

    // A 16-bit picture is written at 10 bits and read back at 16; a picture that says it is to
    // be turned comes back turned, once, with its EXIF block saying 1.
    TImage deep = ReadFile(test::TestDataPath("avif/10bit-420_hato_3082x2048.avif"));
    // Row16 counts 16-bit samples, not bytes, so 3 * 1500 below skips 1500 RGB pixels. The piece
    // is 300 wide and 200 high, unequal so that the turn can be seen in the size.
    TImagePixels crop(300, 200, TSampleLayout::RGB, 16, Default());
    for (int32_t y = 0; y < 200; ++y)
        std::copy_n(deep.FirstFrame(Default()).Pixels.Row16(y + 900).begin() + 3 * 1500, 3 * 300,
                    crop.MutableRow16(y).begin());
    TImage turned(crop);
    // The orientation is stated twice, here and in the EXIF block, as a camera file would have it.
    // The writer must act on it once: 300 × 200 has to come back as 200 × 300.
    turned.Info().Orientation = 6;
    turned.Info().Exif = ExifWithOrientation(true, 6);
    turned.Info().Xmp = Bytes{'<', 'x', ':', 'x', 'm', 'p', 'm', 'e', 't', 'a', '/', '>'};
    turned.Info().IccProfile = ReadFile(test::TestDataPath("avif/icc-444_icc-profile_57x57.avif")).Info().IccProfile;
    TImage back = ReadAVIF(Write(turned), Default());
    const TImagePixels& pixels = back.FirstFrame(Default()).Pixels;
    EXPECT_EQ(pixels.BitsPerSample(), 16);
    EXPECT_EQ(back.Info().Orientation, 1);
    EXPECT_EQ(back.Info().IccProfile, turned.Info().IccProfile);
    EXPECT_EQ(back.Info().Exif, ExifWithOrientation(true, 1));
    EXPECT_EQ(back.Info().Xmp, turned.Info().Xmp);
    ASSERT_EQ(pixels.Width(), 200);
    ASSERT_EQ(pixels.Height(), 300);
    // The expected picture is the piece turned by 6, so a turn in the wrong direction, which has
    // the same size, fails here.
    EXPECT_GE(PSNR(Oriented(crop, 6, Default()), pixels), 40.0);
}

// Alpha is written losslessly, as avifenc writes it by default.
TEST(AVIFWriteTest, APaletteWithASeeThroughEntryKeepsItsAlphaExactly) {
    TImagePixels indexed(8, 8, TSampleLayout::Indexed, 8, Default());
    indexed.SetPalette({{200, 40, 40, 255}, {0, 0, 0, 0}});
    // Rows 4 to 7 point to the see-through entry. The upper rows are not filled, and the test
    // counts on them holding index 0, the opaque entry.
    for (int32_t y = 4; y < 8; ++y) std::ranges::fill(indexed.MutableRow(y), uint8_t{1});
    TImage picture(indexed);
    TImage back = ReadAVIF(Write(picture), Default());
    const TImagePixels& pixels = back.FirstFrame(Default()).Pixels;
    ASSERT_EQ(pixels.Layout(), TSampleLayout::RGBA);
    // The fourth byte of an RGBA row is the alpha of its first pixel. Both ends of the range are
    // compared exactly, since a lossy alpha could come back as 254 or 1.
    EXPECT_EQ(pixels.Row(0)[3], 255);
    EXPECT_EQ(pixels.Row(7)[3], 0);
}

// The same library with the same settings gives the same file: no setting is lost on the way.
TEST(AVIFWriteTest, OptionsReachTheEncoderAsAvifencGivesThem) {
    test::TempDir dir;
    struct TCase {
        const char* File;
        int Quality, Speed;
        const char* Depth;
    };
    for (const TCase c : {TCase{"avif/alpha-444_transparency_64x64.avif", 60, 6, "8"},
                          TCase{"avif/icc-444_icc-profile_57x57.avif", 20, 9, "8"},
                          TCase{"avif/exif-nclx_exif_512x512.avif", 95, 10, "8"},
                          TCase{"avif/alpha-444_transparency_64x64.avif", 0, 0, "8"},
                          TCase{"avif/10bit-420_hato_3082x2048.avif", 60, 8, "10"}}) {
        SCOPED_TRACE(std::string(c.File) + " quality " + std::to_string(c.Quality));
        TImage source = ReadFile(test::TestDataPath(c.File));
        // Only the 3082-pixel photograph is cut down, to 160 × 120 with 16-bit samples. It is the
        // case that covers 10-bit output.
        if (source.Width() > 1000) {
            TImagePixels crop(160, 120, TSampleLayout::RGB, 16, Default());
            for (int32_t y = 0; y < 120; ++y)
                std::copy_n(source.FirstFrame(Default()).Pixels.Row16(y + 1000).begin(), 3 * 160,
                            crop.MutableRow16(y).begin());
            source = TImage(crop);
        }
        // Metadata and colour chunks would be stored in the file and change its bytes. They are
        // cleared before the PNG is made, so both encoders start from the same bare pixels.
        source.Info() = {};
        TMemoryStream png;
        PNGFormat().Write(source, png, TWriteRequest{TFormatOptions{}, Default()});
        test::WriteFileBytes(dir.File("in.png"), png.Bytes());
        TFormatOptions options;
        options.Set("avif-quality", std::to_string(c.Quality));
        options.Set("avif-speed", std::to_string(c.Speed));
        const Bytes ours = Write(source, options);
        // avifenc is given a quantizer and not a quality, so the quality is converted by the same
        // function that the tests check at its ends. Equal minimum and maximum leave the encoder
        // no range to choose from.
        const std::string q = std::to_string(QuantizerOfQuality(c.Quality));
        ASSERT_EQ(
            RunTool("avifenc -c aom -j 1 -y 444 -r full -d " + std::string(c.Depth) + " -s " + std::to_string(c.Speed) +
                    " --min " + q + " --max " + q + " '" + dir.File("in.png") + "' '" + dir.File("out.avif") + "'"),
            0);
        EXPECT_TRUE(ours == test::ReadFileBytes(dir.File("out.avif")));
    }
}

// What is written can be read: a side the reader refuses is refused when writing too.
TEST(AVIFWriteTest, RefusesSidesTheReaderRefuses) {
    // The other side is 1, so the picture has only 32769 pixels and it is the length of the side
    // that is refused, not the area. Each side is tried in turn.
    for (const auto& [width, height] : {std::pair{32769, 1}, std::pair{1, 32769}}) {
        TImage wide(TImagePixels(width, height, TSampleLayout::RGB, 8, Default()));
        EXPECT_THROW(Write(wide), EAVIF) << width << " x " << height;
    }
}

TEST(AVIFReadTest, BrokenFilesFailCleanly) {
    // Caught by hand and not with EXPECT_THROW, because the message has to name the missing
    // property. An exception of another type is not caught here and fails the test.
    try {
        ReadFile(test::TestDataPath("avif/nonconformant_missing-pixi_hopper_128x128.avif"));
        ADD_FAILURE() << "a file without pixi was read";
    } catch (const EAVIF& e) {
        EXPECT_NE(std::string(e.what()).find("pixi"), std::string::npos) << e.what();
    }
    EXPECT_THROW(ReadFile(test::TestDataPath("avif/generated_truncated_hato-8bit-422_3082x2048.avif")), EAVIF);
    const Bytes whole = test::ReadFileBytes(test::TestDataPath("avif/alpha-444_transparency_64x64.avif"));
    // The cuts run from a single byte to the whole file less one. Even the loss of the last byte
    // must be an error and not a partly decoded picture.
    for (const size_t length : {size_t{1}, size_t{16}, size_t{200}, whole.size() / 2, whole.size() - 1}) {
        EXPECT_THROW(ReadAVIF(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length)), Default()),
                     EInvalidGraphic)
            << length;
    }
    EXPECT_THROW(ReadAVIF({}, Default()), EInvalidGraphic);
    EXPECT_THROW(ReadAVIF(Bytes(100, 0xFF), Default()), EAVIF);
}

TEST(AVIFReadTest, LimitsRefuseBeforeDecoding) {
    const std::string path = test::TestDataPath("avif/8bit-420_hato_3082x2048.avif");
    TDecodeContext pixels;
    // One row fewer than the picture has: 6308854 pixels allowed against 6311936.
    pixels.Limits.MaxPixels = 3082 * 2047;
    EXPECT_THROW(ReadFile(path, pixels), Exception);
    TDecodeContext bytes;
    // One byte for each pixel, while 8-bit RGB needs three, so the memory limit is exceeded
    // although the default pixel limit is not.
    bytes.Limits.MaxBytes = 3082 * 2048;
    EXPECT_THROW(ReadFile(path, bytes), EOutOfResources);
    TDecodeContext enough;
    // Exactly the number of pixels in the picture, which must pass: the limit is inclusive.
    enough.Limits.MaxPixels = 3082 * 2048;
    EXPECT_NO_THROW(ReadFile(path, enough));
    TDecodeContext fewFrames;
    // The sequence holds five frames. It is refused although the reader would return only one
    // picture of it, so the limit applies to what the file declares.
    fewFrames.Limits.MaxFrames = 4;
    EXPECT_THROW(ReadFile(test::TestDataPath("avif/sequence-5frames-alpha_star_159x159.avifs"), fewFrames), EAVIF);

    // A header claiming a picture far larger than its data: ispe patched to 60000 × 60000.
    Bytes file = test::ReadFileBytes(test::TestDataPath("avif/alpha-444_transparency_64x64.avif"));
    const Bytes ispe{'i', 's', 'p', 'e'};
    const auto at = std::search(file.begin(), file.end(), ispe.begin(), ispe.end());
    ASSERT_NE(at, file.end());
    // Behind the four letters of the type come four bytes of version and flags, then the width and
    // the height, each as 32 bits with the high byte first.
    const size_t field = static_cast<size_t>(at - file.begin()) + 8;
    for (size_t i = 0; i < 8; i += 4) {
        // 0xEA60 is 60000. The loop runs twice, at offset 0 for the width and 4 for the height.
        file[field + i] = 0, file[field + i + 1] = 0, file[field + i + 2] = 0xEA, file[field + i + 3] = 0x60;
    }
    EXPECT_THROW(ReadAVIF(file, Default()), Exception);
}

TEST(AVIFFormatTest, SniffsTheBrandsAmongTheFileType) {
    // Sniffing has to work from the beginning of a file, so at most 64 bytes are passed on, or all
    // of a shorter file.
    const auto head = [](const char* path) {
        Bytes b = test::ReadFileBytes(test::TestDataPath(path));
        b.resize(std::min<size_t>(b.size(), 64));
        return b;
    };
    for (const char* file : {"avif/exif-nclx_exif_512x512.avif", "avif/sequence-5frames-alpha_star_159x159.avifs",
                             "avif/grid-4x1-exif_pitm_4096x800.avif"})
        EXPECT_TRUE(AVIFFormat().Sniff(head(file))) << file;
    // A HEIF file type whose compatible brands end before "avif" would have come.
    const Bytes heic{0, 0, 0,   24,  'f', 't', 'y', 'p', 'h', 'e', 'i', 'c', 0,   0,
                     0, 0, 'm', 'i', 'f', '1', 'h', 'e', 'i', 'c', 'a', 'v', 'i', 'f'};
    // The declared box size is 24, and the letters "avif" lie at bytes 24 to 27, just behind the
    // end of the box. They must not count, even though they are in the buffer.
    EXPECT_FALSE(AVIFFormat().Sniff(heic));
    Bytes compatible = heic;
    // Byte 3 is the low byte of the box size. With 28 the last four bytes belong to the box, and
    // "avif" as a compatible brand is enough although the major brand remains "heic".
    compatible[3] = 28;
    EXPECT_TRUE(AVIFFormat().Sniff(compatible));
    EXPECT_FALSE(AVIFFormat().Sniff(Bytes{0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13}));
    // The two scales run in opposite directions: the best quality, 100, is quantizer 0, and
    // quality 0 is the coarsest, 63.
    EXPECT_EQ(QuantizerOfQuality(100), 0);
    EXPECT_EQ(QuantizerOfQuality(0), 63);
}

}  // namespace
}  // namespace varnel

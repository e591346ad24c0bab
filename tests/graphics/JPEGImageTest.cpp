/*
 * Checks TJPEGImage against djpeg and cjpeg, the JPEG library's own command-line tools: both sides
 * get the same input, and pixels or bytes are compared. Loading reads no more than the compressed
 * data and its header; the first Bitmap() call decodes, so decode settings, progress handlers and
 * error checks are placed around that call. Saving works the other way and compresses an assigned
 * bitmap when needed. Hand-built byte sequences drive the error and limit tests, where the load
 * and decode stages are told apart. Conversions that pick the graphic class by file extension need
 * a live TJPEGUnit, because registration is global state.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "JPEGReference.h"
#include "graphics/Bitmap.h"
#include "graphics/FileFormats.h"
#include "graphics/Icon.h"
#include "graphics/JPEGImage.h"
#include "graphics/Picture.h"
#include "platform/Exceptions.h"
#include "support/TestSupport.h"
#include "support/DecodeContextSupport.h"

namespace varnel {
namespace {

namespace fs = std::filesystem;
using test::ImageOf;
using test::ReadReferenceBmp;
using test::RunJPEGTool;
using test::TReferenceImage;

std::string JpegFile(const std::string& name) { return test::TestDataPath("jpeg/" + name); }

// The tool's arguments travel as one string, so the quotes keep a path with spaces together as one
// argument.
std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// The message of the exception the call raises, or "" when it raises none.
std::string ErrorOf(const std::function<void()>& call) {
    // Catches the program's own Exception type and what derives from it. Anything else, such as a
    // standard library exception, passes through to GoogleTest and fails the running test.
    try {
        call();
    } catch (const Exception& e) {
        return e.Message();
    }
    return "";
}

// Where two images first differ, or "" when they are equal.
std::string Difference(const TReferenceImage& ours, const TReferenceImage& reference) {
    // The order matters. The row loop indexes reference.Rows by our row number, and the
    // three-iterator std::mismatch does not look for the end of b, so equal heights, widths and
    // depths have to be settled before it runs.
    if (ours.Width != reference.Width || ours.Height != reference.Height)
        return "size " + std::to_string(ours.Width) + "x" + std::to_string(ours.Height) + " against " +
               std::to_string(reference.Width) + "x" + std::to_string(reference.Height);
    if (ours.BitsPerPixel != reference.BitsPerPixel)
        return "depth " + std::to_string(ours.BitsPerPixel) + " against " + std::to_string(reference.BitsPerPixel);
    // Rows of a paletted image hold indexes, so equal rows mean equal colours only when the tables
    // agree too.
    if (ours.ColorTable != reference.ColorTable) return "colour tables differ";
    for (size_t y = 0; y < ours.Rows.size(); ++y) {
        const auto& a = ours.Rows[y];
        const auto& b = reference.Rows[y];
        // The reported offset is in bytes, not pixels: in a 24-bit row, byte 7 belongs to pixel 7
        // / 3 = 2, counted from 0.
        const auto mismatch = std::mismatch(a.begin(), a.end(), b.begin());
        if (mismatch.first != a.end())
            return "row " + std::to_string(y) + " byte " + std::to_string(mismatch.first - a.begin());
    }
    return "";
}

// Registers the JPEG classes for one test and withdraws them afterwards.
class TJPEGUnit {
public:
    // The classes go into the global TFileFormatsList. Tying their removal to a destructor also
    // covers a failed ASSERT, which returns from the test early, so the next test does not find
    // leftover rows.
    TJPEGUnit() { InitializeJPEGUnit(); }
    ~TJPEGUnit() { FinalizeJPEGUnit(); }
};

// A decode context for a display of the given depth.
TDecodeContext DisplayOf(int bits) {
    TDecodeContext context;
    context.DisplayBitsPerPixel = bits;
    return context;
}

// ---------------------------------------------------------------------------------------------
// Decoding against the library's own decoder.

struct TDecodeCase {
    // Also becomes the suffix of the GoogleTest name, so it has to be unique in the suite and made
    // of letters, digits or underscores.
    const char* Name;
    // Name within the jpeg test data directory, resolved by JpegFile.
    const char* File;
    size_t TruncateTo;  // 0: the whole file
    // Extra djpeg options that ask the tool for the same decode as Setup asks of the image. The
    // two must be changed together, or the comparison is between different pictures.
    const char* ReferenceArgs;
    // Applied after loading and before the first Bitmap() call; null keeps the default settings.
    void (*Setup)(TJPEGImage&);
    const char* Warning = nullptr;  // what the decode context's sink hears, once
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name on
// failure; without it the report would show the struct's raw bytes.
void PrintTo(const TDecodeCase& c, std::ostream* os) { *os << c.Name; }

// The setters below are plain functions because the case structs hold bare function pointers.
// Combined settings call the simple ones, so a case such as Fast8 differs from Fast by the depth
// alone.
void Depth8(TJPEGImage& i) { i.SetDecodeDepth(TJPEGDecodeDepth::Bits8); }
void Fast(TJPEGImage& i) { i.SetDecodeSpeed(TJPEGDecodeSpeed::BestSpeed); }
void Fast8(TJPEGImage& i) {
    Fast(i);
    Depth8(i);
}
void Half(TJPEGImage& i) { i.SetDecodeScale(TJPEGDecodeScale::Half); }
void Quarter(TJPEGImage& i) { i.SetDecodeScale(TJPEGDecodeScale::Quarter); }
void Eighth(TJPEGImage& i) { i.SetDecodeScale(TJPEGDecodeScale::Eighth); }
// Shared by decoding and compression: the decode case pairs it with djpeg's -grayscale, the encode
// case with cjpeg's.
void Grey(TJPEGImage& i) { i.SetGrayScale(true); }
void ScanByScan(TJPEGImage& i) { i.SetProgressiveDisplay(true); }
void ScanByScan8(TJPEGImage& i) {
    ScanByScan(i);
    Depth8(i);
}

// Empty, since TEST_P needs a fixture type to carry the parameter but the tests keep their state
// in locals.
class JPEGDecode : public testing::TestWithParam<TDecodeCase> {};

TEST_P(JPEGDecode, GivesThePixelsOfTheLibrarysOwnDecoder) {
    const TDecodeCase& c = GetParam();
    test::TempDir dir;
    std::string source = JpegFile(c.File);
    // The cut copy replaces source, so our decoder and djpeg read the same shortened file. The
    // assertion guards the resize: a size beyond the file's end would append zero bytes instead of
    // cutting.
    if (c.TruncateTo != 0) {
        std::vector<uint8_t> bytes = test::ReadFileBytes(source);
        ASSERT_LT(c.TruncateTo, bytes.size());
        bytes.resize(c.TruncateTo);
        source = dir.File("cut.jpg");
        test::WriteFileBytes(source, bytes);
    }

    // Recorder and context are declared before the image, so they are destroyed after it and the
    // pointers handed over stay valid for the image's whole life.
    test::TWarningRecorder warnings;
    TDecodeContext context;
    context.Warnings = &warnings;
    TJPEGImage image;
    image.SetDecodeContext(&context);
    image.LoadFromFile(source);
    if (c.Setup != nullptr) c.Setup(image);
    // This Bitmap() call does the decoding, so the warnings can be checked only after it.
    const TReferenceImage ours = ImageOf(image.Bitmap().Storage());
    // Compares the whole list: a case with a warning must produce it exactly once, and a case
    // without one must produce none.
    EXPECT_EQ(warnings.Texts, c.Warning != nullptr ? std::vector<std::string>{c.Warning} : std::vector<std::string>{});

    const int status = RunJPEGTool("djpeg", std::string("-bmp ") + c.ReferenceArgs + " " + Quoted(source),
                                   dir.Path() / "reference.bmp");
    // djpeg exits with 2 when it wrote an image but had warnings, as it does for files that end
    // early. Other non-zero codes mean there is no usable reference to compare with.
    ASSERT_TRUE(status == 0 || status == 2) << "djpeg failed with " << status;
    EXPECT_EQ(Difference(ours, ReadReferenceBmp(dir.Path() / "reference.bmp")), "");
}

// Each row states one decode twice, once as a setter and once as djpeg options: Half goes with
// "-scale 1/2", and an 8-bit result goes with "-colors 236". Rows that pass 9000 as the third
// value use only that many bytes of the file, which ends it between or inside its scans.
INSTANTIATE_TEST_SUITE_P(
    Files, JPEGDecode,
    testing::Values(TDecodeCase{"Colour422", "baseline-422-exif-comment_640x428.jpg", 0, "", nullptr},
                    TDecodeCase{"Colour444", "baseline-444_rocket_640x427.jpg", 0, "", nullptr},
                    TDecodeCase{"OddSize", "odd-size-420_80x71.jpg", 0, "", nullptr},
                    TDecodeCase{"OnePixel", "one-pixel_1x1.jpg", 0, "", nullptr},
                    TDecodeCase{"Progressive", "progressive_400x400.jpg", 0, "", nullptr},
                    TDecodeCase{"RestartInterval", "restart-interval-28_218x244.jpg", 0, "", nullptr},
                    // Cut off inside the scan: the library ends the image itself, no error.
                    TDecodeCase{"CutInScan", "truncated-in-scan_rocket_640x427.jpg", 0, "", nullptr, SJPEGEndsEarly},
                    // Cut after a few scans: block smoothing fills in the missing detail.
                    TDecodeCase{"ProgressiveCut", "progressive_400x400.jpg", 9000, "", nullptr, SJPEGEndsEarly},
                    TDecodeCase{"ProgressiveCutScanByScan", "progressive_400x400.jpg", 9000, "", ScanByScan,
                                SJPEGEndsEarly},
                    TDecodeCase{"CutInScanAt8Bits", "truncated-in-scan_rocket_640x427.jpg", 0, "-colors 236", Depth8,
                                SJPEGEndsEarly},
                    // Grey-scale files are always quantized to 236 grey levels.
                    TDecodeCase{"Grey", "grey_cat_512x512.jpg", 0, "-colors 236", nullptr},
                    TDecodeCase{"GreyOddSize", "odd-size-grey_22x21.jpg", 0, "-colors 236", nullptr},
                    TDecodeCase{"GreyFast", "grey_cat_512x512.jpg", 0, "-colors 236 -dct fast -dither ordered", Fast},
                    TDecodeCase{"Depth8", "baseline-444_rocket_640x427.jpg", 0, "-colors 236", Depth8},
                    TDecodeCase{"Fast", "odd-size-420_80x71.jpg", 0, "-dct fast", Fast},
                    TDecodeCase{"Fast8", "baseline-422-exif-comment_640x428.jpg", 0,
                                "-colors 236 -dct fast -onepass -dither ordered", Fast8},
                    TDecodeCase{"Half", "baseline-422-exif-comment_640x428.jpg", 0, "-scale 1/2", Half},
                    TDecodeCase{"Quarter", "progressive_400x400.jpg", 0, "-scale 1/4", Quarter},
                    TDecodeCase{"Eighth", "odd-size-420_80x71.jpg", 0, "-scale 1/8", Eighth},
                    TDecodeCase{"GreyOfColour", "baseline-422-exif-comment_640x428.jpg", 0, "-grayscale -colors 236",
                                Grey},
                    TDecodeCase{"ScanByScan", "progressive_400x400.jpg", 0, "", ScanByScan},
                    TDecodeCase{"ScanByScan8", "progressive_400x400.jpg", 0, "-colors 236", ScanByScan8}),
    [](const testing::TestParamInfo<TDecodeCase>& info) { return info.param.Name; });

// Smoothing has something to estimate only while coefficients are still missing, so the file is
// cut to the same 9000 bytes as in the ProgressiveCut cases. A complete file would not show
// whether the setting reaches the library.
TEST(JPEGDecodeSettings, BlockSmoothingChangesAProgressiveFileCutAfterItsFirstScans) {
    std::vector<uint8_t> bytes = test::ReadFileBytes(JpegFile("progressive_400x400.jpg"));
    bytes.resize(9000);
    // Builds a new stream and image for each call, so neither result can come from a bitmap
    // decoded with the other setting.
    auto decode = [&](bool smoothing) {
        TMemoryStream stream(bytes);
        TJPEGImage image;
        image.LoadFromStream(stream);
        image.SetBlockSmoothing(smoothing);
        return ImageOf(image.Bitmap().Storage());
    };
    EXPECT_NE(Difference(decode(true), decode(false)), "");
}

TEST(JPEGDecodeSettings, ALowColourDisplayMakesImagesDecodeTo8BitsUnlessTheirDepthIsSet) {
    const TDecodeContext lowColor = DisplayOf(8);
    // An empty optional leaves the depth unset, which is different from setting it to its default:
    // only an unset depth follows the display.
    const auto decodedFormat = [&](std::optional<TJPEGDecodeDepth> depth) {
        TJPEGImage image;
        image.SetDecodeContext(&lowColor);
        if (depth) image.SetDecodeDepth(*depth);
        image.LoadFromFile(JpegFile("odd-size-420_80x71.jpg"));
        return image.Bitmap().PixelFormat();
    };
    EXPECT_EQ(decodedFormat(std::nullopt), TBitmapPixelFormat::px8Bit);
    // An explicit 24-bit choice wins over the 8-bit display.
    EXPECT_EQ(decodedFormat(TJPEGDecodeDepth::Bits24), TBitmapPixelFormat::px24Bit);

    TJPEGImage image;
    // The depth getter already answers from the context, before any file is loaded: 24 bits
    // without a context, 8 bits with the low-colour one, and 24 again once the context is
    // withdrawn.
    EXPECT_EQ(image.DecodeDepth(), TJPEGDecodeDepth::Bits24);
    image.SetDecodeContext(&lowColor);
    EXPECT_EQ(image.DecodeDepth(), TJPEGDecodeDepth::Bits8);
    image.SetDecodeContext(nullptr);
    image.LoadFromFile(JpegFile("odd-size-420_80x71.jpg"));
    EXPECT_EQ(image.Bitmap().PixelFormat(), TBitmapPixelFormat::px24Bit);
}

TEST(JPEGDecodeSettings, ADecodeSettingDropsTheBitmapDecodedWithTheOldOne) {
    TJPEGImage image;
    image.LoadFromFile(JpegFile("odd-size-420_80x71.jpg"));
    // Decodes at full size, so that there is a bitmap for the next setting to drop.
    EXPECT_EQ(image.Bitmap().Width(), 80);
    image.SetDecodeScale(TJPEGDecodeScale::Half);
    // Checked before Bitmap() is called again, since that call decodes afresh, now at 80 / 2 = 40
    // pixels wide.
    EXPECT_FALSE(image.HasBitmap());
    EXPECT_EQ(image.Bitmap().Width(), 40);
}

// ---------------------------------------------------------------------------------------------
// The decode context: its warning sink and its limits.

// Where the first marker of a kind starts.
size_t MarkerAt(const std::vector<uint8_t>& file, uint8_t marker) {
    // Matches the two bytes wherever they first occur rather than walking from segment to segment.
    // Writing the bound as i + 1 < size keeps it right for an empty file, where size - 1 would
    // wrap round to a huge value.
    for (size_t i = 0; i + 1 < file.size(); ++i)
        if (file[i] == 0xFF && file[i + 1] == marker) return i;
    // ADD_FAILURE records the failure and goes on. An ASSERT cannot be used here because it
    // returns without a value, and this function has to return one.
    ADD_FAILURE() << "no marker " << int{marker};
    return 0;
}

TEST(JPEGDecodeContext, DamagedDataIsToldOnceAndDecodesAsTheLibraryDecodesIt) {
    // Two bytes of rubbish before the scan: the library skips them with a warning of corrupt
    // data, and the pixels are those of the file without them.
    const std::vector<uint8_t> file = test::ReadFileBytes(JpegFile("odd-size-420_80x71.jpg"));
    std::vector<uint8_t> damaged = file;
    // 0xDA is the start-of-scan marker, so the extra bytes land between two segments, where the
    // library looks for a marker and has to skip them.
    damaged.insert(damaged.begin() + static_cast<std::ptrdiff_t>(MarkerAt(file, 0xDA)), {0x12, 0x34});
    const auto decoded = [](const std::vector<uint8_t>& bytes, test::TWarningRecorder& warnings) {
        TDecodeContext context;
        context.Warnings = &warnings;
        TJPEGImage image;
        image.SetDecodeContext(&context);
        TMemoryStream stream(bytes);
        image.LoadFromStream(stream);
        return ImageOf(image.Bitmap().Storage());
    };
    test::TWarningRecorder fileWarnings, damagedWarnings;
    // C++ does not fix which of the two decodes runs first. Each has its own recorder, so the
    // warning checks below hold in either order.
    EXPECT_EQ(Difference(decoded(damaged, damagedWarnings), decoded(file, fileWarnings)), "");
    EXPECT_TRUE(fileWarnings.Texts.empty());
    EXPECT_EQ(damagedWarnings.Texts, std::vector<std::string>{SPictureDamaged});
}

// Each limit refuses the decode before the bitmap or the library's whole-image buffers are
// allocated (a header claiming 20000 × 20000 would take 1.2 GB), and is met by a file at it.
TEST(JPEGDecodeContext, TheLimitsRefuseTheDecodeBeforeAllocating) {
    const std::vector<uint8_t> small = test::ReadFileBytes(JpegFile("odd-size-420_80x71.jpg"));
    std::vector<uint8_t> huge = small;
    // A frame header is the marker (2 bytes), a length (2), the precision (1), then height and
    // width of 2 bytes each, high byte first. Height therefore starts at offset 5 and width at 7;
    // 20000 is 0x4E20, stored as 0x4E and 0x20.
    const size_t frame = MarkerAt(small, 0xC0);
    for (size_t at : {frame + 5, frame + 7}) {
        huge[at] = 20'000 >> 8;
        huge[at + 1] = 20'000 & 0xFF;
    }
    const std::vector<uint8_t> progressive = test::ReadFileBytes(JpegFile("progressive_400x400.jpg"));
    // The limits are inclusive, so cases come in pairs at the limit and one below. For the 80 × 71
    // file that is 5680 and 5679 pixels, and 240 × 71 = 17040 and 17039 bytes, a row being 80 × 3
    // = 240 bytes. An empty message stands for a decode that must succeed.
    const test::TLimitCase<std::vector<uint8_t>> cases[] = {
        {"pixels", huge, &TDecodeLimits::MaxPixels, 1'000'000,
         "The picture has 20000 × 20000 pixels, more than the limit of 1000000"},
        {"pixels, met", small, &TDecodeLimits::MaxPixels, 80 * 71, ""},
        {"pixels, one short", small, &TDecodeLimits::MaxPixels, 80 * 71 - 1,
         "The picture has 80 × 71 pixels, more than the limit of 5679"},
        {"the bitmap's bytes", small, &TDecodeLimits::MaxBytes, 240 * 71 - 1, SOutOfResources},
        {"the bitmap's bytes, met", small, &TDecodeLimits::MaxBytes, 240 * 71, ""},
        // The progressive file is decoded at 1/8: room for its bitmap of 50 × 50, none for the
        // 480,000 bytes of coefficients of the whole file that its scans fill in.
        {"the coefficients of a progressive file", progressive, &TDecodeLimits::MaxBytes, 100'000, SOutOfResources},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        const TDecodeContext context = test::ContextOf(c);
        TJPEGImage image;
        image.SetDecodeContext(&context);
        // Compares addresses, not contents: the scale is set only where the case's File refers to
        // the progressive vector itself.
        if (&c.File == &progressive) image.SetDecodeScale(TJPEGDecodeScale::Eighth);
        TMemoryStream stream(c.File);
        // Runs outside ErrorOf on purpose: an oversized header must still load, and the refusal
        // must come from Bitmap().
        image.LoadFromStream(stream);
        EXPECT_EQ(ErrorOf([&] { image.Bitmap(); }), c.Error);
        // An empty expected message means success, so a bitmap has to exist in exactly those
        // cases; a refused decode must leave none.
        EXPECT_EQ(image.HasBitmap(), *c.Error == '\0');
    }
}

// ---------------------------------------------------------------------------------------------
// Compression against the library's own compressor.

// A 37 × 23 picture (odd sizes: partial blocks and padded rows) with smooth and sharp parts.
std::vector<uint8_t> TestPicture(int32_t width, int32_t height) {
    // Packs three bytes per pixel without row padding, in the order of a 24-bit scan line. The
    // first is a ramp that wraps at 256: at x = 36, y = 22 it is 252 + 22 = 274, stored as 18. The
    // second is a checkerboard of 4 × 4 squares for sharp edges. The third falls by 11 per row,
    // from 255 to 13 at y = 22.
    std::vector<uint8_t> pixels;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            pixels.push_back(static_cast<uint8_t>(x * 7 + y));
            pixels.push_back(static_cast<uint8_t>((x / 4 + y / 4) % 2 != 0 ? 230 : 20));
            pixels.push_back(static_cast<uint8_t>(255 - y * 11));
        }
    return pixels;
}

std::unique_ptr<TBitmap> BitmapOf(int32_t width, int32_t height, const std::vector<uint8_t>& pixels) {
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetPixelFormat(TBitmapPixelFormat::px24Bit);
    bitmap->SetSize(width, height);
    // Copies row by row because the bitmap's scan lines may be padded while the source is not: 37
    // pixels take 111 bytes in the vector but 112 in a scan line aligned to four bytes.
    for (int32_t y = 0; y < height; ++y)
        std::copy_n(pixels.begin() + static_cast<std::ptrdiff_t>(y) * width * 3, width * 3, bitmap->ScanLine(y));
    return bitmap;
}

// For an image that holds a bitmap but no compressed data, saving is what triggers compression. An
// image loaded from a file gives back the bytes it was loaded with.
std::vector<uint8_t> Saved(TGraphic& graphic) {
    TMemoryStream stream;
    graphic.SaveToStream(stream);
    return stream.Bytes();
}

struct TEncodeCase {
    const char* Name;
    // The cjpeg options that match Setup. Quality is spelled out even for the default case, since
    // cjpeg's own default is not 90.
    const char* ReferenceArgs;
    void (*Setup)(TJPEGImage&);
};

void PrintTo(const TEncodeCase& c, std::ostream* os) { *os << c.Name; }

class JPEGEncode : public testing::TestWithParam<TEncodeCase> {};

// One array of pixels feeds both sides, as a BMP file for cjpeg and as a TBitmap for our image, so
// a difference in the output can only come from the compression or its settings.
TEST_P(JPEGEncode, GivesTheBytesOfTheLibrarysOwnCompressor) {
    const TEncodeCase& c = GetParam();
    constexpr int32_t width = 37, height = 23;
    const std::vector<uint8_t> pixels = TestPicture(width, height);
    test::TempDir dir;
    test::WriteBmp24(dir.Path() / "picture.bmp", width, height, pixels);

    const auto bitmap = BitmapOf(width, height, pixels);
    TJPEGImage image;
    // Applied before Assign here, while the decode tests apply theirs after loading. Settings
    // therefore have to survive the assignment of a bitmap.
    if (c.Setup != nullptr) c.Setup(image);
    image.Assign(bitmap.get());
    const std::vector<uint8_t> ours = Saved(image);

    // Only 0 is accepted: a warning from the compressor would make the reference doubtful.
    ASSERT_EQ(RunJPEGTool("cjpeg", std::string(c.ReferenceArgs) + " " + Quoted(dir.File("picture.bmp")),
                          dir.Path() / "reference.jpg"),
              0);
    EXPECT_TRUE(ours == test::ReadFileBytes(dir.Path() / "reference.jpg"));
}

void Quality35(TJPEGImage& i) { i.SetCompressionQuality(35); }
void Progressive(TJPEGImage& i) { i.SetProgressiveEncoding(true); }

INSTANTIATE_TEST_SUITE_P(Settings, JPEGEncode,
                         testing::Values(TEncodeCase{"Default", "-quality 90 -baseline", nullptr},
                                         TEncodeCase{"Quality35", "-quality 35 -baseline", Quality35},
                                         TEncodeCase{"Grey", "-quality 90 -baseline -grayscale", Grey},
                                         TEncodeCase{"Progressive", "-quality 90 -baseline -progressive",
                                                     Progressive}),
                         [](const testing::TestParamInfo<TEncodeCase>& info) { return info.param.Name; });

TEST(JPEGEncodeSource, ABitmapOfAnotherDepthIsCompressedFromA24BitCopy) {
    const std::vector<uint8_t> pixels = TestPicture(37, 23);
    const auto bitmap = BitmapOf(37, 23, pixels);
    auto deep = std::make_unique<TBitmap>();
    // Makes an independent copy before the depth changes, so the 24-bit original stays available
    // as the reference.
    deep->Assign(bitmap.get());
    deep->SetPixelFormat(TBitmapPixelFormat::px32Bit);

    TJPEGImage fromDeep, from24;
    fromDeep.Assign(deep.get());
    from24.Assign(bitmap.get());
    EXPECT_TRUE(Saved(fromDeep) == Saved(from24));
    // Checked after saving: compressing must work on a temporary 24-bit copy and leave both the
    // caller's bitmap and the image's own one at 32 bits.
    EXPECT_EQ(deep->PixelFormat(), TBitmapPixelFormat::px32Bit);
    EXPECT_EQ(fromDeep.Bitmap().PixelFormat(), TBitmapPixelFormat::px32Bit);
}

// ---------------------------------------------------------------------------------------------
// Whole conversions, as the converter runs them.

// Loads a file through the registry, hands it to the destination and saves the result.
void Convert(const std::string& source, TGraphic& destination, const std::string& output,
             const TDecodeContext* context = nullptr) {
    // Needs the extension's class to be registered, so callers hold a TJPEGUnit. Assigning to a
    // TBitmap forces a decode and reports its errors there, before anything is saved. Assigning to
    // a TJPEGImage passes the compressed data on, so a file that cannot be decoded may still
    // convert to JPG.
    TPicture picture;
    picture.SetDecodeContext(context);
    picture.LoadFromFile(source);
    destination.Assign(picture.Graphic());
    destination.SaveToFile(output);
}

TEST(JPEGConversion, EveryTestFileConvertsToBmpAndJpgOrFailsWithItsNumber) {
    TJPEGUnit unit;
    // Files that fail: where, and with which message.
    const std::map<std::string, std::pair<std::string, std::string>> failures = {
        {"png-content-named.jpg", {"load", "JPEG error #52"}},
        {"truncated-in-tables_100x100.jpg", {"load", "JPEG error #7"}},
    };
    for (const fs::path& file : test::TestDataFiles("jpeg", "jpg")) {
        SCOPED_TRACE(file.filename().string());
        test::TempDir dir;
        // Works on a copy in a temporary directory, which keeps the shared test data out of reach
        // of the conversion.
        const std::string source = dir.CopyIn(file);
        const auto failure = failures.find(file.filename().string());

        TBitmap bmp;
        const std::string bmpError = ErrorOf([&] { Convert(source, bmp, dir.File("out.BMP")); });
        TJPEGImage jpg;
        const std::string jpgError = ErrorOf([&] { Convert(source, jpg, dir.File("out.JPG")); });

        // A "load" failure stops both conversions with the same message. With any other stage only
        // the BMP conversion would be expected to fail, because writing JPG needs no decoding.
        // There is no output to compare either way, so the loop moves on.
        if (failure != failures.end()) {
            const auto& [stage, message] = failure->second;
            EXPECT_EQ(bmpError, message);
            EXPECT_EQ(jpgError, stage == "load" ? message : "");
            continue;
        }
        ASSERT_EQ(bmpError, "");
        ASSERT_EQ(jpgError, "");
        // JPEG to JPG writes the source's bytes unchanged.
        EXPECT_TRUE(test::ReadFileBytes(dir.File("out.JPG")) == test::ReadFileBytes(file));

        TJPEGImage probe;
        probe.LoadFromFile(source);
        // Known from the header alone. Grey files come out as 8-bit images with a palette, so the
        // reference needs "-colors 236"; colour files are compared at 24 bits.
        const bool grey = probe.DataGrayScale();
        const int status = RunJPEGTool("djpeg", std::string("-bmp ") + (grey ? "-colors 236 " : "") + Quoted(source),
                                       dir.Path() / "reference.bmp");
        ASSERT_TRUE(status == 0 || status == 2) << "djpeg failed with " << status;
        const TReferenceImage ours = ReadReferenceBmp(dir.File("out.BMP"));
        EXPECT_EQ(Difference(ours, ReadReferenceBmp(dir.Path() / "reference.bmp")), "");
        EXPECT_EQ(ours.BitsPerPixel, grey ? 8 : 24);
        if (grey) {
            // The colour table starts with 236 grey levels, evenly spaced from 0 to 255.
            ASSERT_GE(ours.ColorTable.size(), 236u);
            for (int i = 0; i < 236; ++i) {
                // Adding 117, half of 235 rounded down, makes the integer division round to the
                // nearest level. Entry 1 is (255 + 117) / 235 = 1, entry 117 is 29952 / 235 = 127,
                // and entry 235 is 60042 / 235 = 255.
                const auto level = static_cast<uint8_t>((i * 255 + 117) / 235);
                EXPECT_EQ(ours.ColorTable[i], (TRGBQuad{level, level, level, 0})) << "entry " << i;
            }
        }
    }
}

TEST(JPEGConversion, AnEmptyFileLoadsButOnlyConvertsToJpg) {
    TJPEGUnit unit;
    test::TempDir dir;
    test::WriteFileBytes(dir.File("empty.jpg"), {});
    TBitmap bmp;
    // Loading succeeds with no bytes, so the error appears only when the bitmap is asked for. The
    // JPG conversion never asks for it and writes a file of length 0.
    EXPECT_EQ(ErrorOf([&] { Convert(dir.File("empty.jpg"), bmp, dir.File("empty.BMP")); }), "JPEG error #41");
    TJPEGImage jpg;
    EXPECT_EQ(ErrorOf([&] { Convert(dir.File("empty.jpg"), jpg, dir.File("empty.JPG")); }), "");
    EXPECT_TRUE(fs::exists(dir.File("empty.JPG")));
    EXPECT_EQ(fs::file_size(dir.File("empty.JPG")), 0u);
}

TEST(JPEGConversion, A24BitBmpGivesTheCompressorsBytesSaveTheResolutionTheToolCopies) {
    TJPEGUnit unit;
    test::TempDir dir;
    const std::string source = dir.CopyIn(test::TestDataPath("bmp/g/rgb24.bmp"));
    // Two separate images convert the same source, which shows that the output depends on the
    // input alone and not on leftover state.
    TJPEGImage first, second;
    Convert(source, first, dir.File("first.JPG"));
    Convert(source, second, dir.File("second.JPG"));
    const std::vector<uint8_t> ours = test::ReadFileBytes(dir.File("first.JPG"));
    EXPECT_TRUE(ours == test::ReadFileBytes(dir.File("second.JPG")));

    ASSERT_EQ(RunJPEGTool("cjpeg", "-quality 90 -baseline " + Quoted(source), dir.Path() / "reference.jpg"), 0);
    std::vector<uint8_t> reference = test::ReadFileBytes(dir.Path() / "reference.jpg");
    // The tool copies the BMP's 2835 pixels per metre into the JFIF header as 28 dots per cm;
    // Varnel writes the default 1:1 aspect ratio without unit, like any bitmap without one.
    ASSERT_GT(reference.size(), 18u);
    // Offset 13 is where the JFIF density starts: start of image (2), APP0 marker (2), length (2),
    // identifier with its zero (5) and version (2). Then come one byte for the unit, 2 for dots
    // per centimetre, and two bytes each for the horizontal and vertical density; 2835 per metre
    // is 28.35 per centimetre, cut to 28.
    EXPECT_EQ(std::vector<uint8_t>(reference.begin() + 13, reference.begin() + 18),
              (std::vector<uint8_t>{2, 0, 28, 0, 28}));
    EXPECT_EQ(std::vector<uint8_t>(ours.begin() + 13, ours.begin() + 18), (std::vector<uint8_t>{0, 0, 1, 0, 1}));
    // Replaces only those five bytes, so the final comparison still covers the rest of the file.
    std::copy_n(ours.begin() + 13, 5, reference.begin() + 13);
    EXPECT_TRUE(ours == reference);
}

// ---------------------------------------------------------------------------------------------
// Errors.

std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
    // Takes ints so that computed values such as height >> 8 can stand in a braced list, where
    // narrowing them to uint8_t would not compile. The cast keeps the low 8 bits.
    std::vector<uint8_t> bytes;
    for (int v : values) bytes.push_back(static_cast<uint8_t>(v));
    return bytes;
}

// Start of image, a frame header (baseline, or progressive: marker C2) of 8-bit components of
// the given size, a scan header of the first component and the end of image. There is no
// quantization table, so decoding needs one that is missing.
std::vector<uint8_t> FrameWithoutTables(int width, int height, int frameMarker = 0xC0, int components = 1) {
    // The segment length counts itself and 3 bytes per component: 8 + 3 = 11 for one, 8 + 9 = 17
    // for three. It is written as a single low byte, which is enough for the few components used
    // here.
    std::vector<uint8_t> file = Bytes({0xFF, 0xD8, 0xFF, frameMarker, 0x00, 8 + 3 * components, 0x08, height >> 8,
                                       height & 0xFF, width >> 8, width & 0xFF, components});
    for (int c = 1; c <= components; ++c) file.insert(file.end(), {static_cast<uint8_t>(c), 0x11, 0x00});
    // The scan header names the last coefficient it carries. A sequential scan has to cover all
    // 64, up to 63 (0x3F), while a progressive scan that starts at the DC coefficient may carry
    // nothing else and ends at 0.
    const int lastCoefficient = frameMarker == 0xC2 ? 0x00 : 0x3F;
    const std::vector<uint8_t> scan =
        Bytes({0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, lastCoefficient, 0x00, 0xFF, 0xD9});
    file.insert(file.end(), scan.begin(), scan.end());
    return file;
}

// A small file that is sound but for its nine components: start of image, a quantization
// table, a progressive arithmetic-coded frame (marker CA) whose components all use that table,
// the first DC scan of component 1 with a few bytes of coded data, and the end of image. The
// library reads its header, but has no way to turn nine components into colour and refuses it
// when decoding starts, before it allocates anything of the image's size.
std::vector<uint8_t> NineComponentArithmeticFrame(int width, int height) {
    // The table's length 0x43 is 67: two bytes for the length itself, one for precision and table
    // number, and the 64 entries appended next.
    std::vector<uint8_t> file = Bytes({0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00});
    file.insert(file.end(), 64, 0x01);
    // A compile-time constant may be placed in the braced byte list without a cast. The frame's
    // length becomes 8 + 3 × 9 = 35.
    constexpr int kComponents = 9;
    file.insert(file.end(), {0xFF, 0xCA, 0x00, static_cast<uint8_t>(8 + 3 * kComponents), 0x08,
                             static_cast<uint8_t>(height >> 8), static_cast<uint8_t>(height & 0xFF),
                             static_cast<uint8_t>(width >> 8), static_cast<uint8_t>(width & 0xFF), kComponents});
    for (int c = 1; c <= kComponents; ++c) file.insert(file.end(), {static_cast<uint8_t>(c), 0x11, 0x00});
    // The coded data after the ten header bytes holds no 0xFF, so the first one the decoder meets
    // is the end-of-image marker.
    const std::vector<uint8_t> scan = Bytes({0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00,  //
                                             0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0xFF, 0xD9});
    file.insert(file.end(), scan.begin(), scan.end());
    return file;
}

struct TErrorCase {
    const char* Name;
    std::vector<uint8_t> File;
    // Empty when loading must succeed; only then is DecodeError looked at.
    const char* LoadError;
    const char* DecodeError;
};

TEST(JPEGErrors, FatalLibraryErrorsCarryTheirNumberAndLeaveNothingBehind) {
    const TErrorCase cases[] = {
        {"one byte", Bytes({0x00}), "JPEG error #52", ""},
        {"start of image only", Bytes({0xFF, 0xD8}), "JPEG error #50", ""},
        {"two starts of image", Bytes({0xFF, 0xD8, 0xFF, 0xD8}), "JPEG error #60", ""},
        {"scan before frame", Bytes({0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00}),
         "JPEG error #61", ""},
        {"width 0", FrameWithoutTables(0, 8), "JPEG error #31", ""},
        {"wider than the library allows", FrameWithoutTables(65535, 8), "JPEG error #40", ""},
        {"no quantization table", FrameWithoutTables(8, 8), "", "JPEG error #51"},
        // A header that claims more pixels than any bitmap may hold is refused before the
        // library allocates its buffers for it.
        {"65500 x 65500 pixels", FrameWithoutTables(65500, 65500), "", "Out of system resources"},
        // 1.2 GB of pixels fit the limit, but the library would first keep 2.4 GB of
        // coefficients for the scans of a progressive file.
        {"progressive 20000 x 20000", FrameWithoutTables(20000, 20000, 0xC2, 3), "", "Out of system resources"},
        {"progressive 64 x 64", FrameWithoutTables(64, 64, 0xC2, 3), "", "JPEG error #51"},
        // The library cannot convert nine components to colour ("JPEG error #26", the older
        // release's number of that refusal), however small or large the image: its refusal comes
        // before anything is allocated, so it is what the user sees.
        {"nine components, 16 x 16", NineComponentArithmeticFrame(16, 16), "", "JPEG error #26"},
        {"nine components, 12000 x 12000", NineComponentArithmeticFrame(12000, 12000), "", "JPEG error #26"},
    };
    for (const TErrorCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TJPEGImage image;
        TMemoryStream stream(c.File);
        EXPECT_EQ(ErrorOf([&] { image.LoadFromStream(stream); }), c.LoadError);
        // A file that failed to load has nothing to decode or save, so the remaining checks apply
        // only to cases that fail in Bitmap().
        if (*c.LoadError != '\0') continue;
        EXPECT_EQ(ErrorOf([&] { image.Bitmap(); }), c.DecodeError);
        // A failed decode must not leave a half-filled bitmap that a later call could take for a
        // finished one.
        EXPECT_FALSE(image.HasBitmap());
        // The compressed data stays, and saving writes it unchanged.
        EXPECT_TRUE(Saved(image) == c.File);
    }
}

TEST(JPEGErrors, AFileTheLibraryRefusesFailsWithItsErrorAtEveryDecodeDepth) {
    TJPEGUnit unit;
    test::TempDir dir;
    test::WriteFileBytes(dir.File("nine.jpg"), NineComponentArithmeticFrame(16, 16));
    // The library's own tool refuses it too when asked for colour.
    EXPECT_NE(RunJPEGTool("djpeg", "-rgb " + Quoted(dir.File("nine.jpg")), dir.Path() / "nine.ppm"), 0);
    // The 8-bit display switches the default decode depth to 8 bits, which sets the library up
    // differently. The same error has to come out of both set-ups.
    for (const int displayBits : {32, 8}) {
        SCOPED_TRACE(displayBits);
        const TDecodeContext display = DisplayOf(displayBits);
        TBitmap bmp;
        EXPECT_EQ(ErrorOf([&] { Convert(dir.File("nine.jpg"), bmp, dir.File("nine.BMP"), &display); }),
                  "JPEG error #26");
        // Convert assigns before it saves, so a failed decode ends it before an output file is
        // created.
        EXPECT_FALSE(fs::exists(dir.File("nine.BMP")));
    }
}

// The scans of a JPEG file: each from its SOS marker to the next marker that is not a restart
// marker, with where they start.
std::vector<std::pair<size_t, size_t>> Scans(const std::vector<uint8_t>& file) {
    // Holds pairs of start offset and length in bytes: a scan at 100 whose next marker is at 160
    // gives {100, 60}.
    std::vector<std::pair<size_t, size_t>> scans;
    for (size_t i = 0; i + 1 < file.size(); ++i) {
        if (file[i] != 0xFF || file[i + 1] != 0xDA) continue;
        size_t end = i + 2;
        // Inside coded data, FF 00 stands for a plain FF byte, and FF D0 to FF D7 are restart
        // markers that belong to the scan. Any other byte after FF ends it.
        while (end + 1 < file.size() &&
               !(file[end] == 0xFF && file[end + 1] != 0x00 && (file[end + 1] < 0xD0 || file[end + 1] > 0xD7)))
            ++end;
        scans.emplace_back(i, end - i);
        // The loop's ++i then lands exactly on the marker that ended this scan, so a scan that
        // follows directly is not missed.
        i = end - 1;
    }
    return scans;
}

TEST(JPEGErrors, AFloodOfScansIsRefusedInsteadOfDecodedForMinutes) {
    // A small progressive file of the library's making, its smallest scan then repeated: every
    // repeat is a valid scan, and each would make the decoder visit every block again.
    test::TempDir dir;
    test::WriteBmp24(dir.Path() / "small.bmp", 19, 13, TestPicture(19, 13));
    ASSERT_EQ(RunJPEGTool("cjpeg", "-progressive " + Quoted(dir.File("small.bmp")), dir.Path() / "small.jpg"), 0);
    const std::vector<uint8_t> file = test::ReadFileBytes(dir.Path() / "small.jpg");
    const auto scans = Scans(file);
    // More than two scans confirms that the tool wrote a progressive file with small scans to
    // repeat.
    ASSERT_GT(scans.size(), 2u);
    const auto smallest = *std::min_element(scans.begin(), scans.end(),
                                            [](const auto& a, const auto& b) { return a.second < b.second; });
    // Leaves out the final two bytes, the end-of-image marker, so the repeats become part of the
    // image; the marker is added back after them.
    std::vector<uint8_t> flood(file.begin(), file.end() - 2);
    // Copies from file and not from flood, because inserting a vector's own range into itself is
    // not allowed: growing it would invalidate the iterators being read.
    for (int i = 0; i < 1000; ++i)
        flood.insert(flood.end(), file.begin() + static_cast<std::ptrdiff_t>(smallest.first),
                     file.begin() + static_cast<std::ptrdiff_t>(smallest.first + smallest.second));
    flood.insert(flood.end(), {0xFF, 0xD9});

    // Whole-image and scan-by-scan decoding go through the scans in different ways, so the refusal
    // is checked in both.
    for (const bool scanByScan : {false, true}) {
        SCOPED_TRACE(scanByScan ? "scan by scan" : "whole");
        TJPEGImage image;
        TMemoryStream stream(flood);
        image.LoadFromStream(stream);
        image.SetProgressiveDisplay(scanByScan);
        EXPECT_EQ(ErrorOf([&] { image.Bitmap(); }), "JPEG error #15");
    }
    // The file as the library made it decodes.
    TJPEGImage image;
    // The control: the same file without the repeats must still decode, so the refusal above is
    // due to their number.
    image.LoadFromFile(dir.File("small.jpg"));
    EXPECT_EQ(image.Bitmap().Width(), 19);
}

// A 16 x 16 arithmetic-coded file of three components (sequential, marker C9, or progressive,
// marker CA) with the scans given: each lists the components it carries, then a few bytes of
// coded data.
std::vector<uint8_t> ThreeComponentFrameWithScans(uint8_t frameMarker, const std::vector<std::vector<uint8_t>>& scans) {
    std::vector<uint8_t> file = Bytes({0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00});
    file.insert(file.end(), 64, 0x01);
    // A length of 17 is 8 + 3 × 3 for the three components. Height and width follow as two bytes
    // each, both 16.
    file.insert(file.end(), {0xFF, frameMarker, 0x00, 17, 0x08, 0x00, 16, 0x00, 16, 3});
    for (uint8_t c = 1; c <= 3; ++c) file.insert(file.end(), {c, 0x11, 0x00});
    for (const std::vector<uint8_t>& components : scans) {
        // A scan header takes 6 bytes plus 2 per component, its own length field included, so one
        // component gives 8.
        file.insert(file.end(), {0xFF, 0xDA, 0x00, static_cast<uint8_t>(6 + 2 * components.size()),
                                 static_cast<uint8_t>(components.size())});
        for (uint8_t c : components) file.insert(file.end(), {c, 0x00});
        // First coefficient, last coefficient and bit position. Progressive frames (CA) get a scan
        // of the DC coefficient alone, sequential ones (C9) the full range up to 63.
        file.insert(file.end(), {0x00, static_cast<uint8_t>(frameMarker == 0xCA ? 0x00 : 0x3F), 0x00});
        file.insert(file.end(), {0x12, 0x34, 0x56, 0x78});
    }
    file.insert(file.end(), {0xFF, 0xD9});
    return file;
}

// A damaged file whose scans never carry the colour components still shows its brightness: the
// library starts every component's coefficients at zero, so the missing ones decode to their mid
// value and the picture is grey, the same from run to run.
TEST(JPEGErrors, ComponentsNoScanCarriesDecodeAsGrey) {
    const struct {
        const char* Name;
        std::vector<uint8_t> File;
    } cases[] = {
        {"sequential", ThreeComponentFrameWithScans(0xC9, {{1}})},
        {"progressive", ThreeComponentFrameWithScans(0xCA, {{1}})},
    };
    for (const auto& c : cases) {
        for (const bool scanByScan : {false, true}) {
            SCOPED_TRACE(std::string(c.Name) + (scanByScan ? ", scan by scan" : ", whole"));
            TJPEGImage image;
            TMemoryStream stream(c.File);
            image.LoadFromStream(stream);
            image.SetProgressiveDisplay(scanByScan);
            const TPixelStorage& pixels = image.Bitmap().Storage();
            EXPECT_EQ(pixels.Width(), 16);
            EXPECT_EQ(pixels.Height(), 16);
            // Counts the offending pixels, so a failure gives one number instead of up to 256
            // messages. Grey means equal red, green and blue, which is what neutral colour
            // components produce at any brightness.
            int notGrey = 0;
            for (int32_t y = 0; y < pixels.Height(); ++y) {
                for (int32_t x = 0; x < pixels.Width(); ++x) {
                    const TColor colour = pixels.PixelColor(x, y);
                    if (GetRValue(colour) != GetGValue(colour) || GetGValue(colour) != GetBValue(colour)) ++notGrey;
                }
            }
            EXPECT_EQ(notGrey, 0);
        }
    }
}

// No data is a valid state for loading, size and saving, and an error only for decoding. The
// converter relies on this when it turns an empty file into an empty JPG.
TEST(JPEGErrors, EmptyCompressedDataIsEmptyInputForTheDecoder) {
    TJPEGImage image;
    TMemoryStream stream;
    image.LoadFromStream(stream);
    EXPECT_TRUE(image.Empty());
    EXPECT_EQ(image.Width(), 0);
    EXPECT_EQ(ErrorOf([&] { image.Bitmap(); }), "JPEG error #41");
    EXPECT_TRUE(Saved(image).empty());
}

// ---------------------------------------------------------------------------------------------
// The graphic contract.

TEST(JPEGGraphic, RegistersJpegAndJpgAndWithdrawsThem) {
    auto& registry = TFileFormatsList::Instance();
    // Other formats may already be registered, so the rows are checked relative to this count
    // instead of from the start of the list.
    const size_t before = registry.Rows().size();
    {
        TJPEGUnit unit;
        const auto& rows = registry.Rows();
        ASSERT_EQ(rows.size(), before + 2);
        EXPECT_EQ(rows[before].Extension, "jpeg");
        EXPECT_EQ(rows[before + 1].Extension, "jpg");
        for (size_t i = before; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].Description, "JPEG Image File");
            EXPECT_EQ(rows[i].GraphicClass, &TJPEGImage::StaticClass());
        }
        // The extension was registered in lower case, so this lookup also shows that case is
        // ignored.
        EXPECT_EQ(registry.FindExt("JPG"), &TJPEGImage::StaticClass());
    }
    // The inner block has ended and destroyed the unit, so both rows must be gone again.
    EXPECT_EQ(registry.Rows().size(), before);
    EXPECT_EQ(registry.FindExt("jpeg"), nullptr);
}

TEST(JPEGGraphic, StartsWithTheDefaultSettings) {
    // Const, so that only the getters can be called and reading the defaults cannot change them.
    const TJPEGImage image;
    EXPECT_EQ(image.CompressionQuality(), 90);
    EXPECT_FALSE(image.GrayScale());
    EXPECT_FALSE(image.ProgressiveEncoding());
    EXPECT_EQ(image.DecodeDepth(), TJPEGDecodeDepth::Bits24);
    EXPECT_EQ(image.DecodeSpeed(), TJPEGDecodeSpeed::BestQuality);
    EXPECT_EQ(image.DecodeScale(), TJPEGDecodeScale::FullSize);
    EXPECT_TRUE(image.BlockSmoothing());
    EXPECT_FALSE(image.ProgressiveDisplay());
    EXPECT_TRUE(image.Empty());
}

TEST(JPEGGraphic, SizeComesFromTheHeaderScaledUntilDecoded) {
    TJPEGImage image;
    image.LoadFromFile(JpegFile("odd-size-420_80x71.jpg"));
    EXPECT_EQ(image.Width(), 80);
    EXPECT_EQ(image.Height(), 71);
    image.SetDecodeScale(TJPEGDecodeScale::Quarter);
    // Scaled sizes round up: 80 / 4 is exactly 20, and 71 / 4 = 17.75 becomes 18. The size
    // computed from the header must agree with the bitmap decoded later, or callers would lay out
    // the wrong area.
    EXPECT_EQ(image.Width(), 20);
    EXPECT_EQ(image.Height(), 18);
    // Asking for the size must not trigger a decode.
    EXPECT_FALSE(image.HasBitmap());
    EXPECT_FALSE(image.Empty());
    EXPECT_EQ(image.Bitmap().Height(), 18);

    EXPECT_EQ(ErrorOf([&] { image.SetWidth(5); }), "Cannot change the size of a JPEG image");
    EXPECT_EQ(ErrorOf([&] { image.SetHeight(5); }), "Cannot change the size of a JPEG image");
    EXPECT_EQ(image.Width(), 20);
}

TEST(JPEGGraphic, AssignFromAJPEGImageSharesTheBytesAndCopiesTheBitmap) {
    TJPEGImage source;
    source.LoadFromFile(JpegFile("one-pixel_1x1.jpg"));
    TJPEGImage undecoded;
    undecoded.Assign(&source);
    // The same pointer on both sides shows that the compressed bytes are shared and not
    // duplicated.
    EXPECT_EQ(undecoded.Data(), source.Data());
    EXPECT_FALSE(undecoded.HasBitmap());

    // Decodes the source, so that the next Assign has a bitmap to copy as well as the data.
    source.Bitmap();
    TJPEGImage decoded;
    decoded.Assign(&source);
    ASSERT_TRUE(decoded.HasBitmap());
    // Different addresses: the bitmap is the copy's own, unlike the compressed bytes.
    EXPECT_NE(&decoded.Bitmap(), &source.Bitmap());

    // Replacing the source changes neither copy.
    const std::vector<uint8_t> original = Saved(source);
    // Loading has to give the source new data and leave the shared bytes alone, since both copies
    // still refer to them.
    source.LoadFromFile(JpegFile("odd-size-420_80x71.jpg"));
    EXPECT_TRUE(Saved(decoded) == original);
    EXPECT_EQ(decoded.Width(), 1);
    EXPECT_EQ(undecoded.Width(), 1);
}

TEST(JPEGGraphic, AssignFromABitmapKeepsAnIndependentCopy) {
    const auto bitmap = BitmapOf(37, 23, TestPicture(37, 23));
    TJPEGImage image;
    // Gives the image compressed data first, so the check for null below shows that assigning a
    // bitmap discards it.
    image.LoadFromFile(JpegFile("one-pixel_1x1.jpg"));
    image.Assign(bitmap.get());
    EXPECT_EQ(image.Data(), nullptr);
    EXPECT_EQ(image.Width(), 37);

    // Changes the original after the assignment; if the image shared its pixels, the change would
    // show up there.
    bitmap->ScanLine(0)[0] ^= 0xFF;
    TJPEGImage again;
    again.Assign(&image);
    // Flipping the bits again recovers the value before the change. The first byte of the picture
    // is 0, the original now holds 255, and 255 ^ 0xFF = 0 is expected in the copy. The cast is
    // there because ^ yields an int.
    EXPECT_EQ(again.Bitmap().Storage().Row(0)[0], static_cast<uint8_t>(bitmap->ScanLine(0)[0] ^ 0xFF));
}

TEST(JPEGGraphic, AssignRefusesWhatIsNeitherAJPEGImageNorABitmap) {
    TJPEGImage image;
    EXPECT_EQ(ErrorOf([&] { image.Assign(nullptr); }), "Cannot assign a nil to a TJPEGImage");
    TIcon icon;
    // The other direction: here the icon is the target and has to refuse a JPEG image as its
    // source.
    EXPECT_EQ(ErrorOf([&] { icon.Assign(&image); }), "Cannot assign a TJPEGImage to a TIcon");
}

TEST(JPEGGraphic, AssignToABitmapGivesTheDecodedImage) {
    TJPEGImage image;
    image.LoadFromFile(JpegFile("odd-size-420_80x71.jpg"));
    TBitmap bitmap;
    bitmap.Assign(&image);
    EXPECT_EQ(Difference(ImageOf(bitmap.Storage()), ImageOf(image.Bitmap().Storage())), "");
}

TEST(JPEGGraphic, DrawStretchesTheDecodedImage) {
    TJPEGImage image;
    image.LoadFromFile(JpegFile("one-pixel_1x1.jpg"));
    const TColor colour = image.Bitmap().Storage().PixelColor(0, 0);
    TBitmap target;
    // A 24-bit target can hold the pixel's exact colour, so plain equality works in the loop
    // below.
    target.SetPixelFormat(TBitmapPixelFormat::px24Bit);
    target.SetSize(3, 2);
    target.Canvas().StretchDraw(Rect(0, 0, 3, 2), image);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(target.Storage().PixelColor(x, y), colour) << x << "," << y;
}

// ---------------------------------------------------------------------------------------------
// Progress reports.

struct TReport {
    TProgressStage Stage;
    int Percent;
    bool Redraw;
    std::string Message;
};

std::vector<TReport>& Record(TGraphic& graphic, std::vector<TReport>& reports) {
    // The handler keeps a reference to the caller's vector, so the vector has to outlive the
    // handler's use. The tests declare it before the image for that reason.
    graphic.OnProgress = [&reports](void*, TProgressStage stage, uint8_t percent, bool redraw, const TRect&,
                                    const std::string& message) {
        reports.push_back({stage, percent, redraw, message});
    };
    return reports;
}

TEST(JPEGProgress, DecodingAndCompressionReportStartAndEnd) {
    std::vector<TReport> reports;
    TJPEGImage image;
    Record(image, reports);
    image.LoadFromFile(JpegFile("odd-size-420_80x71.jpg"));
    image.Bitmap();
    ASSERT_GE(reports.size(), 2u);
    EXPECT_EQ(reports.front().Stage, TProgressStage::psStarting);
    EXPECT_EQ(reports.front().Percent, 0);
    EXPECT_EQ(reports.front().Message, "Loading...");
    EXPECT_EQ(reports.back().Stage, TProgressStage::psEnding);
    EXPECT_EQ(reports.back().Percent, 100);

    // Clearing separates the phases, so front() and back() below refer to the compression alone.
    reports.clear();
    const auto bitmap = BitmapOf(37, 23, TestPicture(37, 23));
    // The assigned bitmap has no compressed data, so saving has to compress and therefore reports
    // progress.
    image.Assign(bitmap.get());
    Saved(image);
    ASSERT_GE(reports.size(), 2u);
    EXPECT_EQ(reports.front().Message, "Saving...");
    EXPECT_EQ(reports.back().Stage, TProgressStage::psEnding);
    EXPECT_EQ(reports.back().Percent, 100);

    reports.clear();
    TMemoryStream empty;
    image.LoadFromStream(empty);
    EXPECT_NE(ErrorOf([&] { image.Bitmap(); }), "");
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().Stage, TProgressStage::psEnding);
    // A failed decode still sends its ending report, so a progress display can be closed, but at 0
    // percent instead of 100.
    EXPECT_EQ(reports.back().Percent, 0);
}

TEST(JPEGProgress, ProgressiveDisplayRedrawsOncePerScan) {
    const std::string file = JpegFile("progressive_400x400.jpg");
    std::vector<TReport> reports;
    TJPEGImage image;
    Record(image, reports);
    image.SetProgressiveDisplay(true);
    image.LoadFromFile(file);
    image.Bitmap();
    const auto redraws = std::count_if(reports.begin(), reports.end(), [](const TReport& r) { return r.Redraw; });
    // The expected number is counted from the file's own scan markers, so it stays right if the
    // test file is replaced.
    EXPECT_EQ(static_cast<size_t>(redraws), Scans(test::ReadFileBytes(file)).size());
    EXPECT_EQ(reports.back().Percent, 100);
}

TEST(JPEGProgress, AnAbortStopsTheWorkSilently) {
    // Decoding: stopped after the first scan, the bitmap holds that scan.
    TJPEGImage image;
    image.SetProgressiveDisplay(true);
    image.LoadFromFile(JpegFile("progressive_400x400.jpg"));
    image.OnProgress = [](void*, TProgressStage, uint8_t, bool redraw, const TRect&, const std::string&) {
        // Thrown from inside the decoder's progress call at the first redraw, when the first scan
        // is already in the bitmap. The abort must not reach the caller of Bitmap().
        if (redraw) throw EAbort("");
    };
    EXPECT_EQ(ErrorOf([&] { image.Bitmap(); }), "");
    // What was decoded so far is kept, at the full width of 400, unlike a decode that ends in an
    // error.
    ASSERT_TRUE(image.HasBitmap());
    EXPECT_EQ(image.Bitmap().Width(), 400);

    // Compression: no compressed data is left, and nothing is written.
    const auto bitmap = BitmapOf(37, 23, TestPicture(37, 23));
    TJPEGImage target;
    target.Assign(bitmap.get());
    target.OnProgress = [](void*, TProgressStage stage, uint8_t, bool, const TRect&, const std::string&) {
        // Stops the compression at its first report. Data() must then still be null: partial
        // output kept there would be written by the next save as if it were complete.
        if (stage == TProgressStage::psStarting) throw EAbort("");
    };
    EXPECT_TRUE(Saved(target).empty());
    EXPECT_EQ(target.Data(), nullptr);
}

}  // namespace
}  // namespace varnel

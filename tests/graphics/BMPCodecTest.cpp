#include <gtest/gtest.h>

#include "graphics/BMPCodec.h"
#include "graphics/BMPTestSupport.h"
#include "support/TestSupport.h"
#include "support/DecodeContextSupport.h"
#include "graphics/Bitmap.h"
#include "platform/Exceptions.h"

namespace varnel {
namespace {

using test::Colors;
using test::Get16;
using test::Get32;
using test::LoadBytes;
using test::SaveBytes;
using test::TBmpFixture;

std::vector<TRGBQuad> Greys(int count) {
    std::vector<TRGBQuad> table;
    for (int i = 0; i < count; ++i) {
        const auto v = static_cast<uint8_t>(i);
        table.push_back(TRGBQuad{v, v, v, 0});
    }
    return table;
}

// Expects the load of the bytes to fail with this exception class and message.
template <typename E>
void ExpectLoadFails(const std::vector<uint8_t>& bytes, const char* message,
                     const TDecodeContext& context = TDecodeContext::Default()) {
    TBitmap bitmap;
    bitmap.SetDecodeContext(&context);
    try {
        LoadBytes(bitmap, bytes);
        ADD_FAILURE() << "loaded; expected: " << message;
    } catch (const E& e) {
        EXPECT_STREQ(e.what(), message);
    }
}

TEST(BMPCodec, ZeroBytesLoadAsAnEmptyBitmapAndSaveAsNothing) {
    TBitmap bitmap;
    bitmap.SetSize(3, 3);
    LoadBytes(bitmap, {});
    EXPECT_TRUE(bitmap.Empty());
    EXPECT_TRUE(SaveBytes(bitmap).empty());
}

TEST(BMPCodec, WritesTheLayoutFieldForField) {
    // 1x1 24-bit: 14 + 40 + one row of 3 pixel bytes and one zero byte.
    TBmpFixture f;
    f.xPelsPerMeter = 2835;
    f.yPelsPerMeter = 1417;
    f.colorsImportant = 7;
    f.pixels = {0x10, 0x20, 0x30, 0x00};
    TBitmap bitmap;
    LoadBytes(bitmap, f.Bytes());
    EXPECT_EQ(bitmap.PixelFormat(), TBitmapPixelFormat::px24Bit);
    EXPECT_EQ(bitmap.Canvas().Pixel(0, 0), RGB(0x30, 0x20, 0x10));

    const std::vector<uint8_t> out = SaveBytes(bitmap);
    ASSERT_EQ(out.size(), 58u);
    EXPECT_EQ(out[0], 'B');
    EXPECT_EQ(out[1], 'M');
    EXPECT_EQ(Get32(out, 2), 58u);     // file size
    EXPECT_EQ(Get32(out, 6), 0u);      // two reserved words
    EXPECT_EQ(Get32(out, 10), 54u);    // pixel offset
    EXPECT_EQ(Get32(out, 14), 40u);    // header size
    EXPECT_EQ(Get32(out, 18), 1u);     // width
    EXPECT_EQ(Get32(out, 22), 1u);     // height, positive: bottom-up
    EXPECT_EQ(Get16(out, 26), 1u);     // planes
    EXPECT_EQ(Get16(out, 28), 24u);    // bits per pixel
    EXPECT_EQ(Get32(out, 30), 0u);     // compression
    EXPECT_EQ(Get32(out, 34), 4u);     // image size
    EXPECT_EQ(Get32(out, 38), 2835u);  // resolution as read
    EXPECT_EQ(Get32(out, 42), 1417u);
    EXPECT_EQ(Get32(out, 46), 0u);  // colours used: no table written
    EXPECT_EQ(Get32(out, 50), 7u);  // colours important as read
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 54, out.end()), f.pixels);
}

TEST(BMPCodec, ColourTableIsWrittenWithItsCountAndOffset) {
    // 8 bits with 16 colours used: 16 entries, colours used 16, offset 14 + 40 + 64.
    TBmpFixture f;
    f.width = 2;
    f.bitsPerPixel = 8;
    f.colorsUsed = 16;
    f.imageSize = 4;
    f.table = Greys(16);
    f.pixels = {3, 15, 0, 0};
    TBitmap bitmap;
    LoadBytes(bitmap, f.Bytes());
    EXPECT_EQ(bitmap.Canvas().Pixel(1, 0), RGB(15, 15, 15));
    const std::vector<uint8_t> out = SaveBytes(bitmap);
    EXPECT_EQ(Get32(out, 10), 118u);
    EXPECT_EQ(Get32(out, 46), 16u);
    EXPECT_EQ(out.size(), 118u + 4u);
    EXPECT_EQ(out, f.Bytes());

    // The same from a third-party file.
    TBitmap pillow;
    pillow.LoadFromFile(test::TestDataPath("bmp/generated/pal8-16colours-used_pillow_64x43.bmp"));
    const std::vector<uint8_t> written = SaveBytes(pillow);
    EXPECT_EQ(Get32(written, 10), 118u);
    EXPECT_EQ(Get32(written, 46), 16u);
    EXPECT_EQ(Get32(written, 2), 118u + 64u * 43u);
}

TEST(BMPCodec, OS2FilesAreWrittenBackInTheirForm) {
    const std::string path = test::TestDataPath("bmp/g/pal8os2.bmp");
    TBitmap bitmap;
    bitmap.LoadFromFile(path);
    const std::vector<uint8_t> out = SaveBytes(bitmap);
    EXPECT_EQ(Get32(out, 14), 12u);
    EXPECT_EQ(Get16(out, 18), 127u);
    EXPECT_EQ(Get16(out, 20), 64u);
    EXPECT_EQ(Get16(out, 22), 1u);
    EXPECT_EQ(Get16(out, 24), 8u);
    EXPECT_EQ(Get32(out, 10), 14u + 12u + 768u);
    EXPECT_EQ(out.size(), 794u + 128u * 64u);
    EXPECT_EQ(out, test::ReadFileBytes(path));
}

TEST(BMPCodec, OS2CoreHeaderFixtureRoundTrips) {
    TBmpFixture f;
    f.headerSize = 12;
    f.width = 3;
    f.bitsPerPixel = 1;
    f.table = {TRGBQuad{0, 0, 255, 0}, TRGBQuad{255, 0, 0, 0}};
    f.pixels = {0xA0, 0, 0, 0};
    TBitmap bitmap;
    LoadBytes(bitmap, f.Bytes());
    EXPECT_EQ(bitmap.Canvas().Pixel(0, 0), clBlue);
    EXPECT_EQ(bitmap.Canvas().Pixel(1, 0), clRed);
    EXPECT_EQ(SaveBytes(bitmap), f.Bytes());
}

TEST(BMPCodec, MalformedHeadersFailWithTheirMessages) {
    TBmpFixture good;
    good.pixels = {1, 2, 3, 0};
    const std::vector<uint8_t> bytes = good.Bytes();
    auto with = [&](auto change) {
        TBmpFixture f = good;
        change(f);
        return f.Bytes();
    };
    const char* invalid = SInvalidBitmap;
    ExpectLoadFails<EInvalidGraphic>(with([](TBmpFixture& f) { f.planes = 2; }), invalid);
    ExpectLoadFails<EInvalidGraphic>(with([](TBmpFixture& f) { f.bitsPerPixel = 3; }), invalid);
    ExpectLoadFails<EInvalidGraphic>(with([](TBmpFixture& f) { f.bitsPerPixel = 64; }), invalid);
    ExpectLoadFails<EInvalidGraphic>(with([](TBmpFixture& f) { f.compression = 4; }), invalid);
    ExpectLoadFails<EInvalidGraphic>(with([](TBmpFixture& f) { f.compression = 1; }), invalid);  // RLE8 at 24 bits
    ExpectLoadFails<EInvalidGraphic>(with([](TBmpFixture& f) { f.width = -1; }), invalid);
    ExpectLoadFails<EInvalidGraphic>(with([](TBmpFixture& f) { f.width = 0; }), invalid);
    ExpectLoadFails<EInvalidGraphic>(with([](TBmpFixture& f) { f.height = 0; }), invalid);
    ExpectLoadFails<EInvalidGraphic>(with([](TBmpFixture& f) { f.headerSize = 8; }), invalid);
    std::vector<uint8_t> signature = bytes;
    signature[1] = 'A';
    ExpectLoadFails<EInvalidGraphic>(signature, invalid);
}

TEST(BMPCodec, TruncatedFilesFailWithTheirMessages) {
    TBmpFixture f;
    f.bitsPerPixel = 16;
    f.compression = 3;
    f.masks = {0xF800, 0x07E0, 0x001F};
    f.table = Greys(2);
    f.colorsUsed = 2;
    f.width = 3;
    f.height = 2;
    f.pixels.assign(16, 0x55);
    const std::vector<uint8_t> bytes = f.Bytes();
    // Cut inside the file header, the information header, the masks, the colour table: read
    // errors. Cut inside the pixels: the pixels cannot be stored.
    struct TCut {
        size_t size;
        const char* message;
    };
    for (const TCut& cut : {TCut{1, SReadError}, TCut{13, SReadError}, TCut{16, SReadError}, TCut{53, SReadError},
                            TCut{60, SReadError}, TCut{70, SReadError}, TCut{74, SInvalidBitmap},
                            TCut{bytes.size() - 9, SInvalidBitmap}}) {
        const std::vector<uint8_t> cutBytes(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(cut.size));
        TBitmap bitmap;
        try {
            LoadBytes(bitmap, cutBytes);
            ADD_FAILURE() << "cut at " << cut.size << " loaded";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), cut.message) << "cut at " << cut.size;
        }
    }
    // Only the last row's padding missing: accepted.
    TBitmap bitmap;
    LoadBytes(bitmap, std::vector<uint8_t>(bytes.begin(), bytes.end() - 2));
    EXPECT_EQ(bitmap.Width(), 3);
}

TEST(BMPCodec, HugeSizesRunOutOfResourcesBeforeAllocating) {
    for (const auto& [w, h] : std::vector<std::pair<int32_t, int32_t>>{
             {1'000'001, 1}, {1, -1'000'001}, {INT32_MAX, 1}, {1, INT32_MIN}, {1'000'000, 1'000'000}}) {
        TBmpFixture f;
        f.width = w;
        f.height = h;
        ExpectLoadFails<EOutOfResources>(f.Bytes(), SOutOfResources);
    }
    // RLE data may be short for its size, so a huge RLE image is refused by size alone.
    TBmpFixture rle;
    rle.bitsPerPixel = 8;
    rle.compression = 1;
    rle.width = 1'000'000;
    rle.height = 1'000'000;
    rle.table = Greys(1);
    rle.colorsUsed = 1;
    rle.pixels = {0, 1};
    ExpectLoadFails<EOutOfResources>(rle.Bytes(), SOutOfResources);
}

// The decode context's limits refuse a file by its header, before its 1.2 GB of pixels (which
// are not even there) are allocated; a file that meets them exactly loads.
TEST(BMPCodec, TheDecodeContextsLimitsRefuseBeforeAllocating) {
    TBmpFixture huge;
    huge.width = 20'000;
    huge.height = 20'000;
    TBmpFixture hugeRle = huge;
    hugeRle.bitsPerPixel = 8;
    hugeRle.compression = 1;
    hugeRle.table = Greys(1);
    hugeRle.colorsUsed = 1;
    hugeRle.pixels = {0, 1};
    TBmpFixture small;  // 100 × 100 × 3 bytes
    small.width = 100;
    small.height = 100;
    small.pixels.assign(30'000, 0x40);
    const char* const kTooManyPixels = "The picture has 20000 × 20000 pixels, more than the limit of 1000000";
    const test::TLimitCase<TBmpFixture> cases[] = {
        {"pixels", huge, &TDecodeLimits::MaxPixels, 1'000'000, kTooManyPixels},
        {"pixels of run-length data", hugeRle, &TDecodeLimits::MaxPixels, 1'000'000, kTooManyPixels},
        {"bytes", small, &TDecodeLimits::MaxBytes, 29'999, SOutOfResources},
        {"bytes, met", small, &TDecodeLimits::MaxBytes, 30'000, ""},
        {"pixels, met", small, &TDecodeLimits::MaxPixels, 10'000, ""},
    };
    for (const auto& c : cases) {
        const TDecodeContext context = test::ContextOf(c);
        if (*c.Error != '\0') {
            ExpectLoadFails<EOutOfResources>(c.File.Bytes(), c.Error, context);
            continue;
        }
        TBitmap bitmap;
        bitmap.SetDecodeContext(&context);
        LoadBytes(bitmap, c.File.Bytes());
        EXPECT_EQ(bitmap.Width(), 100) << c.What;
    }
}

TEST(BMPCodec, ColoursUsedAbove256ReadsTheFirst256AndSkipsTheRest) {
    TBmpFixture f;
    f.width = 2;
    f.bitsPerPixel = 8;
    f.colorsUsed = 300;
    f.table = Greys(256);
    f.table.resize(300, TRGBQuad{9, 9, 9, 0});
    f.pixels = {255, 7, 0, 0};
    TBitmap bitmap;
    LoadBytes(bitmap, f.Bytes());
    EXPECT_EQ(bitmap.Canvas().Pixel(0, 0), RGB(255, 255, 255));
    EXPECT_EQ(bitmap.Canvas().Pixel(1, 0), RGB(7, 7, 7));
    const std::vector<uint8_t> out = SaveBytes(bitmap);
    EXPECT_EQ(Get32(out, 46), 256u);
    EXPECT_EQ(Get32(out, 10), 14u + 40u + 1024u);

    // A count far beyond the file: the stream ends inside the table.
    f.colorsUsed = 0x40000000;
    ExpectLoadFails<EReadError>(f.Bytes(), SReadError);
}

TEST(BMPCodec, TopDownRowsAndBitFieldsAreKept) {
    TBmpFixture f;
    f.width = 1;
    f.height = -2;
    f.bitsPerPixel = 16;
    f.compression = 3;
    f.masks = {0xF800, 0x07E0, 0x001F};
    f.imageSize = 8;
    f.pixels = {0x00, 0xF8, 0, 0, 0x1F, 0x00, 0, 0};  // red on top, blue below
    TBitmap bitmap;
    LoadBytes(bitmap, f.Bytes());
    EXPECT_EQ(bitmap.PixelFormat(), TBitmapPixelFormat::px16Bit);
    EXPECT_EQ(bitmap.Canvas().Pixel(0, 0), clRed);
    EXPECT_EQ(bitmap.Canvas().Pixel(0, 1), clBlue);
    const std::vector<uint8_t> out = SaveBytes(bitmap);
    EXPECT_EQ(static_cast<int32_t>(Get32(out, 22)), -2);
    EXPECT_EQ(Get32(out, 30), 3u);
    EXPECT_EQ(Get32(out, 54), 0xF800u);
    EXPECT_EQ(Get32(out, 58), 0x07E0u);
    EXPECT_EQ(Get32(out, 62), 0x001Fu);
    EXPECT_EQ(Get32(out, 10), 66u);
    EXPECT_EQ(out, f.Bytes());
}

TEST(BMPCodec, LongerHeadersAreWrittenAsFortyBytesWithTheirMasks) {
    TBmpFixture f;
    f.headerSize = 124;
    f.bitsPerPixel = 32;
    f.compression = 3;
    f.masks = {0x0000FF00, 0x00FF0000, 0xFF000000};
    f.pixels = {0x00, 0x11, 0x22, 0x33};
    TBitmap bitmap;
    LoadBytes(bitmap, f.Bytes());
    EXPECT_EQ(bitmap.PixelFormat(), TBitmapPixelFormat::pxCustom);
    EXPECT_EQ(bitmap.Canvas().Pixel(0, 0), RGB(0x11, 0x22, 0x33));
    const std::vector<uint8_t> out = SaveBytes(bitmap);
    EXPECT_EQ(Get32(out, 14), 40u);
    EXPECT_EQ(Get32(out, 54), 0x0000FF00u);
    EXPECT_EQ(Get32(out, 10), 66u);
    EXPECT_EQ(Get32(out, 66), 0x33221100u);
}

TEST(BMPCodec, DeepImagesCarryAColourTableAlong) {
    TBmpFixture f;
    f.colorsUsed = 3;
    f.imageSize = 4;
    f.table = Greys(3);
    f.pixels = {1, 2, 3, 0};
    TBitmap bitmap;
    LoadBytes(bitmap, f.Bytes());
    EXPECT_EQ(PaletteEntryCount(bitmap.Palette()), 3);
    EXPECT_EQ(SaveBytes(bitmap), f.Bytes());
}

TEST(BMPCodec, PixelsBehindAGapAreFoundThroughTheOffset) {
    TBmpFixture f;
    f.pixelOffset = 54 + 10;
    f.pixels = {1, 2, 3, 0};
    TBitmap bitmap;
    LoadBytes(bitmap, f.Bytes());
    EXPECT_EQ(bitmap.Canvas().Pixel(0, 0), RGB(3, 2, 1));
    // An offset pointing before the end of the table or past the file is not used.
    f.pixelOffset = 0;
    std::vector<uint8_t> bytes = f.Bytes();
    bytes[10] = 20;
    LoadBytes(bitmap, bytes);
    EXPECT_EQ(bitmap.Canvas().Pixel(0, 0), RGB(3, 2, 1));
    bytes[10] = 0xFF;
    bytes[11] = 0xFF;
    LoadBytes(bitmap, bytes);
    EXPECT_EQ(bitmap.Canvas().Pixel(0, 0), RGB(3, 2, 1));
}

// RLE fixtures: 4x3 images, table of greys (index i is grey i), rows listed from the top.
struct TRLECase {
    const char* name;
    uint32_t compression;
    std::vector<uint8_t> data;
    std::vector<uint8_t> expected;  // indices, 4 per row, top row first
    bool endsEarly = false;         // the data runs out with pixels to come: the sink hears it once
};

class RLEExpansion : public testing::TestWithParam<TRLECase> {};

TEST_P(RLEExpansion, ExpandsClippedToRowAndImage) {
    const TRLECase& c = GetParam();
    TBmpFixture f;
    f.width = 4;
    f.height = 3;
    f.bitsPerPixel = c.compression == 1 ? 8 : 4;
    f.compression = c.compression;
    f.table = Greys(16);
    f.colorsUsed = 16;
    f.pixels = c.data;
    const std::vector<uint8_t> bytes = f.Bytes();
    test::TWarningRecorder warnings;
    TDecodeContext context;
    context.Warnings = &warnings;
    TBitmap bitmap;
    bitmap.SetDecodeContext(&context);
    LoadBytes(bitmap, bytes);
    EXPECT_EQ(warnings.Texts, c.endsEarly ? std::vector<std::string>{SBMPEndsEarly} : std::vector<std::string>{});
    EXPECT_EQ(bitmap.PixelFormat(), TBitmapPixelFormat::pxDevice);
    ASSERT_TRUE(bitmap.HasKeptFileBytes());
    // Written back: a fresh file header and the kept bytes.
    EXPECT_EQ(SaveBytes(bitmap), bytes);
    std::vector<uint8_t> indices;
    for (TColor color : Colors(bitmap)) indices.push_back(GetRValue(color));
    EXPECT_EQ(indices, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RLEExpansion,
    testing::Values(
        TRLECase{"Rle8RunsAndLineEnds", 1, {2, 5, 2, 6, 0, 0, 4, 7, 0, 0, 1, 8, 0, 1},
                 {8, 0, 0, 0, /**/ 7, 7, 7, 7, /**/ 5, 5, 6, 6}},
        // A run longer than the row is cut at the row's end, not carried into the next row.
        TRLECase{"Rle8RunPastTheRow", 1, {200, 9, 0, 0, 1, 3, 0, 1}, {0, 0, 0, 0, /**/ 3, 0, 0, 0, /**/ 9, 9, 9, 9}},
        // An absolute block (padded to a word) and a delta one row up.
        TRLECase{"Rle8AbsoluteAndDelta", 1, {0, 3, 1, 2, 3, 0, 0, 2, 0, 1, 1, 4, 0, 1},
                 {0, 0, 0, 0, /**/ 0, 0, 0, 4, /**/ 1, 2, 3, 0}},
        // Absolute block longer than the row, then a delta far outside the image.
        TRLECase{"Rle8AbsolutePastTheRowAndDeltaOutside", 1, {0, 6, 1, 2, 3, 4, 5, 6, 0, 2, 255, 255, 1, 9},
                 {0, 0, 0, 0, /**/ 0, 0, 0, 0, /**/ 1, 2, 3, 4}},
        // Data ending inside an escape, and data without an end-of-bitmap code.
        TRLECase{"Rle8CutShort", 1, {3, 1, 0, 0, 2, 2, 0}, {0, 0, 0, 0, /**/ 2, 2, 0, 0, /**/ 1, 1, 1, 0}, true},
        TRLECase{"Rle8AbsoluteCutShort", 1, {0, 200, 1, 2}, {0, 0, 0, 0, /**/ 0, 0, 0, 0, /**/ 1, 2, 0, 0}, true},
        // Without an end-of-bitmap code, but every pixel given: nothing is missing.
        TRLECase{"Rle8WholeWithoutEnd", 1, {4, 1, 0, 0, 4, 2, 0, 0, 4, 3},
                 {3, 3, 3, 3, /**/ 2, 2, 2, 2, /**/ 1, 1, 1, 1}},
        // RLE4 runs alternate the two nibbles; absolute blocks hold two pixels per byte.
        TRLECase{"Rle4RunsAndAbsolute", 2, {3, 0x12, 0, 0, 0, 4, 0x34, 0x56, 0, 0, 9, 0xAB, 0, 1},
                 {10, 11, 10, 11, /**/ 3, 4, 5, 6, /**/ 1, 2, 1, 0}},
        TRLECase{"Rle4OddAbsoluteAndDelta", 2, {0, 3, 0x78, 0x90, 0, 2, 0, 2, 1, 0xF0, 0, 1},
                 {0, 0, 0, 15, /**/ 0, 0, 0, 0, /**/ 7, 8, 9, 0}}),
    [](const testing::TestParamInfo<TRLECase>& info) { return std::string(info.param.name); });

TEST(BMPCodec, RLEWithTopDownRowsIsRefused) {
    TBmpFixture f;
    f.bitsPerPixel = 8;
    f.compression = 1;
    f.height = -1;
    f.table = Greys(2);
    f.colorsUsed = 2;
    f.pixels = {0, 1};
    ExpectLoadFails<EInvalidGraphic>(f.Bytes(), SInvalidBitmap);
}

TEST(BMPCodec, RLEFileConvertedToBMPKeepsItsBytes) {
    for (const char* name : {"bmp/g/pal8rle.bmp", "bmp/g/pal4rle.bmp"}) {
        const std::string path = test::TestDataPath(name);
        const std::vector<uint8_t> original = test::ReadFileBytes(path);
        TBitmap source;
        source.LoadFromFile(path);
        TBitmap dest;
        dest.Assign(&source);
        const std::vector<uint8_t> out = SaveBytes(dest);
        EXPECT_EQ(std::vector<uint8_t>(out.begin() + 14, out.end()),
                  std::vector<uint8_t>(original.begin() + 14, original.end()))
            << name;
        EXPECT_EQ(Get32(out, 2), out.size());
        EXPECT_EQ(Get32(out, 10), Get32(original, 10));
        // The pixels as decoded are what other formats get.
        EXPECT_EQ(dest.Canvas().Pixel(0, 0), source.Canvas().Pixel(0, 0));
    }
}

}  // namespace
}  // namespace varnel

/*
 * Builds small Windows and enhanced metafiles byte by byte, loads them, plays them onto a plain
 * surface and compares single pixels with what the records ask for. TWmf and TEmf collect records
 * through chained Rec calls, and Bytes wraps them in headers and an end record; Load and Play then
 * take the bytes to a picture. Further tests cover refused files, sizes, decode limits, and the
 * work limit and stop request, which are read from the player directly as well as through the
 * format reader. The last tests play shared sample files, first over two backgrounds to find
 * blended pixels and then against PNG images kept in the repository.
 */
#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "graphics/Bitmap.h"
#include "graphics/Metafile.h"
#include "graphics/MetafileFormat.h"
#include "graphics/MetafilePlayer.h"
#include "graphics/MetafileRecords.h"
#include "metafile/MetafileLimits.h"
#include "platform/Exceptions.h"
#include "platform/Stream.h"
#include "support/TestSupport.h"
#include "Surface.h"

namespace varnel {
namespace {

// ---- Metafiles built from bytes ----

using test::Put16;
using test::Put32;
using test::Surface;

// A colour as the two 16-bit words a Windows metafile record stores it in.
std::vector<int16_t> Color(TColor c) { return {static_cast<int16_t>(c & 0xFFFF), static_cast<int16_t>(c >> 16)}; }

// A placeable Windows metafile: records of 16-bit parameters (and raw bytes after them).
struct TWmf {
    // Left, top, right, bottom in record units. With Inch at 96 the default box measures 100 x 100
    // pixels, so on the usual 100 x 100 surface one unit is one pixel and probes can use record
    // coordinates directly.
    int16_t Box[4] = {0, 0, 100, 100};
    uint16_t Inch = 96;
    // Size of the object table declared in the header. Created objects take table slots from 0
    // upwards, and select records refer to them by that index.
    uint16_t Objects = 8;
    std::vector<uint8_t> Records;

    // Appends one record. The size field counts 16-bit words and includes its own two words and
    // the function word, hence the 3: a rectangle with four parameters is 7 words long. An odd
    // number of extra bytes is padded with a zero so the next record starts on a word boundary.
    // Returns the builder so that calls can be chained.
    TWmf& Rec(uint16_t function, std::vector<int16_t> params, const std::vector<uint8_t>& extra = {}) {
        std::vector<uint8_t> body;
        for (int16_t p : params) Put16(body, static_cast<uint16_t>(p));
        body.insert(body.end(), extra.begin(), extra.end());
        if (body.size() % 2) body.push_back(0);
        Put32(Records, static_cast<uint32_t>(3 + body.size() / 2));
        Put16(Records, function);
        Records.insert(Records.end(), body.begin(), body.end());
        return *this;
    }
    // Solid brush of a colour, then a null pen, both selected (objects 0 and 1).
    TWmf& Fill(TColor c) {
        // Brush parameters are style (0 is solid), the two colour words and the hatch. The selects
        // below use the fixed indices 0 and 1, so Fill works only as the first call that creates
        // objects in a file. The null pen (style 5) keeps outlines out of the probed colours.
        std::vector<int16_t> brush = {0};
        for (int16_t w : Color(c)) brush.push_back(w);
        brush.push_back(0);
        return Rec(0x02FC, brush).Rec(0x012D, {0}).Rec(0x02FA, {5, 0, 0, 0, 0}).Rec(0x012D, {1});
    }
    // Lays out the 22-byte placeable header, the 18-byte metafile header, the records and the end
    // record. The first record therefore starts at byte 40, an offset the loading test relies on
    // when it patches single fields.
    std::vector<uint8_t> Bytes() const {
        std::vector<uint8_t> b;
        Put32(b, 0x9AC6CDD7);
        Put16(b, 0);
        for (int16_t v : Box) Put16(b, static_cast<uint16_t>(v));
        Put16(b, Inch);
        Put32(b, 0);
        uint16_t checksum = 0;
        // The checksum is the XOR of the ten little-endian words before it. For the default box,
        // 0xCDD7 and 0x9AC6 give 0x5711, the two 100s cancel each other, and the 96 units per inch
        // make it 0x5771. It has to be computed after Box and Inch are written.
        for (size_t i = 0; i < 20; i += 2) checksum ^= static_cast<uint16_t>(b[i] | (b[i + 1] << 8));
        Put16(b, checksum);
        // File length in words without the placeable header: 9 for the metafile header, then the
        // records, then 3 for the end record.
        const uint32_t words = 9 + static_cast<uint32_t>(Records.size() / 2) + 3;
        for (uint32_t v : {1u, 9u, 0x300u}) Put16(b, v);
        Put32(b, words);
        Put16(b, Objects);
        // The largest-record field is a fixed 64 words and is not measured from Records.
        Put32(b, 64);
        Put16(b, 0);
        b.insert(b.end(), Records.begin(), Records.end());
        Put32(b, 3);
        Put16(b, 0);
        return b;
    }
};

// An enhanced metafile whose reference device has 1 pixel per millimetre and whose frame is
// 100 x 100 of those pixels: record coordinates 0 … 100 span the target rectangle.
struct TEmf {
    std::vector<uint8_t> Records;
    // Records added so far. Bytes adds 2 for the header and the end record, which do not go
    // through Rec.
    int Count = 0;

    // Unlike the Windows format, an enhanced record states its size in bytes, including the 8
    // bytes of type and size, and that size must be a multiple of 4; the body is padded with zeros
    // to keep to it.
    TEmf& Rec(uint32_t type, std::vector<int32_t> values, std::vector<uint8_t> extra = {}) {
        std::vector<uint8_t> body;
        for (int32_t v : values) Put32(body, static_cast<uint32_t>(v));
        body.insert(body.end(), extra.begin(), extra.end());
        while (body.size() % 4) body.push_back(0);
        Put32(Records, type);
        Put32(Records, static_cast<uint32_t>(8 + body.size()));
        Records.insert(Records.end(), body.begin(), body.end());
        ++Count;
        return *this;
    }
    TEmf& Fill(TColor c) {
        // Creates a solid brush under handle 1 and selects it; handle 0 belongs to the metafile
        // itself. The high bit in 0x80000008 marks a stock object, here the null pen, so no handle
        // is used for it.
        return Rec(39, {1, 0, static_cast<int32_t>(c), 0}).Rec(37, {1}).Rec(37, {static_cast<int32_t>(0x80000008)});
    }
    std::vector<uint8_t> Bytes() const {
        std::vector<uint8_t> b;
        // Twenty-two values make the 88-byte header. The frame is in 0.01 mm, so 10000 is 100 mm,
        // and the device of 100 pixels over 100 mm turns that into 100 pixels. The total size adds
        // the 20 bytes of the end record to the header and the records.
        const std::vector<int32_t> header = {1, 88, 0, 0, 99, 99, 0, 0, 10000, 10000, 0x464D4520, 0x10000,
                                             static_cast<int32_t>(88 + Records.size() + 20), Count + 2, 8, 0, 0, 0,
                                             100, 100, 100, 100};
        for (int32_t v : header) Put32(b, static_cast<uint32_t>(v));
        b.insert(b.end(), Records.begin(), Records.end());
        for (uint32_t v : {14u, 20u, 0u, 16u, 20u}) Put32(b, v);
        return b;
    }
};

// Loads from memory and lets exceptions through, so a test that expects a playable file fails if
// loading throws.
std::unique_ptr<TMetafile> Load(const std::vector<uint8_t>& bytes) {
    auto metafile = std::make_unique<TMetafile>();
    TMemoryStream stream(bytes);
    metafile->LoadFromStream(stream);
    return metafile;
}

// Turns the outcome into a string that one EXPECT_EQ can compare: the message of an
// EInvalidGraphic, or "loaded". Other exception types are not caught here and fail the test.
std::string LoadError(const std::vector<uint8_t>& bytes) {
    try {
        Load(bytes);
    } catch (const EInvalidGraphic& e) {
        return e.Message();
    }
    return "loaded";
}

// The metafile played into rect on a white surface of the given size.
std::unique_ptr<TBitmap> Play(TMetafile& metafile, int w, int h, const TRect& rect, TColor fill = clWhite) {
    // Goes through the canvas and StretchDraw, the same route as for other graphics, and hands the
    // surface to the caller for reading pixels. Another fill colour shows which pixels the picture
    // leaves alone.
    auto bitmap = Surface(w, h, fill);
    bitmap->Canvas().StretchDraw(rect, metafile);
    return bitmap;
}

// ---- Loading ----

TEST(MetafileLoad, RefusesWhatIsNotAPlayableMetafile) {
    // Both files are valid as built and are checked to load at the end of the test; without that,
    // a refusal below could come from the builder and not from the damage done to the copy.
    const std::vector<uint8_t> wmf = TWmf().Fill(clRed).Rec(0x041B, {50, 50, 0, 0}).Bytes();
    const std::vector<uint8_t> emf = TEmf().Fill(clRed).Rec(43, {0, 0, 50, 50}).Bytes();
    // Overwrites bytes in a copy, leaving the original for the next case. Offsets used on the
    // Windows file: 20 is the checksum, 22 the header type, 24 the header size in words, 40 the
    // first record's size. On the enhanced file: 0 is the first record's type, 36 the frame's
    // bottom edge, 92 the size of the first record after the header.
    const auto patched = [](std::vector<uint8_t> b, size_t at, std::vector<uint8_t> bytes) {
        std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<ptrdiff_t>(at));
        return b;
    };
    // These boxes are changed before Bytes runs, so their checksum is correct and the refusal has
    // to come from the box itself.
    TWmf flat;
    flat.Box[2] = 0;
    TWmf upsideDown;
    upsideDown.Box[1] = 100;
    upsideDown.Box[3] = 0;
    const std::pair<const char*, std::vector<uint8_t>> cases[] = {
        {"nothing", {}},
        {"a Windows metafile without the placeable header", std::vector<uint8_t>(wmf.begin() + 22, wmf.end())},
        {"placeable checksum wrong", patched(wmf, 20, {0, 0})},
        {"metafile header type 3", patched(wmf, 22, {3})},
        {"metafile header of 8 words", patched(wmf, 24, {8})},
        {"placeable header alone", std::vector<uint8_t>(wmf.begin(), wmf.begin() + 22)},
        {"record reaching past the end", patched(wmf, 40, {0xFF, 0x7F})},
        {"record shorter than its own header", patched(wmf, 40, {2, 0})},
        {"box without width", flat.Bytes()},
        {"box upside down", upsideDown.Bytes()},
        {"enhanced header cut short", std::vector<uint8_t>(emf.begin(), emf.begin() + 80)},
        {"enhanced record past the end", patched(emf, 92, {0xF0, 0xFF, 0, 0})},
        {"enhanced record size not a multiple of 4", patched(emf, 92, {13})},
        {"enhanced record size below 8", patched(emf, 92, {4})},
        {"first record not the header", patched(emf, 0, {2})},
        {"enhanced frame without height", patched(emf, 36, {0, 0})},
    };
    for (const auto& [what, bytes] : cases) EXPECT_EQ(LoadError(bytes), SInvalidMetafile) << what;
    EXPECT_EQ(LoadError(wmf), "loaded");
    EXPECT_EQ(LoadError(emf), "loaded");
    for (const char* file : {"metafile/libwmf-p0000001-nonplaceable.wmf", "metafile/libwmf-text-nonplaceable.wmf",
                             "metafile/not-a-metafile_libwmf-gd-Readme.wmf"})
        EXPECT_EQ(LoadError(test::ReadFileBytes(test::TestDataPath(file))), SInvalidMetafile) << file;
}

// Expected sizes are rounded to the nearest pixel. For the first file the box is 2792 x 2172 units
// at 1000 per inch: 2792 * 96 / 1000 = 268.03 gives 268, and 2172 * 96 / 1000 = 208.51 gives 209.
TEST(MetafileLoad, SizeComesFromTheHeaderAt96DotsPerInch) {
    // Placeable: bounding box over units per inch; enhanced: frame in 0.01 mm.
    const std::tuple<const char*, int, int> cases[] = {
        {"lo-sdk-beef.wmf", 268, 209},  // (-1329, -1110)-(1463, 1062) at 1000 per inch
        {"lo-sdk-fish.wmf", 288, 211},  // wholly negative box
        {"libwmf-ant.wmf", 211, 137},   // 1489 per inch
        {"libwmf-formula1.wmf", 222, 41},
        {"libwmf-fulltest.wmf", 1056, 816},  // 2540 per inch
        {"libwmf-Eg.wmf", 600, 300},         // twips
        {"libemf2svg-test-042.emf", 1122, 794},  // frame with negative top
        {"libemf2svg-test-092.emf", 284, 115},   // frame away from the origin
        {"libemf2svg-test-030.emf", 635, 762},   // empty bounds
    };
    for (const auto& [file, w, h] : cases) {
        TMetafile metafile;
        metafile.LoadFromFile(test::TestDataPath(std::string("metafile/") + file));
        EXPECT_EQ(metafile.Width(), w) << file;
        EXPECT_EQ(metafile.Height(), h) << file;
    }
    TWmf zeroInch;
    zeroInch.Inch = 0;
    zeroInch.Box[2] = 192;
    const std::vector<uint8_t> bytes = zeroInch.Bytes();
    const auto metafile = Load(bytes);
    EXPECT_EQ(metafile->Width(), 192);  // 0 units per inch count as 96
    EXPECT_EQ(metafile->Height(), 100);
    TMemoryStream out;
    metafile->SaveToStream(out);
    // Saving must give back the loaded bytes unchanged: the header keeps its 0 units per inch
    // although the size was worked out with 96.
    EXPECT_EQ(out.Bytes(), bytes);
}

// Exercises the bitmap as target: Assign has to throw an EConvertError whose message names both
// classes. If it returns normally, FAIL ends the test.
TEST(MetafileConvert, OnlyGifTakesAMetafile) {
    const auto metafile = Load(TWmf().Bytes());
    TBitmap bitmap;
    try {
        bitmap.Assign(metafile.get());
        FAIL() << "assigned";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "Cannot assign a TMetafile to a TBitmap");
    }
}

// ---- Playing ----

struct TProbe {
    int X, Y;
    TColor Expected;
};

struct TPlayCase {
    const char* What;
    std::vector<uint8_t> Bytes;
    std::vector<TProbe> Probes;  // on a 100 x 100 white surface, the picture filling it
};

// A 2 x 2 24-bit bitmap, bottom-up: bottom row blue, green; top row red, white.
std::vector<uint8_t> TwoByTwoDib() {
    // Rows in a DIB are padded to a multiple of 4 bytes: two 3-byte pixels take 6 bytes, so 2
    // zeros follow in each row. The bytes of a pixel run blue, green, red. The three sizes, the
    // two 16-bit fields and six zero values make up the 40-byte header.
    std::vector<uint8_t> dib;
    for (uint32_t v : {40u, 2u, 2u}) Put32(dib, v);
    Put16(dib, 1);
    Put16(dib, 24);
    for (int i = 0; i < 6; ++i) Put32(dib, 0);
    for (uint8_t v : {255, 0, 0, 0, 160, 0, 0, 0, /* row 2 */ 0, 0, 255, 255, 255, 255, 0, 0}) dib.push_back(v);
    return dib;
}

TEST(MetafilePlay, RecordsDrawWhereAndHowTheySay) {
    const TColor red = RGB(255, 0, 0), green = RGB(0, 160, 0), blue = RGB(0, 0, 255);
    const std::vector<uint8_t> dib = TwoByTwoDib();

    // Windows records list their parameters last to first: rectangle {50, 50, 10, 10} is bottom,
    // right, top, left, and a 32-bit raster operation comes as low word, then high word. Enhanced
    // records use left, top, right, bottom. Transforms hold floats as bit patterns: 0x3F800000 is
    // 1.0 and 0x42480000 is 50.0, so the transform case moves a rectangle from 0–50 to 50–100.
    const std::vector<TPlayCase> cases = {
        {"rectangle",
         TWmf().Fill(red).Rec(0x041B, {50, 50, 10, 10}).Bytes(),
         {{10, 10, red}, {48, 48, red}, {5, 5, clWhite}, {60, 30, clWhite}}},
        {"window and viewport: a box of 1000 units maps onto the target",
         [] {
             TWmf w;
             // The header box is enlarged along with the window extent, so 1000 units cover 100
             // pixels: the rectangle from 500 to 1000 fills pixels 50 to 100, with probe 75 inside
             // and 45 outside.
             w.Box[2] = w.Box[3] = 1000;
             return w.Fill(blue).Rec(0x0103, {8}).Rec(0x020C, {1000, 1000}).Rec(0x041B, {1000, 1000, 500, 500}).Bytes();
         }(),
         {{75, 75, blue}, {45, 45, clWhite}}},
        {"ellipse inside its box", TWmf().Fill(green).Rec(0x0418, {100, 100, 0, 0}).Bytes(),
         {{50, 50, green}, {2, 2, clWhite}, {97, 97, clWhite}, {50, 3, green}}},
        {"pie from 3 o'clock counterclockwise to 12 o'clock: the upper right quarter",
         TWmf().Fill(red).Rec(0x081A, {0, 50, 50, 100, 100, 100, 0, 0}).Bytes(),
         {{70, 30, red}, {30, 30, clWhite}, {30, 70, clWhite}, {70, 70, clWhite}}},
        {"polygon", TWmf().Fill(blue).Rec(0x0324, {3, 0, 0, 100, 0, 0, 100}).Bytes(),
         {{10, 10, blue}, {90, 90, clWhite}}},
        {"poly-polygon with alternate filling leaves the inner hole",
         TWmf().Fill(red).Rec(0x0538, {2, 4, 4, 0, 0, 100, 0, 100, 100, 0, 100, 25, 25, 75, 25, 75, 75, 25, 75}).Bytes(),
         {{10, 10, red}, {50, 50, clWhite}}},
        {"intersected clip rectangle", TWmf().Fill(red).Rec(0x0416, {100, 50, 0, 0}).Rec(0x041B, {100, 100, 0, 0}).Bytes(),
         {{25, 50, red}, {75, 50, clWhite}}},
        {"excluded clip rectangle", TWmf().Fill(red).Rec(0x0415, {100, 50, 0, 0}).Rec(0x041B, {100, 100, 0, 0}).Bytes(),
         {{25, 50, clWhite}, {75, 50, red}}},
        {"restore drops the clip of the saved state",
         TWmf().Fill(red).Rec(0x001E, {}).Rec(0x0416, {10, 10, 0, 0}).Rec(0x0127, {-1}).Rec(0x041B, {100, 100, 0, 0}).Bytes(),
         {{75, 75, red}}},
        {"stretched bitmap, top row first on the page",
         TWmf().Rec(0x0F43, {0x20, 0xCC, 0, 2, 2, 0, 0, 100, 100, 0, 0}, dib).Bytes(),
         {{25, 25, red}, {75, 25, clWhite}, {25, 75, blue}, {75, 75, green}}},
        {"DIB stretch blit without a bitmap paints the brush into its destination",
         TWmf().Fill(red).Rec(0x0B41, {0x21, 0xF0, 0, 0, 0, 0, 0, 50, 50, 50, 50}).Bytes(),
         {{75, 75, red}, {25, 25, clWhite}}},
        {"world transform moves the drawing",
         TEmf().Fill(blue).Rec(35, {0x3F800000, 0, 0, 0x3F800000, 0x42480000, 0x42480000}).Rec(43, {0, 0, 50, 50}).Bytes(),
         {{75, 75, blue}, {25, 25, clWhite}}},
        {"filled path", TEmf().Fill(green).Rec(59, {}).Rec(86, {0, 0, 0, 0, 3}, {0, 0, 0, 0, 100, 0, 0, 0, 0, 0, 100, 0})
                            .Rec(60, {}).Rec(62, {0, 0, 0, 0}).Bytes(),
         {{10, 10, green}, {90, 90, clWhite}}},
        {"clip path", TEmf().Rec(59, {}).Rec(3, {0, 0, 0, 0, 3, 0, 0, 100, 0, 100, 100}).Rec(60, {}).Rec(67, {5})
                          .Fill(red).Rec(43, {0, 0, 100, 100}).Bytes(),
         {{90, 10, red}, {10, 90, clWhite}}},
        // Qt's region builder refused (and leaked on) a polygon over 100,000 rows tall.
        {"clip path 400,000 rows tall: kept where it crosses the surface",
         TEmf().Rec(59, {}).Rec(3, {0, 0, 0, 0, 3, 0, -200000, 100, -200000, 100, 200000}).Rec(60, {}).Rec(67, {5})
             .Fill(red).Rec(43, {0, 0, 100, 100}).Bytes(),
         {{90, 50, red}, {10, 50, clWhite}}},
        // A clip path of 640 points spanning 35,000 rows kept Qt's region builder busy for 20 s.
        {"clip path reaching far past the surface: cut to it",
         TEmf().Rec(59, {}).Rec(3, {0, 0, 0, 0, 3, -50000, -50000, 150000, -50000, 50, 60}).Rec(60, {}).Rec(67, {5})
             .Fill(red).Rec(43, {0, 0, 100, 100}).Bytes(),
         {{50, 10, red}, {50, 90, clWhite}, {5, 50, clWhite}, {95, 50, clWhite}}},
        {"metric mapping: y grows upwards from the window origin",
         TEmf().Fill(red).Rec(17, {2}).Rec(10, {0, 1000}).Rec(43, {0, 500, 1000, 0}).Bytes(),
         {{50, 75, red}, {50, 25, clWhite}}},
        {"a clip region whose rectangles are not all there is ignored",
         TEmf().Fill(red).Rec(75, {48, 5, 32, 1, 1000, 16, 0, 0, 50, 100, 0, 0, 50, 100}).Rec(43, {0, 0, 100, 100}).Bytes(),
         {{25, 50, red}, {75, 50, red}}},
        {"clip region of a rectangle wider than any int",
         TEmf().Fill(red).Rec(75, {48, 5, 32, 1, 1, 16, 0, 0, 50, 100, INT32_MIN, 0, INT32_MAX, 100}).Rec(43, {0, 0, 100, 100}).Bytes(),
         {{25, 50, red}, {75, 50, red}}},
        {"clip region selected in device units",
         TEmf().Fill(red).Rec(75, {48, 5, 32, 1, 1, 16, 0, 0, 50, 100, 0, 0, 50, 100}).Rec(43, {0, 0, 100, 100}).Bytes(),
         {{25, 50, red}, {75, 50, clWhite}}},
    };
    for (const TPlayCase& c : cases) {
        // Each case gets its own metafile and a fresh surface, so clips, modes and pixels cannot
        // carry over from one case to the next.
        const auto metafile = Load(c.Bytes);
        auto bitmap = Play(*metafile, 100, 100, TRect{0, 0, 100, 100});
        for (const TProbe& p : c.Probes)
            EXPECT_EQ(bitmap->Canvas().Pixel(p.X, p.Y), p.Expected) << c.What << " at " << p.X << "," << p.Y;
    }
}

// On a surface over 33,333 rows tall, a path within a surface's size of it could still be too
// tall for Qt's region builder, which then leaked and gave an empty clip.
TEST(MetafilePlay, AClipPathAsTallAsATallSurfaceClipsIt) {
    const TColor red = RGB(255, 0, 0);
    // The clip is the triangle above the diagonal of the 100 x 100 picture. Stretched to 10 x
    // 120000, a unit is 0.1 pixel wide and 1200 rows tall.
    const auto metafile = Load(TEmf().Rec(59, {}).Rec(3, {0, 0, 0, 0, 3, 0, 0, 100, 0, 100, 100}).Rec(60, {})
                                   .Rec(67, {5}).Fill(red).Rec(43, {0, 0, 100, 100}).Bytes());
    auto bitmap = Play(*metafile, 10, 120000, TRect{0, 0, 10, 120000});
    // Column 9 is about unit 95 and row 1000 is below unit 1, so this point is inside the
    // triangle. Column 0 is about unit 5 and row 110000 about unit 92, so the next one is outside
    // and stays white.
    EXPECT_EQ(bitmap->Canvas().Pixel(9, 1000), red);
    EXPECT_EQ(bitmap->Canvas().Pixel(0, 110000), clWhite);
}

// Set pixel in both kinds, the mix modes of pens and brushes, and the raster operations of
// pattern blits: each comes out as its name says on a white surface.
TEST(MetafilePlay, PixelsMixModesAndRasterOperationsDoWhatTheirNamesSay) {
    const TColor red = RGB(255, 0, 0), blue = RGB(0, 0, 255), cyan = RGB(0, 255, 255);
    // Sets the mix mode after the brush is selected and before the rectangle is drawn, since it
    // applies only to the drawing that follows.
    const auto mixed = [&](int16_t rop2) {
        return TWmf().Fill(red).Rec(0x0104, {rop2}).Rec(0x041B, {50, 50, 0, 0}).Bytes();
    };
    const auto patBlt = [&](uint32_t rop) {
        // The raster operation is stored as two words, low first: 0x00F00021 becomes 0x0021,
        // 0x00F0. The remaining parameters are height, width, y and x.
        const int16_t low = static_cast<int16_t>(rop & 0xFFFF), high = static_cast<int16_t>(rop >> 16);
        return TWmf().Fill(red).Rec(0x061D, {low, high, 50, 50, 0, 0}).Bytes();
    };
    // Expected colours follow from the bits: red XOR white is (255 ^ 255, 0 ^ 255, 0 ^ 255), which
    // is cyan, and inverted white is black. The Windows set-pixel record stores y before x, so its
    // 40, 30 is probed at (30, 40); the neighbouring probes show that a single pixel changed.
    const std::vector<TPlayCase> cases = {
        {"Windows set pixel", TWmf().Rec(0x041F, {Color(red)[0], Color(red)[1], 40, 30}).Bytes(),
         {{30, 40, red}, {31, 40, clWhite}, {30, 41, clWhite}}},
        {"enhanced set pixel", TEmf().Rec(15, {60, 70, static_cast<int32_t>(blue)}).Bytes(),
         {{60, 70, blue}, {59, 70, clWhite}, {60, 69, clWhite}}},
        {"black mix", mixed(1), {{25, 25, clBlack}, {75, 75, clWhite}}},
        {"not mix inverts the destination", mixed(6), {{25, 25, clBlack}, {75, 75, clWhite}}},
        {"xor mix", mixed(7), {{25, 25, cyan}, {75, 75, clWhite}}},
        {"no-op mix", mixed(11), {{25, 25, clWhite}}},
        {"enhanced xor mix", TEmf().Fill(red).Rec(20, {7}).Rec(43, {0, 0, 50, 50}).Bytes(), {{25, 25, cyan}}},
        {"pattern copy", patBlt(0x00F00021), {{25, 25, red}, {75, 75, clWhite}}},
        {"pattern invert", patBlt(0x005A0049), {{25, 25, cyan}}},
        {"destination invert", patBlt(0x00550009), {{25, 25, clBlack}}},
        {"whiteness over black",
         TWmf().Fill(clBlack).Rec(0x041B, {100, 100, 0, 0}).Rec(0x061D, {0x0062, 0x00FF, 50, 50, 0, 0}).Bytes(),
         {{25, 25, clWhite}, {75, 75, clBlack}}},
    };
    for (const TPlayCase& c : cases) {
        const auto metafile = Load(c.Bytes);
        auto bitmap = Play(*metafile, 100, 100, TRect{0, 0, 100, 100});
        for (const TProbe& p : c.Probes)
            EXPECT_EQ(bitmap->Canvas().Pixel(p.X, p.Y), p.Expected) << c.What << " at " << p.X << "," << p.Y;
    }
}

// The colours a picture leaves on a white surface, with their pixel counts.
std::map<TColor, int> Colors(TBitmap& bitmap) {
    std::map<TColor, int> colors;
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x) ++colors[bitmap.Canvas().Pixel(x, y)];
    return colors;
}

TEST(MetafilePlay, HatchGapsTakeTheBackgroundColourOnlyInOpaqueMode) {
    const TColor red = RGB(255, 0, 0), blue = RGB(0, 0, 255);
    for (const int mode : {1, 2}) {  // transparent, opaque
        TWmf wmf;
        wmf.Rec(0x0102, {static_cast<int16_t>(mode)}).Rec(0x0201, Color(blue));
        // A hatched brush (style 2) in red: the low colour word 0xFF holds the red byte. The null
        // pen again keeps the outline from adding pixels to the count.
        wmf.Rec(0x02FC, {2, 0xFF, 0, 5}).Rec(0x012D, {0}).Rec(0x02FA, {5, 0, 0, 0, 0}).Rec(0x012D, {1});
        wmf.Rec(0x041B, {100, 100, 0, 0});
        const auto metafile = Load(wmf.Bytes());
        auto bitmap = Play(*metafile, 100, 100, TRect{0, 0, 100, 100});
        std::map<TColor, int> colors = Colors(*bitmap);
        const TColor gaps = mode == 1 ? clWhite : blue;
        // Has to come before the lookups below: operator[] on the map inserts a missing colour
        // with a count of 0, which would change the size.
        EXPECT_EQ(colors.size(), 2u) << mode;
        EXPECT_GT(colors[red], 500) << mode;
        EXPECT_GT(colors[gaps], colors[red]) << mode;
    }
}

TEST(MetafilePlay, TextComesOutInItsColourWithoutInBetweenShades) {
    // UTF-16 text: "Wide" in green, 30 units high, at (10, 10) with the top alignment.
    std::vector<uint8_t> text;
    for (char16_t ch : std::u16string(u"Wide")) Put16(text, ch);
    std::vector<uint8_t> face;
    for (char ch : std::string("Arial")) Put16(face, static_cast<uint8_t>(ch));
    // The face name field is 32 UTF-16 units, so it is filled with zeros to 64 bytes whatever the
    // length of the name.
    face.resize(64, 0);
    TEmf emf;
    // The negative height asks for a character height of 30 without internal leading. Background
    // mode 1 is transparent, so the area around the letters stays white and is not counted as ink.
    emf.Rec(82, {1, -30, 0, 0, 0, 400, 0, 0}, face).Rec(37, {1}).Rec(24, {static_cast<int32_t>(RGB(0, 128, 0))}).Rec(18, {1});
    // The string offset 76 is counted from the start of the record: 8 bytes of type and size plus
    // 17 values of 4 bytes. Adding or removing a value here means changing it too.
    emf.Rec(84, {0, 0, 0, 0, 1, 0x3F800000, 0x3F800000, 10, 10, 4, 76, 0, 0, 0, 0, 0, 0}, text);
    const auto metafile = Load(emf.Bytes());
    auto bitmap = Play(*metafile, 100, 100, TRect{0, 0, 100, 100});
    int inked = 0, outside = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) {
            const TColor c = bitmap->Canvas().Pixel(x, y);
            if (c == clWhite) continue;
            // An antialiased edge would give a shade between green and white and stop the test at
            // its first pixel.
            ASSERT_EQ(c, RGB(0, 128, 0)) << x << "," << y;
            ++inked;
            if (x < 10 || y < 10 || y > 50) ++outside;
        }
    // Without a minimum of inked pixels the test would also pass when no text is drawn, as the
    // count outside would then be 0.
    EXPECT_GT(inked, 40);
    EXPECT_EQ(outside, 0);
}

// A bitmap record beyond the metafile's decode context's limits is left out; one at them is
// drawn.
TEST(MetafilePlay, BitmapsBeyondTheDecodeContextsLimitsAreLeftOut) {
    const auto metafile = Load(TWmf().Rec(0x0F43, {0x20, 0xCC, 0, 2, 2, 0, 0, 100, 100, 0, 0}, TwoByTwoDib()).Bytes());
    struct TCase {
        // A pointer to member, so one table can vary either limit while the other limits keep
        // their defaults.
        int64_t TDecodeLimits::*Limit;
        int64_t Value;
        bool Drawn;
    };
    // 4 pixels, 16 bytes as the player keeps them.
    for (const TCase& c : {TCase{&TDecodeLimits::MaxPixels, 3, false}, TCase{&TDecodeLimits::MaxPixels, 4, true},
                           TCase{&TDecodeLimits::MaxBytes, 15, false}, TCase{&TDecodeLimits::MaxBytes, 16, true}}) {
        // A new context for each case, so a limit set in one does not remain for the next. It
        // lives for one pass while the metafile outlives it, so every pass hands in its own before
        // playing.
        TDecodeContext context;
        context.Limits.*c.Limit = c.Value;
        metafile->SetDecodeContext(&context);
        const auto bitmap = Play(*metafile, 100, 100, TRect{0, 0, 100, 100});
        // This pixel lies in the bitmap's upper left quarter, which is red when the bitmap is
        // drawn.
        EXPECT_EQ(bitmap->Canvas().Pixel(25, 25), c.Drawn ? RGB(255, 0, 0) : clWhite) << c.Value;
    }
}

TEST(MetafilePlay, BrokenCountsInsideRecordsDrawNothing) {
    const TColor red = RGB(255, 0, 0);
    // The record sizes here are consistent, so loading accepts these files, and the wrong counts
    // and offsets are met only while playing. The first case, for example, claims 30000 points and
    // holds 3.
    const std::pair<const char*, std::vector<uint8_t>> cases[] = {
        {"polygon claiming more points than it holds", TWmf().Fill(red).Rec(0x0324, {30000, 0, 0, 100, 0, 0, 100}).Bytes()},
        {"poly-polygon counts past the points", TWmf().Fill(red).Rec(0x0538, {2, 3, 900, 0, 0, 100, 0, 0, 100}).Bytes()},
        {"text longer than its record", TWmf().Rec(0x0521, {2000, 0x4141, 0, 0})
                                            .Bytes()},
        {"bitmap header cut short", TWmf().Rec(0x0F43, {0x20, 0xCC, 0, 2, 2, 0, 0, 100, 100, 0, 0}, {40, 0, 0}).Bytes()},
        {"bitmap rows missing", [] {
             std::vector<uint8_t> dib;
             // The header promises 2000 rows of 6000 bytes, 12,000,000 bytes in all, and the
             // record ends right after the header.
             for (uint32_t v : {40u, 2000u, 2000u}) Put32(dib, v);
             Put16(dib, 1);
             Put16(dib, 24);
             for (int i = 0; i < 6; ++i) Put32(dib, 0);
             return TWmf().Rec(0x0F43, {0x20, 0xCC, 0, 2, 2, 0, 0, 100, 100, 0, 0}, dib).Bytes();
         }()},
        {"select of an object never made", TWmf().Rec(0x012D, {7}).Rec(0x012D, {300}).Rec(0x01F0, {9}).Bytes()},
        {"poly-Bezier-to with less than one curve", TEmf().Fill(red).Rec(5, {0, 0, 0, 0, 2, 10, 10, 20, 20}).Bytes()},
        {"enhanced polyline count in the billions", TEmf().Fill(red).Rec(4, {0, 0, 0, 0, 0x7FFFFFFF, 0, 0, 100, 100}).Bytes()},
        {"enhanced text with its string outside the record",
         TEmf().Rec(84, {0, 0, 0, 0, 1, 0, 0, 10, 10, 50, 0x7FFFFF00, 0, 0, 0, 0, 0, 0}).Bytes()},
        {"enhanced bitmap offsets outside the record",
         TEmf().Rec(81, {0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 80, 40, 0x7FFFFFF0, 16, 0, 0xCC0020, 100, 100}).Bytes()},

        {"transform of infinities", TEmf().Fill(red).Rec(35, {0x7F800000, 0, 0, 0x7F800000, 0, 0}).Bytes()},
    };
    for (const auto& [what, bytes] : cases) {
        const auto metafile = Load(bytes);
        auto bitmap = Play(*metafile, 20, 20, TRect{0, 0, 20, 20});
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x) ASSERT_EQ(bitmap->Canvas().Pixel(x, y), clWhite) << what << " at " << x << "," << y;
    }
}

// ---- Drawing work and the stop request ----

// The player's outcome over a white 100 × 100 surface, and whether any pixel was drawn.
std::pair<TMetafilePlayOutcome, bool> PlayDirectly(const std::vector<uint8_t>& bytes, const TDecodeContext& context) {
    // Calls the player without TMetafile and the canvas, because the test needs the result and the
    // work count that the player returns.
    const TMetafileData data = ParseMetafile(bytes);
    // White with a zero top byte. The comparison below covers the whole 32-bit value, so a change
    // in the top byte alone would count as drawing too.
    std::vector<uint32_t> pixels(100 * 100, 0xFFFFFF);
    const TMetafilePlayOutcome outcome =
        VarnelMetafilePlayer()->Play(data, pixels, 100, 100, TRect{0, 0, 100, 100}, context);
    return {outcome, std::any_of(pixels.begin(), pixels.end(), [](uint32_t p) { return p != 0xFFFFFF; })};
}

// A thousand rectangles over the whole picture: the work of the whole play is counted as it
// goes; past the limit the play ends within one record of it, and reading the file fails with
// the message, so no partial picture comes out. A stop request ends the play before its next
// record.
TEST(MetafilePlay, DrawingWorkAndTheStopRequestEndThePlayBetweenRecords) {
    TWmf many;
    many.Fill(RGB(255, 0, 0));
    for (int i = 0; i < 1000; ++i) many.Rec(0x041B, {100, 100, 0, 0});
    const std::vector<uint8_t> bytes = many.Bytes();
    // Measured with the default limits, then used as the yardstick for the cases below, so they
    // need no fixed numbers that would have to follow changes in how work is counted.
    const int64_t wholePlay = PlayDirectly(bytes, TDecodeContext()).first.Work;
    // Each rectangle touches the whole picture, and a little more is counted for its points.
    ASSERT_GT(wholePlay, 1000 * 100 * 100);
    // Allows a one-pixel border around each 100 x 100 rectangle, hence 102 * 102 = 10,404 pixels,
    // plus the record's own cost and that of 16 path points.
    ASSERT_LT(wholePlay, 1000 * 102 * 102 + 1000 * (kRecordWork + 16 * kPathPointWork));
    // The average work per rectangle, rounded up: the most by which a play may overshoot its
    // limit, since the limit ends it between records.
    const int64_t oneRecord = wholePlay / 1000 + 1;

    struct TCase {
        const char* What;
        int64_t Limit;
        bool Stop;
        TMetafilePlayResult Result;
        const char* Error;
    };
    // A limit equal to the whole work must still let the play finish, so reaching the limit is
    // allowed and only exceeding it ends the play. A twentieth of it stops after roughly 50 of the
    // 1000 rectangles.
    const TCase cases[] = {
        {"within the limit", wholePlay, false, TMetafilePlayResult::Drawn, nullptr},
        {"past the limit", wholePlay / 20, false, TMetafilePlayResult::TooMuchWork, STooMuchDrawingWork},
        {"stopped", wholePlay, true, TMetafilePlayResult::Stopped, SDecodeStopped},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TDecodeContext context;
        context.Limits.MaxDrawingWork = c.Limit;
        // The context holds only the address of this flag, so the flag has to live until both the
        // direct play and the read below are done.
        const std::atomic<bool> stop{c.Stop};
        context.Stop = &stop;
        const auto [outcome, drawn] = PlayDirectly(bytes, context);
        EXPECT_EQ(outcome.Result, c.Result);
        // A play that runs out of work has already drawn on the surface when called directly; only
        // the stopped one, whose flag is set from the start, leaves it untouched.
        EXPECT_EQ(drawn, !c.Stop);
        if (c.Result == TMetafilePlayResult::TooMuchWork) {
            EXPECT_GT(outcome.Work, c.Limit);
            EXPECT_LE(outcome.Work, c.Limit + oneRecord);
        }
        if (c.Stop) {
            EXPECT_EQ(outcome.Work, 0);
        }

        TMemoryStream stream(bytes);
        std::string error = "read";
        try {
            // The same context through the format reader, where both early ends must surface as an
            // exception with their own message. The try block covers Read and Frames together, so
            // either may throw.
            MetafileFormat().Read(stream, context).Frames(context);
        } catch (const Exception& e) {
            error = e.Message();
        }
        EXPECT_EQ(error, c.Error != nullptr ? c.Error : "read");
    }
}

// ---- The shared metafiles ----

std::vector<std::filesystem::path> PlayableMetafiles() {
    std::vector<std::filesystem::path> files;
    // The shared folder also holds files that are there to be refused; they are sorted out by
    // trying to load each one.
    for (const auto& f : test::TestDataFiles("metafile"))
        if (LoadError(test::ReadFileBytes(f)) == "loaded") files.push_back(f);
    return files;
}

TEST(MetafileShared, EveryFileDrawsAndLeavesTheUncoveredBackgroundExact) {
    const std::vector<std::filesystem::path> files = PlayableMetafiles();
    // The count is fixed because a file that stopped loading would otherwise just drop out of the
    // list unnoticed. Adding a playable file to the folder means raising it.
    EXPECT_EQ(files.size(), 16u);
    for (const auto& file : files) {
        TMetafile metafile;
        metafile.LoadFromFile(file.string());
        // Capped at 400 pixels a side to bound the pixel-by-pixel comparison; a larger picture is
        // scaled down into that size, each side on its own.
        const int w = std::min(metafile.Width(), 400), h = std::min(metafile.Height(), 400);
        auto white = Play(metafile, w, h, TRect{0, 0, w, h}, clWhite);
        auto black = Play(metafile, w, h, TRect{0, 0, w, h}, clBlack);
        int covered = 0, mixed = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const TColor a = white->Canvas().Pixel(x, y), b = black->Canvas().Pixel(x, y);
                // A pixel equal on both backgrounds was painted over completely; one still white
                // on white and black on black was not touched. Anything else let the background
                // show through: half-transparent black, for instance, gives grey on white but
                // black on black, and counts as mixed.
                if (a == b) ++covered;
                else if (a != clWhite || b != clBlack) ++mixed;
            }
        EXPECT_EQ(mixed, 0) << file.filename();
        // Every file draws something, except the one whose records only select stock objects.
        if (file.filename() != "libemf2svg-test-030.emf") {
            EXPECT_GT(covered, w * h / 100) << file.filename();
        }
    }
}

// Rendered results kept as images: a change to the player that moves, recolours or loses
// drawing shows up as pixels that differ. Text may shift by a pixel between font versions,
// so a small share of differing pixels is allowed. VARNEL_UPDATE_RENDERINGS=1 rewrites them.
TEST(MetafileShared, RenderingsMatchTheKeptImages) {
    const std::tuple<const char*, int, int> cases[] = {
        {"lo-sdk-fish.wmf", 288, 211},
        {"libwmf-fulltest.wmf", 352, 272},
        {"libwmf-formula1.wmf", 222, 41},
        {"libemf2svg-test-066.emf", 365, 273},
        {"libemf2svg-test-120.emf", 241, 120},
        {"libemf2svg-EA-test-file-013.emf", 318, 276},
    };
    const std::filesystem::path folder = test::RepositoryPath("tests/graphics/data");
    // Only the variable's presence counts, so any value, even 0, switches to rewriting.
    const bool update = std::getenv("VARNEL_UPDATE_RENDERINGS") != nullptr;
    for (const auto& [file, w, h] : cases) {
        TMetafile metafile;
        metafile.LoadFromFile(test::TestDataPath(std::string("metafile/") + file));
        auto bitmap = Play(metafile, w, h, TRect{0, 0, w, h});
        QImage actual(w, h, QImage::Format_RGB32);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const TColor c = bitmap->Canvas().Pixel(x, y);
                // TColor keeps red in its lowest byte and QRgb keeps blue there, so the channels
                // are taken apart and packed again.
                actual.setPixel(x, y, qRgb(GetRValue(c), GetGValue(c), GetBValue(c)));
            }
        const std::filesystem::path kept = folder / (std::string(file) + ".png");
        if (update) {
            std::filesystem::create_directories(folder);
            ASSERT_TRUE(actual.save(QString::fromStdString(kept.string())));
            // When rewriting, the comparison is skipped, so such a run says nothing about whether
            // the drawing changed.
            continue;
        }
        // A missing or unreadable image gives an empty QImage, which the size check below reports;
        // being an ASSERT, it also ends the remaining cases. The conversion gives both images the
        // same format, so their pixel values can be compared directly.
        const QImage expected = QImage(QString::fromStdString(kept.string())).convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(expected.size(), actual.size()) << kept;
        int differing = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) differing += expected.pixel(x, y) != actual.pixel(x, y);
        // One percent may differ: for the 288 x 211 picture that is 607 of 60,768 pixels.
        EXPECT_LE(differing, w * h / 100) << file;
        if (differing > w * h / 100) {
            // Written to the temporary folder and not beside the kept images, so a failing run
            // leaves the repository unchanged and the two can be compared by eye.
            const std::filesystem::path failed = std::filesystem::temp_directory_path() / (std::string(file) + ".actual.png");
            actual.save(QString::fromStdString(failed.string()));
            ADD_FAILURE() << "rendering written to " << failed;
        }
    }
}

}  // namespace
}  // namespace varnel

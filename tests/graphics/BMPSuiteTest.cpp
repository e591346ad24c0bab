// Every file of the BMP Suite: good and questionable files load (or fail with a clear message
// where their layout is not stored), their pixels match an independent decoding, and written
// back as BMP they keep them; bad files fail cleanly or load as the reading rules say.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "graphics/BMPTestSupport.h"
#include "support/TestSupport.h"
#include "graphics/Bitmap.h"
#include "platform/Exceptions.h"

namespace varnel {
namespace {

struct TReference {
    const char* file;
    int32_t width;
    int32_t height;
    uint64_t checksum;
    const char* source;
};

const TReference kReferences[] = {
#include "BMPSuiteReference.inc"
};

// How each file must come out: nullptr for a load, else the message of the failure.
struct TOutcome {
    const char* file;
    const char* message;
};

const TOutcome kOutcomes[] = {
    {"g/pal1.bmp", nullptr},
    {"g/pal1bg.bmp", nullptr},
    {"g/pal1wb.bmp", nullptr},
    {"g/pal4.bmp", nullptr},
    {"g/pal4gs.bmp", nullptr},
    {"g/pal4rle.bmp", nullptr},
    {"g/pal8-0.bmp", nullptr},
    {"g/pal8.bmp", nullptr},
    {"g/pal8gs.bmp", nullptr},
    {"g/pal8nonsquare.bmp", nullptr},
    {"g/pal8os2.bmp", nullptr},
    {"g/pal8rle.bmp", nullptr},
    {"g/pal8topdown.bmp", nullptr},
    {"g/pal8v4.bmp", nullptr},
    {"g/pal8v5.bmp", nullptr},
    {"g/pal8w124.bmp", nullptr},
    {"g/pal8w125.bmp", nullptr},
    {"g/pal8w126.bmp", nullptr},
    {"g/rgb16-565.bmp", nullptr},
    {"g/rgb16-565pal.bmp", nullptr},
    {"g/rgb16.bmp", nullptr},
    {"g/rgb16bfdef.bmp", nullptr},
    {"g/rgb24.bmp", nullptr},
    {"g/rgb24pal.bmp", nullptr},
    {"g/rgb32.bmp", nullptr},
    {"g/rgb32bf.bmp", nullptr},
    {"g/rgb32bfdef.bmp", nullptr},
    // Compression 3 means bit fields, which 1-bit images cannot have (OS/2 Huffman coding).
    {"q/pal1huffmsb.bmp", SInvalidBitmap},
    {"q/pal1p1.bmp", nullptr},
    {"q/pal2.bmp", nullptr},
    {"q/pal2color.bmp", nullptr},
    {"q/pal4rlecut.bmp", nullptr},
    {"q/pal4rletrns.bmp", nullptr},
    {"q/pal8offs.bmp", nullptr},
    {"q/pal8os2-hs.bmp", nullptr},
    {"q/pal8os2-sz.bmp", nullptr},
    // A core header implies a full table; this short one leaves too few bytes for the pixels.
    {"q/pal8os2sp.bmp", SInvalidBitmap},
    {"q/pal8os2v2-16.bmp", nullptr},
    {"q/pal8os2v2-40sz.bmp", nullptr},
    {"q/pal8os2v2-sz.bmp", nullptr},
    {"q/pal8os2v2.bmp", nullptr},
    {"q/pal8oversizepal.bmp", nullptr},
    {"q/pal8rlecut.bmp", nullptr},
    {"q/pal8rletrns.bmp", nullptr},
    {"q/rgb16-231.bmp", nullptr},
    {"q/rgb16-3103.bmp", nullptr},
    {"q/rgb16faketrns.bmp", nullptr},
    // Embedded JPEG and PNG data, OS/2 RLE24, alpha bit fields (compression 6), 64 bits.
    {"q/rgb24jpeg.bmp", SInvalidBitmap},
    {"q/rgb24largepal.bmp", nullptr},
    {"q/rgb24lprof.bmp", nullptr},
    {"q/rgb24png.bmp", SInvalidBitmap},
    {"q/rgb24prof.bmp", nullptr},
    {"q/rgb24prof2.bmp", nullptr},
    {"q/rgb24rle24.bmp", SInvalidBitmap},
    {"q/rgb32-111110.bmp", nullptr},
    {"q/rgb32-7187.bmp", nullptr},
    {"q/rgb32-xbgr.bmp", nullptr},
    {"q/rgb32fakealpha.bmp", nullptr},
    {"q/rgb32h52.bmp", nullptr},
    {"q/rgba16-1924.bmp", nullptr},
    {"q/rgba16-4444.bmp", nullptr},
    {"q/rgba16-5551.bmp", nullptr},
    {"q/rgba32-1.bmp", nullptr},
    {"q/rgba32-1010102.bmp", nullptr},
    {"q/rgba32-2.bmp", nullptr},
    {"q/rgba32-61754.bmp", nullptr},
    {"q/rgba32-81284.bmp", nullptr},
    {"q/rgba32abf.bmp", SInvalidBitmap},
    {"q/rgba32h56.bmp", nullptr},
    {"q/rgba64.bmp", SInvalidBitmap},
    {"b/badbitcount.bmp", SInvalidBitmap},
    // The image size and file size fields are not used; the pixels are all there.
    {"b/badbitssize.bmp", nullptr},
    {"b/badfilesize.bmp", nullptr},
    // Odd resolutions are only carried along.
    {"b/baddens1.bmp", nullptr},
    {"b/baddens2.bmp", nullptr},
    // A Windows header of any size of 16 bytes or more is read as far as it is known.
    {"b/badheadersize.bmp", nullptr},
    {"b/badpalettesize.bmp", SReadError},
    {"b/badplanes.bmp", SInvalidBitmap},
    // Runs and deltas that leave the row or the image are clipped to it.
    {"b/badrle.bmp", nullptr},
    {"b/badrle4.bmp", nullptr},
    {"b/badrle4bis.bmp", nullptr},
    {"b/badrle4ter.bmp", nullptr},
    {"b/badrlebis.bmp", nullptr},
    {"b/badrleter.bmp", nullptr},
    {"b/badwidth.bmp", SInvalidBitmap},
    // Indices past the colour table read as black.
    {"b/pal8badindex.bmp", nullptr},
    {"b/reallybig.bmp", SOutOfResources},
    {"b/rgb16-880.bmp", nullptr},
    {"b/rletopdown.bmp", SInvalidBitmap},
    {"b/shortfile.bmp", SInvalidBitmap},
    // An OS/2 bitmap array ("BA"), not a BMP file.
    {"x/ba-bm.bmp", SInvalidBitmap},
};

// The same checksum as the reference table's: FNV-1a over R, G, B of each pixel from the top.
uint64_t Checksum(const std::vector<TColor>& colors) {
    uint64_t h = 0xCBF29CE484222325ULL;
    for (TColor c : colors)
        for (uint8_t b : {GetRValue(c), GetGValue(c), GetBValue(c)}) {
            h ^= b;
            h *= 0x100000001B3ULL;
        }
    return h;
}

class BMPSuite : public testing::TestWithParam<TOutcome> {};

TEST_P(BMPSuite, LoadsAsExpectedAndKeepsItsPixelsWrittenBack) {
    const TOutcome& outcome = GetParam();
    const std::string path = test::TestDataPath(std::string("bmp/") + outcome.file);
    TBitmap bitmap;
    if (outcome.message != nullptr) {
        try {
            bitmap.LoadFromFile(path);
            ADD_FAILURE() << "loaded; expected " << outcome.message;
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), outcome.message);
        }
        return;
    }
    ASSERT_NO_THROW(bitmap.LoadFromFile(path));
    const TBitmapPixelFormat format = bitmap.PixelFormat();
    const std::vector<TColor> pixels = test::Colors(bitmap);

    for (const TReference& r : kReferences) {
        if (outcome.file != std::string(r.file)) continue;
        EXPECT_EQ(bitmap.Width(), r.width);
        EXPECT_EQ(bitmap.Height(), r.height);
        EXPECT_EQ(Checksum(pixels), r.checksum) << "against " << r.source;
    }

    // Converted to BMP (as the converter does: assign, save, load again): the same pixels.
    TBitmap dest;
    dest.Assign(&bitmap);
    test::TempDir dir;
    dest.SaveToFile(dir.File("out.bmp"));
    TBitmap again;
    again.LoadFromFile(dir.File("out.bmp"));
    EXPECT_EQ(again.Width(), bitmap.Width());
    EXPECT_EQ(again.Height(), bitmap.Height());
    EXPECT_EQ(again.PixelFormat(), format);
    EXPECT_TRUE(test::Colors(again) == pixels);
}

INSTANTIATE_TEST_SUITE_P(Files, BMPSuite, testing::ValuesIn(kOutcomes), [](const testing::TestParamInfo<TOutcome>& info) {
    std::string name = info.param.file;
    for (char& c : name)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
});

TEST(BMPSuiteFiles, EveryFileHasAnOutcome) {
    std::set<std::string> listed;
    for (const TOutcome& o : kOutcomes) listed.insert(o.file);
    for (const char* folder : {"g", "q", "b", "x"})
        for (const auto& file : test::TestDataFiles(std::string("bmp/") + folder, "bmp"))
            EXPECT_EQ(listed.count(std::string(folder) + "/" + file.filename().string()), 1u) << file;
}

}  // namespace
}  // namespace varnel

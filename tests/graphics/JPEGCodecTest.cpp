#include <gtest/gtest.h>

#include <jpeglib.h>
#include <jerror.h>

#include <set>
#include <stdexcept>
#include <vector>

#include "graphics/JPEGCodec.h"
#include "graphics/JPEGErrors.h"
#include "support/TestSupport.h"

namespace varnel {
namespace {

TEST(JPEGErrorNumbers, FollowTheOlderTable) {
    // The two numbers the converter's users see most, in both numberings.
    EXPECT_EQ(JPEGErrorNumber(JERR_NO_SOI), 52);
    EXPECT_EQ(JPEGErrorNumber(JERR_INPUT_EMPTY), 41);
    EXPECT_EQ(JERR_NO_SOI, 53);
    EXPECT_EQ(JERR_INPUT_EMPTY, 42);

    // Every fatal code has a row; the codes both tables share keep their alphabetical order
    // without gaps, so one slip in the table shows as a break in the run.
    std::set<int> listed;
    for (const TJPEGErrorNumber& entry : JPEGErrorNumbers()) listed.insert(entry.LibraryCode);
    int expected = 0;
    for (int code = 0; code < JMSG_COPYRIGHT; ++code) {
        EXPECT_TRUE(listed.count(code) == 1) << "code " << code;
        if (code == JERR_BAD_DCT_COEF) continue;
        EXPECT_EQ(JPEGErrorNumber(code), expected++) << "code " << code;
    }
    EXPECT_EQ(expected, 72);
    for (int code : {JERR_BAD_CROP_SPEC, JERR_NO_ARITH_TABLE, JERR_BAD_DROP_SAMPLING})
        EXPECT_TRUE(listed.count(code) == 1) << "code " << code;
    EXPECT_EQ(JPEGErrorNumber(JERR_NO_ARITH_TABLE), JPEGErrorNumber(JERR_ARITH_NOTIMPL));
}

// An exception thrown by the progress callback inside the library comes out of the call that
// was running, unchanged, and the library's objects are released (checked by the sanitizers).
TEST(JPEGCodec, AnExceptionOfTheProgressCallbackLeavesTheLibrary) {
    const std::vector<uint8_t> file = test::ReadFileBytes(test::TestDataPath("jpeg/progressive_400x400.jpg"));
    {
        TJPEGDecompressor decompressor(file);
        decompressor.SetProgress([](int) { throw std::runtime_error("stop decoding"); });
        decompressor.ReadHeader();
        // A progressive file is read whole while decoding starts, with progress reports.
        try {
            decompressor.StartDecompress();
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "stop decoding");
        }
    }
    std::vector<uint8_t> output;
    TJPEGCompressor compressor(output);
    jpeg_compress_struct& info = compressor.Info();
    info.image_width = 64;
    info.image_height = 64;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    compressor.SetDefaults();
    compressor.SetProgress([](int percent) {
        if (percent >= 50) throw std::runtime_error("stop encoding");
    });
    compressor.StartCompress(true);
    std::vector<uint8_t> row(64 * 3, 128);
    JSAMPROW rows[] = {row.data()};
    try {
        for (int y = 0; y < 64; ++y) compressor.WriteScanlines(rows, 1);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "stop encoding");
    }
}

TEST(JPEGCodec, ACallInTheWrongStateIsAnErrorNotACrash) {
    const std::vector<uint8_t> file = test::ReadFileBytes(test::TestDataPath("jpeg/one-pixel_1x1.jpg"));
    TJPEGDecompressor decompressor(file);
    try {
        decompressor.StartDecompress();
        ADD_FAILURE() << "no exception";
    } catch (const EJPEG& e) {
        EXPECT_EQ(e.Message(), "JPEG error #19");
    }
}

}  // namespace
}  // namespace varnel

/*
 * Converts a table of test images through the command line, each in its own temporary directory,
 * and checks what comes out. An accepted conversion is loaded back and must have the expected
 * picture class and the source's width and height; pixels are not compared. A refused one must
 * give status 1, the expected message and no output file. Every table row becomes a separately
 * named test. A last test, outside the table, requires that JPEG to JPG leaves the bytes
 * unchanged.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "app/run/FormatUnits.h"
#include "cli/CommandLine.h"
#include "graphics/Picture.h"
#include "support/TestSupport.h"

namespace varnel {
namespace {

using test::ReadFileBytes;
using test::TempDir;

// One row of the table. The output class also selects the branch of the test: while it is not
// empty the conversion must succeed and the error field is not read.
struct MatrixCase {
    const char* source;       // under the test image folder
    const char* format;       // command-line format word
    const char* outputClass;  // class that loads the output; empty when the conversion is refused
    const char* error;        // the error message when refused
};

// Whole conversions through the command line: one source of each kind against the destinations
// that accept or refuse it.
const MatrixCase kCases[] = {
    {"bmp/g/rgb24.bmp", "png", "TPNGImage", ""},
    {"bmp/g/pal8rle.bmp", "png", "TPNGImage", ""},
    {"bmp/g/pal8.bmp", "jpg", "TJPEGImage", ""},
    {"png/basn2c08.png", "bmp", "TBitmap", ""},
    {"png/basn3p04.png", "png", "TPNGImage", ""},
    {"png/basn6a08.png", "jpeg", "TJPEGImage", ""},
    {"jpeg/baseline-444_rocket_640x427.jpg", "bmp", "TBitmap", ""},
    {"jpeg/grey_cat_512x512.jpg", "png", "TPNGImage", ""},
    {"gif/real/earthris.gif", "gif", "TGIFImage", ""},
    {"bmp/g/rgb24.bmp", "gif", "TGIFImage", ""},
    {"bmp/g/pal8.bmp", "gif", "TGIFImage", ""},
    {"png/basn2c08.png", "gif", "TGIFImage", ""},
    {"png/basn3p04.png", "gif", "TGIFImage", ""},
    {"jpeg/baseline-444_rocket_640x427.jpg", "gif", "TGIFImage", ""},
    {"gif/real/earthris.gif", "bmp", "TBitmap", ""},
    {"gif/pygif-test-suite/image-inside-bg.gif", "png", "TPNGImage", ""},
    // Every source converts to every destination: a GIF's first frame to JPEG, icons and
    // metafiles drawn to each.
    {"gif/real/earthris.gif", "jpg", "TJPEGImage", ""},
    {"ico/vlc.ico", "bmp", "TBitmap", ""},
    {"ico/vlc.ico", "jpg", "TJPEGImage", ""},
    {"ico/vlc.ico", "png", "TPNGImage", ""},
    {"metafile/lo-sdk-fish.wmf", "png", "TPNGImage", ""},
    {"metafile/lo-sdk-fish.wmf", "bmp", "TBitmap", ""},
    {"metafile/libemf2svg-test-120.emf", "jpg", "TJPEGImage", ""},
    {"ico/vlc.ico", "gif", "TGIFImage", ""},
    {"ico/webcamoid-256-png-only.ico", "gif", "TGIFImage", ""},
    {"metafile/lo-sdk-fish.wmf", "gif", "TGIFImage", ""},
    {"metafile/libemf2svg-test-120.emf", "gif", "TGIFImage", ""},
    {"ico/cursor-type2-horse.ico", "gif", "", "Icon image is not valid"},
    {"metafile/libwmf-text-nonplaceable.wmf", "gif", "", "Metafile is not valid"},
};

// Holds no state of its own; each row makes its directory and streams inside the test body, so
// rows can run in any order or alone.
class ConversionMatrix : public ::testing::TestWithParam<MatrixCase> {
protected:
    static void SetUpTestSuite() { InitializeFormatUnits(); }
};

// Works out the name the program should give the output: the source's stem with the format word in
// capitals. The words jpg and jpeg both lead to JPG, so basn6a08.png with jpeg gives basn6a08.JPG.
std::string OutputName(const std::filesystem::path& source, const std::string& format) {
    std::string extension = format == "jpeg" ? "JPG" : format;
    // The cast matters because toupper is undefined for a negative char.
    for (char& c : extension) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return source.stem().string() + "." + extension;
}

TEST_P(ConversionMatrix, ConvertsOrRefusesWithTheClassNames) {
    const MatrixCase& c = GetParam();
    TempDir dir;
    // Converts a copy, since the output is written beside its source and must not land among the
    // test images.
    const std::string source = dir.CopyIn(test::TestDataPath(c.source));
    std::ostringstream out, err;
    const int status = RunCommandLine({"-f", c.format, source}, out, err);
    const std::string output = dir.File(OutputName(source, c.format));

    if (*c.outputClass == '\0') {
        EXPECT_EQ(status, 1);
        EXPECT_NE(err.str().find(std::string("Error-message: \"") + c.error + "\""), std::string::npos) << err.str();
        EXPECT_FALSE(std::filesystem::exists(output));
        return;
    }
    // Stops the test here on failure, because the lines below load an output that would not exist.
    ASSERT_EQ(status, 0) << err.str();
    TPicture original, converted;
    original.LoadFromFile(source);
    converted.LoadFromFile(output);
    EXPECT_STREQ(converted.Graphic()->ClassName(), c.outputClass);
    EXPECT_EQ(converted.Width(), original.Width());
    EXPECT_EQ(converted.Height(), original.Height());
}

// GoogleTest accepts only letters, digits and underscores in these names, and they must be unique.
// The hyphen in baseline-444_rocket_640x427 becomes an underscore, giving
// baseline_444_rocket_640x427_to_bmp. Folder and source extension are dropped, so two rows with
// the same stem and format would clash.
std::string CaseName(const ::testing::TestParamInfo<MatrixCase>& info) {
    std::string name = std::filesystem::path(info.param.source).stem().string() + "_to_" + info.param.format;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Files, ConversionMatrix, ::testing::ValuesIn(kCases), CaseName);

// Has no fixture, so it registers the formats itself. The suite name differs from the fixture's
// because GoogleTest does not allow both kinds of test under one name.
TEST(ConversionMatrixJPEG, JpegToJpgCopiesTheBytes) {
    InitializeFormatUnits();
    TempDir dir;
    const std::string source = dir.CopyIn(test::TestDataPath("jpeg/progressive_400x400.jpg"));
    std::ostringstream out, err;
    ASSERT_EQ(RunCommandLine({"--format", "JPG", source}, out, err), 0) << err.str();
    // Decoding and encoding again would change a lossy file, so equal bytes show that the data was
    // passed through.
    EXPECT_EQ(ReadFileBytes(dir.File("progressive_400x400.JPG")), ReadFileBytes(source));
}

}  // namespace
}  // namespace varnel

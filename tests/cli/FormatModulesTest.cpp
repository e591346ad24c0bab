// The command-line program reads and writes WebP, TIFF and JPEG XL through codec modules it
// opens on first use (this test executable has the codecs linked in instead): through them it
// gives the bytes of the linked codecs and of the libraries' own tools, keeps every pixel where
// the files are lossless, loads only the libraries of the formats a run uses, and a program
// whose module is missing says so for each file of that format and converts the others.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "ProgramProcess.h"
#include "app/run/FormatUnits.h"
#include "cli/CommandLine.h"
#include "image/FormatDescriptor.h"
#include "support/TestSupport.h"

namespace varnel {
namespace {

using test::Quoted;
using test::ReadFileBytes;
using test::RunProcess;
using test::TempDir;
using test::TProcessResult;

const std::string kProgram = Quoted(VARNEL_CLI_PROGRAM);

// The library formats: the word that chooses one, its lossless option, the output extension.
struct TFormatCase {
    const char* Format;
    const char* LosslessOption;
    const char* Written;
};
constexpr TFormatCase kFormats[] = {
    {"webp", "--webp-lossless", "WEBP"},
    {"tif", "", "TIF"},
    {"jxl", "--jxl-lossless", "JXL"},
};

class FormatModules : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitializeFormatUnits(); }
};

// The file's picture as 8-bit RGBA rows, read by its extension's descriptor in this process.
std::vector<uint8_t> RGBAOf(const std::filesystem::path& file) {
    std::string extension = file.extension().string().substr(1);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const TFormatDescriptor* reader = ProgramFormats().FindByExtension(extension);
    EXPECT_NE(reader, nullptr) << file;
    if (reader == nullptr) return {};
    const TDecodeContext& context = TDecodeContext::Default();
    TMemoryStream stream(ReadFileBytes(file));
    TImage image = reader->Read(stream, context);
    const TImagePixels rgba = image.FirstFrame(context).Pixels.Converted(TSampleLayout::RGBA, 8, context);
    std::vector<uint8_t> rows;
    for (int32_t y = 0; y < rgba.Height(); ++y) rows.insert(rows.end(), rgba.Row(y).begin(), rgba.Row(y).end());
    return rows;
}

// Each library format written from a PNG and read back to PNG: the module's files are the
// linked codecs' files.
TEST_F(FormatModules, GiveTheBytesOfTheLinkedCodecs) {
    TempDir viaModule, linked;
    const std::string source = test::TestDataPath("png/basn6a08.png");
    for (const TFormatCase& c : kFormats) {
        SCOPED_TRACE(c.Format);
        const std::string format = c.Format;
        const TProcessResult write = RunProcess(kProgram + " -f " + format + " " + Quoted(viaModule.CopyIn(source)));
        ASSERT_EQ(write.Status, 0) << write.Output;
        std::ostringstream out, err;
        ASSERT_EQ(RunCommandLine({"-f", format, linked.CopyIn(source)}, out, err), 0) << err.str();
        const std::string written = std::string("basn6a08.") + c.Written;
        EXPECT_EQ(ReadFileBytes(viaModule.Path() / written), ReadFileBytes(linked.Path() / written));

        const std::string back = "back." + format;
        std::filesystem::rename(viaModule.Path() / written, viaModule.Path() / back);
        std::filesystem::rename(linked.Path() / written, linked.Path() / back);
        const TProcessResult read = RunProcess(kProgram + " --overwrite -f png " + Quoted(viaModule.File(back)));
        ASSERT_EQ(read.Status, 0) << read.Output;
        ASSERT_EQ(RunCommandLine({"--overwrite", "-f", "png", linked.File(back)}, out, err), 0) << err.str();
        EXPECT_EQ(ReadFileBytes(viaModule.Path() / "back.PNG"), ReadFileBytes(linked.Path() / "back.PNG"));
    }
}

// The same PNG, the same quality: the program's file is cwebp's, so no setting is lost between
// the option and the library.
TEST_F(FormatModules, WebPQualityGivesCwebpsBytes) {
    TempDir dir;
    // A photograph with a colour profile as a PNG of the program's own, without a gamma chunk for
    // cwebp to apply; both keep the profile.
    const TProcessResult png =
        RunProcess(kProgram + " -f png " + Quoted(dir.CopyIn(test::TestDataPath("jpeg/baseline-444_rocket_640x427.jpg"))));
    ASSERT_EQ(png.Status, 0) << png.Output;
    const std::string photo = dir.File("photo.png");
    std::filesystem::rename(dir.File("baseline-444_rocket_640x427.PNG"), photo);
    for (int quality : {25, 80, 95}) {
        SCOPED_TRACE(quality);
        const std::string q = std::to_string(quality);
        const TProcessResult ours = RunProcess(kProgram + " --overwrite -f webp --webp-quality " + q + " " + Quoted(photo));
        ASSERT_EQ(ours.Status, 0) << ours.Output;
        const TProcessResult tool = RunProcess("cwebp -quiet -metadata icc -q " + q + " " + Quoted(photo) + " -o " +
                                               Quoted(dir.File("tool.webp")));
        ASSERT_EQ(tool.Status, 0) << tool.Output;
        EXPECT_TRUE(ReadFileBytes(dir.File("photo.WEBP")) == ReadFileBytes(dir.File("tool.webp")));
    }
}

// Lossless WebP, TIFF and lossless JPEG XL keep every pixel and its alpha, through the program
// both ways.
TEST_F(FormatModules, LosslessFilesKeepEveryPixelAndAlpha) {
    for (const char* source : {"png/basn6a08.png", "png/basn4a08.png", "png/basn2c08.png"}) {
        for (const TFormatCase& c : kFormats) {
            SCOPED_TRACE(std::string(source) + " as " + c.Format);
            TempDir dir;
            const std::string original = dir.CopyIn(test::TestDataPath(source), "original.png");
            const TProcessResult write =
                RunProcess(kProgram + " -f " + c.Format + " " + c.LosslessOption + " " + Quoted(original));
            ASSERT_EQ(write.Status, 0) << write.Output;
            const std::string written = dir.File(std::string("original.") + c.Written);
            const std::string back = dir.File(std::string("back.") + c.Format);
            std::filesystem::rename(written, back);
            const TProcessResult read = RunProcess(kProgram + " -f png " + Quoted(back));
            ASSERT_EQ(read.Status, 0) << read.Output;
            const std::vector<uint8_t> expected = RGBAOf(original);
            ASSERT_FALSE(expected.empty());
            EXPECT_TRUE(RGBAOf(dir.File("back.PNG")) == expected);
        }
    }
}

// A JPEG written as lossless JPEG XL keeps its own data: djxl rebuilds the identical file.
TEST_F(FormatModules, LosslessJPEGXLGivesTheJPEGBackThroughDjxl) {
    for (const char* jpeg : {"jpeg/baseline-444_rocket_640x427.jpg", "jpeg/progressive_400x400.jpg"}) {
        SCOPED_TRACE(jpeg);
        TempDir dir;
        const std::string source = dir.CopyIn(test::TestDataPath(jpeg), "photo.jpg");
        const TProcessResult write = RunProcess(kProgram + " -f jxl --jxl-lossless " + Quoted(source));
        ASSERT_EQ(write.Status, 0) << write.Output;
        const TProcessResult rebuild = RunProcess("djxl --quiet " + Quoted(dir.File("photo.JXL")) + " " +
                                                  Quoted(dir.File("rebuilt.jpg")));
        ASSERT_EQ(rebuild.Status, 0) << rebuild.Output;
        EXPECT_TRUE(ReadFileBytes(dir.File("rebuilt.jpg")) == ReadFileBytes(source));
        EXPECT_LT(std::filesystem::file_size(dir.File("photo.JXL")), std::filesystem::file_size(source));
    }
}

// The dynamic loader lists every library it opens.
std::string LoadedLibraries(const std::string& arguments) {
    const TProcessResult run = RunProcess("LD_DEBUG=libs " + kProgram + " " + arguments);
    EXPECT_EQ(run.Status, 0) << run.Output;
    return run.Output;
}

TEST_F(FormatModules, ARunLoadsOnlyTheLibrariesOfItsFormats) {
    TempDir dir;
    const std::string bitmap = dir.CopyIn(test::TestDataPath("bmp/g/rgb24.bmp"));
    for (const std::string& arguments : {std::string("--version"), "-f png " + Quoted(bitmap)}) {
        const std::string loaded = LoadedLibraries(arguments);
        EXPECT_NE(loaded.find("libc.so"), std::string::npos) << "LD_DEBUG listed nothing:\n" << loaded;
        for (const char* library : {"libwebp", "libtiff", "libjxl", "-codec.so"})
            EXPECT_EQ(loaded.find(library), std::string::npos) << arguments << " loads " << library;
    }
    const std::string webp = LoadedLibraries("-f webp " + Quoted(bitmap));
    EXPECT_NE(webp.find("webp-codec.so"), std::string::npos) << webp;
    EXPECT_NE(webp.find("libwebp"), std::string::npos) << webp;
    EXPECT_EQ(webp.find("libtiff"), std::string::npos) << webp;
    EXPECT_EQ(webp.find("libjxl"), std::string::npos) << webp;
}

TEST_F(FormatModules, AMissingModuleFailsEachFileOfItsFormatWithItsPath) {
    TempDir dir;
    const std::string program = test::LoneProgram(dir.Path());
    const std::string webp = dir.CopyIn(test::TestDataPath("webp/lossy_vp8-test_128x128.webp"));
    const std::string bitmap = dir.CopyIn(test::TestDataPath("bmp/g/rgb24.bmp"));
    // Read by the program itself: the decoding helper has the codecs linked in.
    const TProcessResult run = RunProcess(program + " --no-sandbox -f png " + Quoted(webp) + " " + Quoted(bitmap));
    EXPECT_EQ(run.Status, kExitFailed) << run.Output;
    const std::string expected = "Error-message: \"Cannot load the WebP codec " +
                                 (dir.Path() / "lib/varnel/webp-codec.so").string() + "\"";
    EXPECT_NE(run.Output.find(expected), std::string::npos) << run.Output;
    EXPECT_TRUE(std::filesystem::exists(dir.Path() / "rgb24.PNG")) << run.Output;

    // A file in the module's place that is no module: the loader's reason is given.
    const std::string reason = test::PutBrokenModule(dir.Path(), "tiff-codec.so");
    const TProcessResult broken = RunProcess(program + " -f tif " + Quoted(bitmap));
    EXPECT_EQ(broken.Status, kExitFailed) << broken.Output;
    EXPECT_NE(broken.Output.find("Error-message: \"Cannot load the TIFF codec " + reason), std::string::npos)
        << broken.Output;
}

}  // namespace
}  // namespace varnel

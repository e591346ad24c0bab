// The command-line program draws metafiles through the player module it opens on its first
// metafile (this test executable has the player linked in instead): the module must give the
// same bytes, a run without metafiles must load no Qt, and a program whose module is missing
// must say so for each metafile and convert everything else, whether it draws them itself or in
// its decoding helper.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "ProgramProcess.h"
#include "app/run/FormatUnits.h"
#include "cli/CommandLine.h"
#include "graphics/MetafilePlayer.h"
#include "support/TestSupport.h"

namespace varnel {
namespace {

using test::Quoted;
using test::ReadFileBytes;
using test::RunProcess;
using test::TProcessResult;
using test::TempDir;

class MetafileModule : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitializeFormatUnits(); }
};

// Each file's GIF is made in both folders or in neither, with the same bytes; more than ten made.
void ExpectTheSameGIFs(const std::vector<std::filesystem::path>& files, const TempDir& one, const TempDir& other,
                       const std::string& oneOutput) {
    int outputs = 0;
    for (const auto& file : files) {
        const std::string gif = file.stem().string() + ".GIF";
        const bool made = std::filesystem::exists(other.Path() / gif);
        ASSERT_EQ(std::filesystem::exists(one.Path() / gif), made) << gif << "\n" << oneOutput;
        if (!made) continue;
        ++outputs;
        EXPECT_EQ(ReadFileBytes(one.Path() / gif), ReadFileBytes(other.Path() / gif)) << gif;
    }
    EXPECT_GT(outputs, 10);
}

// Every metafile of the test images, through the module and through the linked-in player.
TEST_F(MetafileModule, GivesTheBytesOfTheLinkedPlayer) {
    TempDir viaModule, linked;
    std::vector<std::string> linkedArguments{"-f", "gif"};
    std::string command = Quoted(VARNEL_CLI_PROGRAM) + " -f gif";
    const auto files = test::TestDataFiles("metafile");
    ASSERT_GT(files.size(), 10u);
    for (const auto& file : files) {
        command += " " + Quoted(viaModule.CopyIn(file));
        linkedArguments.push_back(linked.CopyIn(file));
    }
    const TProcessResult module = RunProcess(command);
    std::ostringstream out, err;
    const int linkedStatus = RunCommandLine(linkedArguments, out, err);
    // The one file that is not a metafile fails either way.
    EXPECT_EQ(module.Status, linkedStatus) << module.Output;
    ExpectTheSameGIFs(files, viaModule, linked, module.Output);
}

// A GIF is made from the drawing itself, as its frame import draws a metafile: a run with the
// sandbox draws its metafiles in the program then, and gives the bytes of a run without it.
TEST_F(MetafileModule, ToGIFTheSandboxGivesTheBytesOfTheProgram) {
    TempDir sandboxed, plain;
    std::string withSandbox = Quoted(VARNEL_CLI_PROGRAM) + " -f gif";
    std::string without = Quoted(VARNEL_CLI_PROGRAM) + " --no-sandbox -f gif";
    const auto files = test::TestDataFiles("metafile");
    for (const auto& file : files) {
        withSandbox += " " + Quoted(sandboxed.CopyIn(file));
        without += " " + Quoted(plain.CopyIn(file));
    }
    const TProcessResult first = RunProcess(withSandbox);
    const TProcessResult second = RunProcess(without);
    EXPECT_EQ(first.Status, second.Status) << first.Output;
    ExpectTheSameGIFs(files, sandboxed, plain, first.Output);
}

TEST_F(MetafileModule, RunWithoutMetafilesLoadsNoQt) {
    TempDir dir;
    const std::string source = dir.CopyIn(test::TestDataPath("bmp/g/rgb24.bmp"));
    // The dynamic loader lists every library it opens.
    const TProcessResult run = RunProcess("LD_DEBUG=libs " + Quoted(VARNEL_CLI_PROGRAM) + " -f png " + Quoted(source));
    ASSERT_EQ(run.Status, 0) << run.Output;
    EXPECT_NE(run.Output.find("libz.so"), std::string::npos) << "LD_DEBUG listed nothing:\n" << run.Output;
    EXPECT_EQ(run.Output.find("libQt"), std::string::npos) << run.Output;
    EXPECT_EQ(run.Output.find(kMetafilePlayerModule), std::string::npos) << run.Output;
}

// The same in the program (--no-sandbox) and in its decoding helper, installed beside where
// the module should be.
TEST_F(MetafileModule, MissingModuleFailsEachMetafileWithItsPath) {
    for (const std::string sandbox : {"", "--no-sandbox "}) {
        SCOPED_TRACE(sandbox);
        TempDir dir;
        const std::string program = test::LoneProgram(dir.Path());
        const std::filesystem::path helper = dir.Path() / "lib/varnel/varnel-decode";
        std::filesystem::create_directories(helper.parent_path());
        std::filesystem::copy_file(VARNEL_DECODE_HELPER_PATH, helper);
        const std::string run = "VARNEL_DECODE_HELPER=" + Quoted(helper.string()) + " " + program + " -f gif " + sandbox;
        const std::string metafile = dir.CopyIn(test::TestDataPath("metafile/lo-sdk-fish.wmf"));
        const std::string bitmap = dir.CopyIn(test::TestDataPath("bmp/g/rgb24.bmp"));
        const TProcessResult missing = RunProcess(run + Quoted(metafile) + " " + Quoted(bitmap));
        EXPECT_EQ(missing.Status, kExitFailed) << missing.Output;
        const std::string expected = "Error-message: \"Cannot load the metafile player " +
                                     (dir.Path() / "lib/varnel/metafile-player.so").string() + "\"";
        EXPECT_NE(missing.Output.find(expected), std::string::npos) << missing.Output;
        EXPECT_FALSE(std::filesystem::exists(dir.Path() / "lo-sdk-fish.GIF"));
        EXPECT_TRUE(std::filesystem::exists(dir.Path() / "rgb24.GIF")) << missing.Output;

        // A file in the module's place that is no module: the loader's reason is given.
        const std::string reason = test::PutBrokenModule(dir.Path(), "metafile-player.so");
        const TProcessResult broken = RunProcess(run + Quoted(metafile));
        EXPECT_EQ(broken.Status, kExitFailed) << broken.Output;
        EXPECT_NE(broken.Output.find("Error-message: \"Cannot load the metafile player " + reason), std::string::npos)
            << broken.Output;
    }
}

}  // namespace
}  // namespace varnel

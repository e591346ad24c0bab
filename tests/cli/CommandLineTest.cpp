#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "app/run/FormatUnits.h"
#include "cli/CommandLine.h"
#include "support/TestSupport.h"
#include "support/TinyBmp.h"

namespace varnel {
namespace {

using test::TempDir;
using test::TinyBmp;
using test::WriteFileBytes;

class CommandLine : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitializeFormatUnits(); }
    int Run(const std::vector<std::string>& arguments) { return RunCommandLine(arguments, out, err); }
    TempDir dir;
    std::ostringstream out, err;
};

TEST_F(CommandLine, ThreeFilesWithTheSecondFailing) {
    WriteFileBytes(dir.File("a.bmp"), TinyBmp(30, 20, 10));
    WriteFileBytes(dir.File("b.bmp"), {'N', 'O', 'P', 'E', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    WriteFileBytes(dir.File("c.BMP"), TinyBmp(30, 20, 10));
    EXPECT_EQ(Run({dir.File("a.bmp"), dir.File("b.bmp"), dir.File("c.BMP")}), 1);
    EXPECT_EQ(out.str(), "2 of 3 files successfully converted to BMP\n");
    const std::string errors = err.str();
    EXPECT_NE(errors.find("Error: Sorry, could not convert file \"" + dir.File("b.bmp") +
                          "\".\nError-message: \"Bitmap image is not valid\"\n"),
              std::string::npos)
        << errors;
    EXPECT_NE(errors.find("[33%] Converting file \"" + dir.File("a.bmp") + "\" to BMP... (File 1 of 3)\n"),
              std::string::npos)
        << errors;
    EXPECT_TRUE(std::filesystem::exists(dir.File("a.BMP")));
}

TEST_F(CommandLine, AllConvertedExitsZeroWithTheFormatInAnyCase) {
    WriteFileBytes(dir.File("a.bmp"), TinyBmp(30, 20, 10));
    EXPECT_EQ(Run({"--format", "BmP", dir.File("a.bmp")}), 0);
    EXPECT_EQ(out.str(), "1 of 1 files successfully converted to BMP\n");
}

TEST_F(CommandLine, UsageErrorsExitTwo) {
    const std::vector<std::vector<std::string>> cases = {
        {}, {"-f"}, {"-f", "tiff", "a.bmp"}, {"--bogus", "a.bmp"}, {"--format=xyz", "a.bmp"}};
    for (const auto& arguments : cases) {
        err.str("");
        EXPECT_EQ(Run(arguments), 2);
        EXPECT_NE(err.str().find("Usage: varnel-cli"), std::string::npos);
    }
}

TEST_F(CommandLine, HelpAndVersion) {
    EXPECT_EQ(Run({"--help"}), 0);
    EXPECT_NE(out.str().find("Usage: varnel-cli [-f|--format bmp|jpg|jpeg|png|gif] [-j|--jobs N]"), std::string::npos);
    for (const char* option : {"--jobs N", "--files-from FILE", "--null", "--report json"})
        EXPECT_NE(out.str().find(option), std::string::npos) << option;
    EXPECT_NE(out.str().find("  -f, --format FORMAT     destination format: bmp, jpg, jpeg, png or gif (any case)\n"),
              std::string::npos);
    out.str("");
    EXPECT_EQ(Run({"--version"}), 0);
    EXPECT_EQ(out.str(), "varnel-cli 1.0\n");
}

// A carriage return and line feed in a message break the line once (the PNG codec's messages
// hold two of them); a lone carriage return breaks it too.
TEST_F(CommandLine, MessageLineBreaksPrintOnce) {
    const std::vector<uint8_t> brokenPng = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 'x', 'x', 'x', 'x', 'x', 'x'};
    WriteFileBytes(dir.File("bad.png"), brokenPng);
    EXPECT_EQ(Run({dir.File("bad.png")}), kExitFailed);
    const std::string errors = err.str();
    EXPECT_NE(errors.find("Error: Sorry, could not convert file \"" + dir.File("bad.png") +
                          "\".\nError-message: \"Portable Graphics Network format handler error\n\nCan't read"),
              std::string::npos)
        << errors;
    EXPECT_EQ(errors.find('\r'), std::string::npos);
}

}  // namespace
}  // namespace varnel

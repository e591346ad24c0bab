/*
 * Runs the command line inside the test process on small files in a temporary directory, then
 * checks the exit status, the summary on the output stream and the messages on the error stream.
 * The statuses are 0 when all files convert, 1 when a file fails and 2 for a usage error. The
 * streams collect text over a whole test, so a test that runs several times clears them itself
 * where it needs one run's text. Outputs sit beside their sources with an upper-case extension:
 * a.bmp becomes a.BMP, which is a separate file only where file names are case-sensitive.
 */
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
    // Registers the formats once for the suite, before any test converts a file.
    static void SetUpTestSuite() { InitializeFormatUnits(); }
    int Run(const std::vector<std::string>& arguments) { return RunCommandLine(arguments, out, err); }
    TempDir dir;
    std::ostringstream out, err;
};

TEST_F(CommandLine, ThreeFilesWithTheSecondFailing) {
    WriteFileBytes(dir.File("a.bmp"), TinyBmp(30, 20, 10));
    // Long enough for a BMP file header, which is 14 bytes, but without the BM that must open it.
    // The error is therefore about an invalid image, not about a file that ends too soon.
    WriteFileBytes(dir.File("b.bmp"), {'N', 'O', 'P', 'E', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    WriteFileBytes(dir.File("c.BMP"), TinyBmp(30, 20, 10));
    // c.BMP to BMP is its own output, so it converts only when replacing is allowed.
    EXPECT_EQ(Run({"-y", dir.File("a.bmp"), dir.File("b.bmp"), dir.File("c.BMP")}), 1);
    // The failure in the middle does not end the batch: c.BMP after it is still converted and
    // counted.
    EXPECT_EQ(out.str(), "2 of 3 files successfully converted to BMP\n");
    const std::string errors = err.str();
    EXPECT_NE(errors.find("Error: Sorry, could not convert file \"" + dir.File("b.bmp") +
                          "\".\nError-message: \"Bitmap image is not valid\"\n"),
              std::string::npos)
        << errors;
    // The percentage counts the file being started, not the files finished: file 1 of 3 gives 33%
    // before anything is converted.
    EXPECT_NE(errors.find("[33%] Converting file \"" + dir.File("a.bmp") + "\" to BMP... (File 1 of 3)\n"),
              std::string::npos)
        << errors;
    EXPECT_TRUE(std::filesystem::exists(dir.File("a.BMP")));
}

TEST_F(CommandLine, AllConvertedExitsZeroWithTheFormatInAnyCase) {
    WriteFileBytes(dir.File("a.bmp"), TinyBmp(30, 20, 10));
    // The format word matches in any case, and the summary names the format in capitals whatever
    // was typed.
    EXPECT_EQ(Run({"--format", "BmP", dir.File("a.bmp")}), 0);
    EXPECT_EQ(out.str(), "1 of 1 files successfully converted to BMP\n");
}

TEST_F(CommandLine, UsageErrorsExitTwo) {
    // No arguments at all, an option without its value, an unknown format in both spellings and an
    // unknown option.
    const std::vector<std::vector<std::string>> cases = {
        {}, {"-f"}, {"-f", "pcx", "a.bmp"}, {"--bogus", "a.bmp"}, {"--format=xyz", "a.bmp"}};
    for (const auto& arguments : cases) {
        // Without this, the usage text of the previous case would satisfy the search below.
        err.str("");
        EXPECT_EQ(Run(arguments), 2);
        EXPECT_NE(err.str().find("Usage: varnel-cli"), std::string::npos);
    }
}

TEST_F(CommandLine, HelpAndVersion) {
    // Help was asked for, so it goes to the output stream with status 0; after a usage error the
    // same usage line goes to the error stream.
    EXPECT_EQ(Run({"--help"}), 0);
    EXPECT_NE(out.str().find("Usage: varnel-cli [-f|--format bmp|jpg|jpeg|png|gif|webp|avif|tif|tiff|jxl] [-j|--jobs N]"), std::string::npos);
    for (const char* option : {"--jobs N", "--files-from FILE", "--null", "--overwrite", "--report json"})
        EXPECT_NE(out.str().find(option), std::string::npos) << option;
    EXPECT_NE(out.str().find("  -f, --format FORMAT     destination format: bmp, jpg, jpeg, png, gif, webp, avif, tif, tiff or jxl (any case)\n"),
              std::string::npos);
    // The version is compared as the whole output, so the help text has to go first.
    out.str("");
    EXPECT_EQ(Run({"--version"}), 0);
    EXPECT_EQ(out.str(), "varnel-cli 1.0\n");
}

// A camera's IMG_1.JPG beside the IMG_1.png being converted to JPEG: kept byte for byte
// unless --overwrite (or -y) is given, with its own message and exit status 1.
TEST_F(CommandLine, ExistingOutputIsKeptUnlessOverwriteIsGiven) {
    struct TCase {
        std::vector<std::string> Options;
        int Status;
        bool Replaced;
    };
    // The first row has no option and must keep the file; the long and the short spelling must
    // both replace it.
    const std::vector<TCase> cases = {{{}, kExitFailed, false}, {{"--overwrite"}, kExitConverted, true},
                                      {{"-y"}, kExitConverted, true}};
    const std::string png = dir.CopyIn(test::TestDataPath("png/basn2c08.png"), "IMG_1.png");
    const std::string camera = dir.File("IMG_1.JPG");
    const std::vector<uint8_t> cameraBytes = test::ReadFileBytes(test::TestDataPath("jpeg/baseline-422-exif-comment_640x428.jpg"));
    for (const TCase& row : cases) {
        SCOPED_TRACE(row.Options.empty() ? "no option" : row.Options[0]);
        // Written anew for each row, so that every run starts from the same existing file whatever
        // the row before did to it.
        WriteFileBytes(camera, cameraBytes);
        out.str("");
        err.str("");
        std::vector<std::string> arguments = {"-f", "jpg"};
        arguments.insert(arguments.end(), row.Options.begin(), row.Options.end());
        arguments.push_back(png);
        EXPECT_EQ(Run(arguments), row.Status);
        const std::vector<uint8_t> after = test::ReadFileBytes(camera);
        EXPECT_EQ(after == cameraBytes, !row.Replaced);
        // The full message is searched for, with both paths and the hint. It must appear exactly
        // when the file was kept, so a run that replaces the file without a word and one that
        // refuses without a reason both fail.
        const bool told = err.str().find("Error: Sorry, could not convert file \"" + png +
                                         "\".\nError-message: \"File " + camera +
                                         " already exists (use --overwrite to replace it)\"\n") != std::string::npos;
        EXPECT_EQ(told, !row.Replaced) << err.str();
        EXPECT_EQ(out.str(), std::string(row.Replaced ? "1" : "0") + " of 1 files successfully converted to JPG\n");
    }
}

// Replacing still goes through the safe save: a read-only destination fails and stays.
TEST_F(CommandLine, OverwriteStillRefusesAReadOnlyDestination) {
    WriteFileBytes(dir.File("a.bmp"), TinyBmp(30, 20, 10));
    WriteFileBytes(dir.File("a.BMP"), {42});
    // Only reading is left to the owner. A save that just renames a new file over the old one
    // would still succeed, because a rename depends on the directory's permissions, so the refusal
    // has to come from looking at the destination itself.
    std::filesystem::permissions(dir.File("a.BMP"), std::filesystem::perms::owner_read);
    EXPECT_EQ(Run({"--overwrite", dir.File("a.bmp")}), kExitFailed);
    EXPECT_NE(err.str().find("Error-message: \"Cannot create file " + dir.File("a.BMP") + ": Permission denied\""),
              std::string::npos)
        << err.str();
    // The single byte is still there, so the failed save did not empty or shorten the file.
    EXPECT_EQ(test::ReadFileBytes(dir.File("a.BMP")), std::vector<uint8_t>{42});
}

// A carriage return and line feed in a message break the line once (the PNG codec's messages
// hold two of them); a lone carriage return breaks it too.
TEST_F(CommandLine, MessageLineBreaksPrintOnce) {
    // Opens as a PNG does and then turns to filler, so the PNG reader takes the file and fails
    // inside it, which yields the message with line breaks.
    const std::vector<uint8_t> brokenPng = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 'x', 'x', 'x', 'x', 'x', 'x'};
    WriteFileBytes(dir.File("bad.png"), brokenPng);
    EXPECT_EQ(Run({dir.File("bad.png")}), kExitFailed);
    const std::string errors = err.str();
    // Two carriage return and line feed pairs in a row must print as two newlines, that is one
    // empty line; counting each character as a break would give four.
    EXPECT_NE(errors.find("Error: Sorry, could not convert file \"" + dir.File("bad.png") +
                          "\".\nError-message: \"Portable Graphics Network format handler error\n\nCan't read"),
              std::string::npos)
        << errors;
    EXPECT_EQ(errors.find('\r'), std::string::npos);
}

}  // namespace
}  // namespace varnel

// The command line's batch options: the number of jobs, lists of files read from a file or
// standard input, the JSON report, and the exit status of a run stopped by a signal.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <sstream>

#include "app/run/FormatUnits.h"
#include "cli/CommandLine.h"
#include "cli/JsonReport.h"
#include "support/GatedBitmap.h"
#include "support/TestSupport.h"

namespace varnel {
namespace {

using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

// Each call returns a fresh copy of the same small valid bitmap, so the tests below can write as
// many good sources as they need without a test image on disk.
std::vector<uint8_t> TinyBmp() {
    return {'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0,
            0,   0,   0,  0, 4, 0, 0, 0, 0, 0, 0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 20, 30, 0};
}

// GoogleTest builds a new object for each test, so the directory and both streams start empty and
// no test sees another's files. Within one test the directory is kept from run to run, which is
// why a second run to the same format needs -y or --overwrite.
class BatchOptions : public ::testing::Test {
protected:
    // Runs once, before the suite's first test: the conversions below need the formats registered
    // first.
    static void SetUpTestSuite() { InitializeFormatUnits(); }
    // Clears both streams before it starts, so every check after a call sees that run's text
    // alone. Text needed from an earlier run has to be copied before the next call. Without a
    // context the run has no stop signal and no input stream from the test.
    int Run(const std::vector<std::string>& arguments, const TCommandLineContext& context = {}) {
        out.str("");
        err.str("");
        return RunCommandLine(arguments, out, err, context);
    }
    // Three good BMPs around one bad one.
    std::vector<std::string> Batch() {
        WriteFileBytes(dir.File("a.bmp"), TinyBmp());
        // Starts like a bitmap but ends after three bytes, so reading runs out of data. The JSON
        // report test relies on this for its "Stream read error".
        WriteFileBytes(dir.File("b.bmp"), {'B', 'M', 'x'});
        WriteFileBytes(dir.File("c.bmp"), TinyBmp());
        WriteFileBytes(dir.File("d.bmp"), TinyBmp());
        // The order matters: tests pick files[0] for a.bmp and files[2] for c.bmp, and the report
        // is compared record by record in this order.
        return {dir.File("a.bmp"), dir.File("b.bmp"), dir.File("c.bmp"), dir.File("d.bmp")};
    }
    TempDir dir;
    std::ostringstream out, err;
};

TEST_F(BatchOptions, JobCountsAreWholeNumbersOfAtLeastOne) {
    WriteFileBytes(dir.File("a.bmp"), TinyBmp());
    // Zero, a word, a negative number, trailing letters, a missing value and a fraction are each
    // refused as a usage error, with the usage text printed. A number followed by anything else,
    // as in 2x, does not count as 2.
    const std::vector<std::vector<std::string>> bad = {
        {"-j", "0", "a.bmp"}, {"-j", "x", "a.bmp"}, {"--jobs", "-1", "a.bmp"}, {"--jobs=2x", "a.bmp"},
        {"-j"},               {"--jobs"},           {"-j1.5", "a.bmp"}};
    for (const auto& arguments : bad) {
        EXPECT_EQ(Run(arguments), kExitUsage) << arguments[0];
        EXPECT_NE(err.str().find("Usage: varnel-cli"), std::string::npos);
    }
    // The value may stand apart or be attached, for the short and the long option alike. Only the
    // first element names its type; the compiler deduces the list's type from it, so it must stay
    // spelled out.
    for (const std::vector<std::string>& good :
         {std::vector<std::string>{"-j", "3"}, {"-j2"}, {"--jobs", "1"}, {"--jobs=4"}}) {
        // Each run replaces the previous one's output.
        std::vector<std::string> arguments = good;
        arguments.push_back("-y");
        arguments.push_back(dir.File("a.bmp"));
        EXPECT_EQ(Run(arguments), kExitConverted) << good[0];
        EXPECT_EQ(out.str(), "1 of 1 files successfully converted to BMP\n");
    }
}

TEST_F(BatchOptions, MemoryLimitsAreSizesWithUnits) {
    WriteFileBytes(dir.File("a.bmp"), TinyBmp());
    // Zero, a missing number, an unknown or doubled unit, a sign and a leading point are refused.
    // 1.5 without a unit is refused too, while 1.5G is accepted below.
    for (const std::string bad : {"0", "x", "12X", "1.5", "-5", "G", "1..5G", "12GG", ".5G", ""}) {
        // The value is passed as its own argument, so -5 must be taken as the option's value, not
        // as another option, and the empty string still arrives as a value to be refused.
        EXPECT_EQ(Run({"--memory-limit", bad, "a.bmp"}), kExitUsage) << bad;
        EXPECT_NE(err.str().find("varnel-cli: the memory limit must be a size such as 512M or 12G, not '" + bad + "'"),
                  std::string::npos)
            << err.str();
    }
    EXPECT_EQ(Run({"--memory-limit"}), kExitUsage);
    // A plain number needs no unit; units work in either case, with B or iB after the letter, and
    // a fraction is allowed when a unit follows.
    for (const std::string good : {"4096", "512M", "1.5G", "12GiB", "64kb", "1t"}) {
        EXPECT_EQ(Run({"-y", "--memory-limit=" + good, dir.File("a.bmp")}), kExitConverted) << good;
        EXPECT_EQ(out.str(), "1 of 1 files successfully converted to BMP\n");
    }
}

TEST_F(BatchOptions, OneJobAndTwoJobsPrintAndWriteTheSame) {
    const auto files = Batch();
    std::vector<std::string> printed;
    for (const char* jobs : {"1", "2"}) {
        // The second round finds the first round's PNG files; without --overwrite it would fail on
        // them and the two texts would differ.
        std::vector<std::string> arguments = {"-j", jobs, "-f", "png", "--overwrite"};
        arguments.insert(arguments.end(), files.begin(), files.end());
        EXPECT_EQ(Run(arguments), kExitFailed);
        // Both streams are kept in one string, so the comparison below covers the summary, the
        // progress lines and the error text, including their order. With two jobs the messages
        // must therefore not depend on which file finishes first.
        printed.push_back(out.str() + "|" + err.str());
        EXPECT_EQ(out.str(), "3 of 4 files successfully converted to PNG\n");
    }
    EXPECT_EQ(printed[0], printed[1]);
}

TEST_F(BatchOptions, FilesFromAFileOrStandardInputByLinesOrNuls) {
    const auto files = Batch();
    std::string lines, records;
    for (const std::string& file : files) {
        // Each name ends in a carriage return and line feed, then an empty line. The reader must
        // drop the return and skip the empty line: four names have to give "3 of 4", not a total
        // of eight.
        lines += file + "\r\n\n";
        // The NUL is added as a char. As the string literal "\0" it would add nothing, since a C
        // string ends there.
        records += file + '\0';
    }
    WriteFileBytes(dir.File("list.txt"), std::vector<uint8_t>(lines.begin(), lines.end()));
    EXPECT_EQ(Run({"--files-from", dir.File("list.txt")}), kExitFailed);
    EXPECT_EQ(out.str(), "3 of 4 files successfully converted to BMP\n");

    std::istringstream input(records);
    TCommandLineContext context;
    context.In = &input;
    // GIF is a new destination here, so the BMP files left by the run above are not in the way and
    // no -y is needed.
    EXPECT_EQ(Run({"-0", "--files-from=-", "-f", "gif"}, context), kExitFailed);
    EXPECT_EQ(out.str(), "3 of 4 files successfully converted to GIF\n");
    EXPECT_TRUE(std::filesystem::exists(dir.File("d.GIF")));

    // Arguments come first, then the list.
    std::istringstream one(files[2] + "\n");
    context.In = &one;
    // Leaves out b.bmp, so this run can succeed. It needs -y because the first run already wrote
    // a.BMP and c.BMP. The "File 1 of 2" checked next shows that one total covers the argument and
    // the listed file.
    EXPECT_EQ(Run({"--files-from", "-", "-y", files[0]}, context), kExitConverted);
    EXPECT_NE(err.str().find("(File 1 of 2)"), std::string::npos);
    EXPECT_LT(err.str().find("a.bmp"), err.str().find("c.bmp"));

    // With no list to read, or a list that cannot be opened, the run ends as a usage error rather
    // than as a failed conversion.
    EXPECT_EQ(Run({"--files-from", "-"}), kExitUsage);
    EXPECT_EQ(Run({"--files-from", dir.File("missing.txt")}), kExitUsage);
    EXPECT_NE(err.str().find("cannot read the file list"), std::string::npos);
}

TEST_F(BatchOptions, WarningsGoToStandardErrorAndTheReport) {
    const std::string cut = dir.CopyIn(test::TestDataPath("jpeg/truncated-in-scan_rocket_640x427.jpg"), "cut.jpg");
    // A warning leaves the exit status at success: the picture is still written, only with a note.
    EXPECT_EQ(Run({"-f", "png", cut}), kExitConverted);
    EXPECT_NE(err.str().find("Warning: \"" + cut + "\": the picture ends early; its lower part is grey\n"),
              std::string::npos)
        << err.str();
    EXPECT_EQ(Run({"-y", "--report", "json", "-f", "png", cut}), kExitConverted);
    // The closing brackets are part of the search, so this must be the last warning in the list
    // and the list the last entry of its record.
    EXPECT_NE(out.str().find("\"warnings\":[\"the picture ends early; its lower part is grey\"]}"), std::string::npos)
        << out.str();
}

TEST_F(BatchOptions, JsonReportReplacesTheSummary) {
    const auto files = Batch();
    std::vector<std::string> arguments = {"--report", "json", "-f", "jpg"};
    arguments.insert(arguments.end(), files.begin(), files.end());
    EXPECT_EQ(Run(arguments), kExitFailed);
    // Builds one expected record, ending in a newline. The path is inserted as it is, so the
    // comparison holds only while the temporary directory's name has no character that JsonString
    // would escape.
    const auto line = [&](const std::string& name, const std::string& rest) {
        return "{\"source\":\"" + dir.File(name + ".bmp") + "\"," + rest + ",\"warnings\":[]}\n";
    };
    // Compares the whole output: a summary line, an extra record or another order would fail. A
    // failed file has a null output and an error text, a converted one the reverse.
    EXPECT_EQ(out.str(),
              line("a", "\"output\":\"" + dir.File("a.JPG") + "\",\"status\":\"converted\",\"error\":null") +
                  line("b", "\"output\":null,\"status\":\"failed\",\"error\":\"Stream read error\"") +
                  line("c", "\"output\":\"" + dir.File("c.JPG") + "\",\"status\":\"converted\",\"error\":null") +
                  line("d", "\"output\":\"" + dir.File("d.JPG") + "\",\"status\":\"converted\",\"error\":null"));
    EXPECT_NE(err.str().find("Error: Sorry, could not convert file"), std::string::npos);
    EXPECT_EQ(Run({"--report", "xml", files[0]}), kExitUsage);
}

TEST(JsonString, EscapesWhatJsonMust) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain /a b.png", "\"plain /a b.png\""},
        {"quote \" back \\", "\"quote \\\" back \\\\\""},
        {"line\nreturn\rtab\t", "\"line\\nreturn\\rtab\\t\""},
        {std::string("nul\0bell\x07", 9), "\"nul\\u0000bell\\u0007\""},
        {"\x7f", "\"\\u007f\""},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xb7", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xb7\""},
        {"bad \xff \xc3 \xe0\x80\x80 \xed\xa0\x80", "\"bad \\udcff \\udcc3 \\udce0\\udc80\\udc80 \\udced\\udca0\\udc80\""},
        // Two names that differ only in a byte that is not UTF-8 stay two names.
        {"x\x80.png", "\"x\\udc80.png\""},
        {"x\x81.png", "\"x\\udc81.png\""},
    };
    for (const auto& [text, json] : cases) EXPECT_EQ(JsonString(text), json) << json;
}

TEST_F(BatchOptions, StopSignalsEndWithTheirStatusAndLeaveFilesUnstarted) {
    const auto files = Batch();
    for (const int signal : {SIGINT, SIGTERM}) {
        // The signal is already set when the run begins, so no file may be started.
        std::atomic<int> stop{signal};
        TCommandLineContext context;
        context.StopSignal = &stop;
        std::vector<std::string> arguments = {"--report", "json"};
        arguments.insert(arguments.end(), files.begin(), files.end());
        EXPECT_EQ(Run(arguments, context), kExitSignalBase + signal);
        const std::string report = out.str();
        // One line per file even though nothing ran: files that were never started are still
        // reported.
        EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 4);
        EXPECT_EQ(report.find("\"status\":\"converted\""), std::string::npos) << report;
        EXPECT_FALSE(std::filesystem::exists(dir.File("a.BMP")));
    }
    // Pins the shell's convention of 128 plus the signal number: SIGINT is 2 and SIGTERM is 15.
    EXPECT_EQ(kExitSignalBase + SIGINT, 130);
    EXPECT_EQ(kExitSignalBase + SIGTERM, 143);
}

// Ctrl-C while the first file is being read: that file gives up and reports "stopped", the
// files never started "not-started", and the summary's second line counts them all.
TEST_F(BatchOptions, AStopBreaksOffTheFileInHandAndTheReportSaysSo) {
    std::atomic<int> stop{0};
    // The flag starts at zero and is raised by the callback during the run, unlike the test above
    // where it is set beforehand. The callback holds a reference to stop, so stop is declared
    // first and outlives it.
    test::TGatedFormat gated([&](const std::string&) { stop = SIGINT; });
    WriteFileBytes(dir.File("a.gated"), TinyBmp());
    WriteFileBytes(dir.File("b.bmp"), TinyBmp());
    TCommandLineContext context;
    context.StopSignal = &stop;
    // One job keeps b.bmp waiting behind a.gated, so it cannot have started when the signal
    // arrives.
    EXPECT_EQ(Run({"-j", "1", "--report", "json", dir.File("a.gated"), dir.File("b.bmp")}, context), 130);
    const std::string report = out.str();
    EXPECT_NE(report.find("\"source\":" + JsonString(dir.File("a.gated")) + ",\"output\":null,\"status\":\"stopped\""),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("\"status\":\"not-started\""), std::string::npos) << report;
    EXPECT_FALSE(std::filesystem::exists(dir.File("a.BMP")));

    out.str({});
    // Left set, the flag would stop the next run before its first file. Since it is cleared, the
    // second 130 shows that the callback fired again.
    stop = 0;
    EXPECT_EQ(Run({"-j", "1", dir.File("a.gated"), dir.File("b.bmp")}, context), 130);
    EXPECT_EQ(out.str(), "0 of 2 files successfully converted to BMP\nStopped: 2 files were not converted.\n");
    EXPECT_NE(err.str().find("Stopping..."), std::string::npos) << err.str();
}

}  // namespace
}  // namespace varnel

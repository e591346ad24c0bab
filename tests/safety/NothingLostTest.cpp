// Nothing a run did not mean to replace is lost: an output never lands on a picture of the run
// that is still to be read (by any name of it), with or without --overwrite; a name that
// another process takes while a file is saved is not replaced unless replacing is allowed (the
// question, where the run asks, comes then); a source rewritten while it is read fails instead
// of converting a partial picture; temporary files that a killed process left are removed by
// the next run into their folder; a folder in a list fails as its entry; pictures deeper than
// the longest path the system opens fail, counted, instead of going missing. Hooks in test
// formats stand at the moments in between, so that every case happens every time.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "app/run/ConvertRun.h"
#include "app/run/FormatUnits.h"
#include "cli/CommandLine.h"
#include "graphics/Bitmap.h"
#include "graphics/FileFormats.h"
#include "safety/SafetyFiles.h"
#include "safety/SafetyHooks.h"
#include "support/TestSupport.h"
#include "support/TinyBmp.h"

namespace varnel {
namespace {

namespace fs = std::filesystem;
using test::FolderNames;
using test::TAfterLoadBitmap;
using test::TMidSaveBMP;
using test::ReadFileBytes;
using test::TempDir;
using test::TinyBmp;
using test::WriteFileBytes;

const std::vector<uint8_t> kRed = TinyBmp(200, 0, 0);
const std::vector<uint8_t> kBlue = TinyBmp(0, 0, 200);

struct TCliRun {
    int Status = -1;
    std::string Out, Err;
    friend bool operator==(const TCliRun&, const TCliRun&) = default;
};

TCliRun RunCli(const std::vector<std::string>& arguments, std::istream* in = nullptr) {
    std::ostringstream out, err;
    TCommandLineContext context;
    context.In = in;
    TCliRun run;
    run.Status = RunCommandLine(arguments, out, err, context);
    run.Out = out.str();
    run.Err = err.str();
    return run;
}

class NothingLost : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitializeFormatUnits(); }
    TempDir dir;
};

// ---- an output that is a picture of the same run ----

struct TOwnSourceCase {
    const char* Name;
    std::vector<std::string> List;  // names in the folder; "other/..." reaches it by a linked name
    bool Overwrite;
    const char* FailingOutput;  // the output that must not be written, or null when all convert
};

// x.bmp holds red, x.BMP blue (two files on this case-sensitive file system).
const TOwnSourceCase kOwnSourceCases[] = {
    {"OverwriteWouldReplaceALaterSource", {"x.bmp", "x.BMP"}, true, "x.BMP"},
    {"KeepSaysTheSame", {"x.bmp", "x.BMP"}, false, "x.BMP"},
    {"ThroughASecondNameOfTheFolder", {"x.bmp", "other/x.BMP"}, true, "x.BMP"},
    // Read before it is written over: the file itself, and an earlier entry.
    {"ItsOwnSource", {"x.BMP"}, true, nullptr},
    {"AnEarlierSource", {"x.BMP", "x.bmp"}, true, nullptr},
    {"TheSamePathTwice", {"x.BMP", "x.BMP"}, true, nullptr},
};

void PrintTo(const TOwnSourceCase& c, std::ostream* os) { *os << c.Name; }

class OwnSources : public NothingLost, public ::testing::WithParamInterface<TOwnSourceCase> {};

TEST_P(OwnSources, AreNeverWrittenOverBeforeTheyAreRead) {
    const TOwnSourceCase& c = GetParam();
    TCliRun first;
    for (const int jobs : {1, 4}) {
        SCOPED_TRACE("jobs " + std::to_string(jobs));
        WriteFileBytes(dir.File("x.bmp"), kRed);
        WriteFileBytes(dir.File("x.BMP"), kBlue);
        fs::remove(dir.File("other"));
        fs::create_directory_symlink(dir.Path(), dir.File("other"));
        std::vector<std::string> arguments = {"-j", std::to_string(jobs), "-f", "bmp"};
        if (c.Overwrite) arguments.push_back("-y");
        for (const std::string& name : c.List) arguments.push_back(dir.File(name));
        const TCliRun run = RunCli(arguments);
        if (c.FailingOutput != nullptr) {
            EXPECT_EQ(run.Status, kExitFailed);
            EXPECT_NE(run.Err.find("Error-message: \"File " + dir.File(c.FailingOutput) +
                                   " is also a picture of this run\""),
                      std::string::npos)
                << run.Err;
            // The later file converted its own picture: still the blue one.
            EXPECT_EQ(ReadFileBytes(dir.File("x.BMP")), kBlue);
        } else {
            EXPECT_EQ(run.Status, kExitConverted) << run.Err;
        }
        if (jobs == 1)
            first = run;
        else
            EXPECT_EQ(run, first);
    }
}

INSTANTIATE_TEST_SUITE_P(Lists, OwnSources, ::testing::ValuesIn(kOwnSourceCases),
                         [](const ::testing::TestParamInfo<TOwnSourceCase>& info) { return std::string(info.param.Name); });

// ---- a name taken by another process while the file is saved ----

class TAnswers : public IProgressWindow, public IMessageBoxes {
public:
    void Show() override {}
    void SetStatusText(const std::string&) override {}
    void SetProgress(int) override {}
    void RepaintNow() override {}
    void Close() override {}
    bool StopRequested() const override { return false; }
    TModalResult MessageDlg(const std::string& text, TMsgDlgType kind, TMsgDlgButtons) override {
        Shown.push_back(text);
        return kind == TMsgDlgType::mtConfirmation ? Answer : TModalResult::mrOk;
    }
    TModalResult Answer = TModalResult::mrNo;
    std::vector<std::string> Shown;
};

struct TRaceCase {
    const char* Name;
    TOverwritePolicy Policy;
    TModalResult Answer;
    bool Replaced;
    const char* Error;  // the run's error box text after "Error-message: ", or empty
};

const TRaceCase kRaceCases[] = {
    {"Keep", TOverwritePolicy::Keep, TModalResult::mrNone, false, "already exists (use --overwrite to replace it)"},
    {"AskedNo", TOverwritePolicy::Ask, TModalResult::mrNo, false, ""},
    {"AskedYes", TOverwritePolicy::Ask, TModalResult::mrYes, true, ""},
    {"Replace", TOverwritePolicy::Replace, TModalResult::mrNone, true, ""},
};

void PrintTo(const TRaceCase& c, std::ostream* os) { *os << c.Name; }

class LostRace : public NothingLost, public ::testing::WithParamInterface<TRaceCase> {};

TEST_P(LostRace, TheOtherProcesssOutputStaysUnlessReplacingIsAllowed) {
    const TRaceCase& c = GetParam();
    WriteFileBytes(dir.File("x.bmp"), kRed);
    fs::create_directory(dir.File("theirs"));
    WriteFileBytes(dir.File("theirs/x.bmp"), kBlue);
    // The other process converts its own x.bmp into this folder, after this run looked and
    // found no x.BMP there.
    TMidSaveBMP::MidSave = [&] {
        ASSERT_FALSE(fs::exists(dir.File("x.BMP")));
        // Its messages go into theirs/, out of the folder looked at.
        ASSERT_EQ(test::RunCliProcess(dir.Path() / "theirs" / "x", {"-o", dir.Path().string(), dir.File("theirs/x.bmp")})
                      .Status,
                  0);
    };
    std::vector<TFileListEntry> files = {{dir.File("x.bmp"), 0}};
    TAnswers boxes;
    boxes.Answer = c.Answer;
    TRunOptions options;
    options.Overwrite = c.Policy;
    ConvertFileList(boxes, files, TMidSaveBMP::Format(), boxes, options);
    TMidSaveBMP::MidSave = nullptr;

    EXPECT_EQ(ReadFileBytes(dir.File("x.BMP")), c.Replaced ? kRed : kBlue);
    EXPECT_EQ(files.empty(), c.Replaced);
    const bool asked = c.Policy == TOverwritePolicy::Ask;
    ASSERT_EQ(boxes.Shown.size(), asked || *c.Error != '\0' ? 2u : 1u);
    if (asked) {
        EXPECT_EQ(boxes.Shown[0], "File \"" + dir.File("x.BMP") + "\" already exists.\rDo you want to replace it?");
    }
    if (*c.Error != '\0') {
        EXPECT_NE(boxes.Shown[0].find("File " + dir.File("x.BMP") + " " + c.Error), std::string::npos) << boxes.Shown[0];
    }
    EXPECT_EQ(FolderNames(dir.Path()), (std::set<std::string>{"theirs", "x.BMP", "x.bmp"}));
}

INSTANTIATE_TEST_SUITE_P(Policies, LostRace, ::testing::ValuesIn(kRaceCases),
                         [](const ::testing::TestParamInfo<TRaceCase>& info) { return std::string(info.param.Name); });

// ---- a source that changes while it is read ----

struct TChangeCase {
    const char* Name;
    std::function<void(const std::string& path)> Change;
    bool Fails;
};

void SetModified(const std::string& path, time_t seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

const TChangeCase kChangeCases[] = {
    {"Grew", [](const std::string& path) { std::ofstream(path, std::ios::app) << "more"; }, true},
    {"Shrank", [](const std::string& path) { fs::resize_file(path, 20); }, true},
    {"RewrittenWithTheSameSize", [](const std::string& path) { SetModified(path, 1'000'000'000); }, true},
    // Renamed or removed, the file that was read is whole.
    {"Renamed", [](const std::string& path) { fs::rename(path, path + ".moved"); }, false},
    {"Removed", [](const std::string& path) { fs::remove(path); }, false},
    {"Unchanged", [](const std::string&) {}, false},
};

void PrintTo(const TChangeCase& c, std::ostream* os) { *os << c.Name; }

class ChangedSource : public NothingLost, public ::testing::WithParamInterface<TChangeCase> {};

TEST_P(ChangedSource, FailsInsteadOfConvertingAPartialPicture) {
    RegisterGraphicFormat("changing", "Bitmaps changed after reading", TAfterLoadBitmap::StaticClass());
    const std::string source = dir.File("photo.changing");
    WriteFileBytes(source, test::PatternBmp24(16, 16));
    TAfterLoadBitmap::AfterLoad = [&] { GetParam().Change(source); };
    const TCliRun run = RunCli({"-f", "png", source});
    TAfterLoadBitmap::AfterLoad = nullptr;
    UnregisterGraphicFormats(TAfterLoadBitmap::StaticClass());
    if (GetParam().Fails) {
        EXPECT_EQ(run.Status, kExitFailed);
        EXPECT_NE(run.Err.find("Error-message: \"File " + source + " changed while it was read\""), std::string::npos)
            << run.Err;
        EXPECT_FALSE(fs::exists(dir.File("photo.PNG")));
    } else {
        EXPECT_EQ(run.Status, kExitConverted) << run.Err;
        EXPECT_TRUE(fs::exists(dir.File("photo.PNG")));
    }
}

INSTANTIATE_TEST_SUITE_P(Changes, ChangedSource, ::testing::ValuesIn(kChangeCases),
                         [](const ::testing::TestParamInfo<TChangeCase>& info) { return std::string(info.param.Name); });

// ---- temporary files, lists and deep trees ----

// The process id of a child that has ended: no process has it.
pid_t GoneProcess() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

TEST_F(NothingLost, TheNextRunRemovesTemporaryFilesOfProcessesThatAreGone) {
    WriteFileBytes(dir.File("a.bmp"), kRed);
    const std::string stale = ".varnel-" + std::to_string(GoneProcess()) + "-Ab3dE9";
    const std::string running = ".varnel-1-Ab3dE9";  // the first process runs for ever
    WriteFileBytes(dir.File(stale), {1, 2, 3});
    WriteFileBytes(dir.File(running), {1, 2, 3});
    EXPECT_EQ(RunCli({dir.File("a.bmp")}).Status, kExitConverted);
    EXPECT_EQ(FolderNames(dir.Path()), (std::set<std::string>{"a.BMP", "a.bmp", running}));
}

TEST_F(NothingLost, AFolderInAListFailsAsItsEntry) {
    WriteFileBytes(dir.File("a.bmp"), kRed);
    fs::create_directory(dir.File("folder.bmp"));
    std::istringstream list(dir.File("folder.bmp") + "\n" + dir.File("a.bmp") + "\n");
    const TCliRun run = RunCli({"--files-from", "-"}, &list);
    EXPECT_EQ(run.Status, kExitFailed);
    EXPECT_EQ(run.Out, "1 of 2 files successfully converted to BMP\n");
    EXPECT_NE(run.Err.find("Error-message: \"Cannot open file " + dir.File("folder.bmp") + "\""), std::string::npos)
        << run.Err;
    // On the command line itself it stays a usage error.
    EXPECT_EQ(RunCli({dir.File("folder.bmp")}).Status, kExitUsage);
}

// Folders made one inside the other through descriptors, as deep as it takes for their path to
// pass the longest one the system opens; removed the same way.
class TDeepFolders {
public:
    TDeepFolders(const fs::path& top, int levels) : top_(top), name_(200, 'd'), levels_(levels) {
        int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY);
        path_ = top.string();
        for (int i = 0; i < levels; ++i) {
            ::mkdirat(fd, name_.c_str(), 0755);
            const int next = ::openat(fd, name_.c_str(), O_RDONLY | O_DIRECTORY);
            ::close(fd);
            fd = next;
            path_ += "/" + name_;
        }
        deepest_ = fd;
    }
    ~TDeepFolders() {
        ::close(deepest_);
        Remove(::open(top_.c_str(), O_RDONLY | O_DIRECTORY), 0);
    }
    void Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        const int fd = ::openat(deepest_, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(fd);
    }
    const std::string& Path() const { return path_; }

private:
    void Remove(int fd, int level) {
        if (level < levels_) {
            Remove(::openat(fd, name_.c_str(), O_RDONLY | O_DIRECTORY), level + 1);
            ::unlinkat(fd, name_.c_str(), AT_REMOVEDIR);
        } else {
            for (const char* file : {"deep.bmp", "deep.BMP"}) ::unlinkat(fd, file, 0);
        }
        ::close(fd);
    }

    fs::path top_;
    std::string name_;
    int levels_;
    std::string path_;
    int deepest_ = -1;
};

TEST_F(NothingLost, PicturesDeeperThanTheLongestPathFailCountedWithTheirPath) {
    const TDeepFolders deep(dir.Path(), 22);
    ASSERT_GT(deep.Path().size(), static_cast<size_t>(PATH_MAX));
    deep.Write("deep.bmp", kRed);
    WriteFileBytes(dir.File("shallow.bmp"), kBlue);
    const TCliRun run = RunCli({"-r", dir.Path().string()});
    EXPECT_EQ(run.Status, kExitFailed);
    EXPECT_EQ(run.Out, "1 of 2 files successfully converted to BMP\n");
    EXPECT_NE(run.Err.find("Error-message: \"Cannot open file " + deep.Path() + "/deep.bmp\""), std::string::npos);
}

}  // namespace
}  // namespace varnel

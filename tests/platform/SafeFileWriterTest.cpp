// The safe writer and its temporary files: nothing under the destination's name until the
// commit, and nothing at all of a writer that never commits; a commit that may not replace
// leaves whatever took the name meanwhile; refusals name the system's reason; named temporary
// files are short, and those of processes that are gone are removed by the next sweep.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>

#include "platform/Exceptions.h"
#include "platform/SafeFileWriter.h"
#include "platform/TemporaryFiles.h"
#include "support/TestSupport.h"

namespace varnel {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

std::set<std::string> Names(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

const std::vector<uint8_t> kOld = {9, 9, 9};
const std::vector<uint8_t> kNew = {1, 2};

TEST(SafeFileWriter, WritesUnderNoNameAndReplacesOnlyOnCommit) {
    TempDir dir;
    const std::string target = dir.File("out.BMP");
    WriteFileBytes(target, kOld);
    ::chmod(target.c_str(), 0640);
    {
        TSafeFileWriter writer(target);
        writer.Stream().WriteBuffer(kNew);
        // The file system has unnamed files: no second name shows while the bytes are written.
        EXPECT_EQ(Names(dir.Path()), std::set<std::string>{"out.BMP"});
        // Destroyed without Commit, as when an encoder raises half way.
    }
    EXPECT_EQ(ReadFileBytes(target), kOld);
    EXPECT_EQ(Names(dir.Path()), std::set<std::string>{"out.BMP"});

    TSafeFileWriter writer(target);
    writer.Stream().WriteBuffer(kNew);
    EXPECT_TRUE(writer.Commit());
    EXPECT_EQ(ReadFileBytes(target), kNew);
    EXPECT_EQ(Names(dir.Path()), std::set<std::string>{"out.BMP"});
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
}

struct TRefusalCase {
    const char* Name;
    std::function<std::string(const TempDir&)> Destination;  // made ready, returns its path
    const char* Reason;
};

const TRefusalCase kRefusals[] = {
    {"ReadOnlyFile",
     [](const TempDir& dir) {
         WriteFileBytes(dir.File("locked.BMP"), {7});
         ::chmod(dir.File("locked.BMP").c_str(), 0444);
         return dir.File("locked.BMP");
     },
     "Permission denied"},
    {"Folder", [](const TempDir& dir) { return dir.Path().string(); }, "Is a directory"},
    {"TrailingSlash", [](const TempDir& dir) { return dir.File("new/"); }, "Is a directory"},
    {"MissingFolder", [](const TempDir& dir) { return dir.File("missing/x.BMP"); }, "No such file or directory"},
    {"FileAsFolder",
     [](const TempDir& dir) {
         WriteFileBytes(dir.File("plain"), {1});
         return dir.File("plain/x.BMP");
     },
     "Not a directory"},
};

class SafeFileWriterRefusal : public ::testing::TestWithParam<TRefusalCase> {};

TEST_P(SafeFileWriterRefusal, NamesTheSystemsReasonAndLeavesNothing) {
    TempDir dir;
    const std::string path = GetParam().Destination(dir);
    const std::set<std::string> before = Names(dir.Path());
    try {
        TSafeFileWriter writer(path);
        FAIL() << path;
    } catch (const EFCreateError& error) {
        EXPECT_EQ(error.Message(), "Cannot create file " + path + ": " + GetParam().Reason);
    }
    EXPECT_EQ(Names(dir.Path()), before);
}

INSTANTIATE_TEST_SUITE_P(Destinations, SafeFileWriterRefusal, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<TRefusalCase>& info) { return std::string(info.param.Name); });

// Something takes the name between the writer's start and its commit: a commit that may not
// replace leaves it as it is and may then be told to replace after all.
TEST(SafeFileWriter, CommitWithoutReplaceKeepsWhatTookTheName) {
    const std::vector<std::pair<const char*, std::function<void(const std::string&)>>> takers = {
        {"file", [](const std::string& path) { WriteFileBytes(path, kOld); }},
        {"dangling link", [](const std::string& path) { fs::create_symlink("nowhere", path); }},
    };
    for (const auto& [what, take] : takers) {
        SCOPED_TRACE(what);
        TempDir dir;
        const std::string target = dir.File("out.PNG");
        TSafeFileWriter writer(target);
        writer.Stream().WriteBuffer(kNew);
        take(target);
        const std::set<std::string> taken = Names(dir.Path());
        const fs::file_status status = fs::symlink_status(target);
        EXPECT_FALSE(writer.Commit(false));
        EXPECT_EQ(Names(dir.Path()), taken);
        EXPECT_EQ(fs::symlink_status(target).type(), status.type());
        EXPECT_TRUE(writer.Commit(true));
        EXPECT_EQ(ReadFileBytes(target), kNew);
        EXPECT_EQ(Names(dir.Path()), std::set<std::string>{"out.PNG"});
    }
}

// The longest name a folder allows still takes a safe write: no temporary name is longer.
TEST(SafeFileWriter, TheLongestNameStillCommits) {
    TempDir dir;
    const std::string target = dir.File(std::string(251, 'n') + ".BMP");
    TSafeFileWriter writer(target);
    writer.Stream().WriteBuffer(kNew);
    EXPECT_TRUE(writer.Commit(false));
    EXPECT_EQ(ReadFileBytes(target), kNew);
}

// A process id that no process has: a child that has ended and been reaped.
pid_t GoneProcess() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

// Where files have no unnamed form, temporary files are named: short, refused a taken name on
// commit, and found again by a later sweep only once their process is gone.
TEST(TemporaryFiles, NamedFilesAreShortRefuseATakenNameAndOutliveOnlyTheirProcess) {
    TempDir dir;
    const int folder = ::open(dir.Path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    std::string name;
    const int fd = CreateTemporaryFile(folder, dir.Path().string(), 0644, name);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(name.rfind(".varnel-" + std::to_string(::getpid()) + "-", 0), 0u) << name;
    EXPECT_LE(name.size(), 24u);
    WriteFileBytes(dir.File("taken.BMP"), kOld);
    errno = 0;
    EXPECT_FALSE(CommitTemporaryFile(folder, dir.Path().string(), name, "taken.BMP", false));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(ReadFileBytes(dir.File("taken.BMP")), kOld);
    EXPECT_TRUE(CommitTemporaryFile(folder, dir.Path().string(), name, "free.BMP", false));
    EXPECT_EQ(Names(dir.Path()), (std::set<std::string>{"free.BMP", "taken.BMP"}));
    ::close(folder);

    const std::string gone = ".varnel-" + std::to_string(GoneProcess()) + "-Ab3dE9";
    const std::set<std::string> kept = {
        "free.BMP", "taken.BMP",
        ".varnel-" + std::to_string(::getpid()) + "-Ab3dE9",  // this process's own
        ".varnel-1-Ab3dE9",                                 // a process that runs
        ".varnel-x-Ab3dE9", ".varnel-12-long-name",          // not names of ours
    };
    for (const std::string& file : kept) WriteFileBytes(dir.File(file), {1});
    WriteFileBytes(dir.File(gone), {1});
    EXPECT_EQ(RemoveStaleTemporaryFiles(dir.Path().string()), 1);
    EXPECT_EQ(Names(dir.Path()), kept);
}

}  // namespace
}  // namespace varnel

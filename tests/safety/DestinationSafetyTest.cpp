// Saving fails at chosen points, for every destination format, with the destination absent and
// present: the disk fills up at the first byte or part-way (a file size limit, with its signal
// ignored so that writes fail instead), the destination file or its folder is read-only, or the
// folder disappears between loading and saving. In every case the command line reports the
// failure with the file stream's message and the system's reason, an existing destination keeps
// its bytes and its permissions, and no temporary file is left behind.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <sstream>

#include "app/run/ConvertRun.h"
#include "app/run/FormatUnits.h"
#include "cli/CommandLine.h"
#include "graphics/Bitmap.h"
#include "graphics/FileFormats.h"
#include "safety/SafetyFiles.h"
#include "safety/SafetyHooks.h"
#include "support/TestSupport.h"

namespace varnel {
namespace {

namespace fs = std::filesystem;
using test::FolderNames;
using test::TAfterLoadBitmap;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

enum class TFault { DiskFullAtFirstByte, DiskFullPartWay, ReadOnlyFile, ReadOnlyFolder, FolderDisappears };

const char* FaultName(TFault fault) {
    switch (fault) {
        case TFault::DiskFullAtFirstByte: return "DiskFullAtFirstByte";
        case TFault::DiskFullPartWay: return "DiskFullPartWay";
        case TFault::ReadOnlyFile: return "ReadOnlyFile";
        case TFault::ReadOnlyFolder: return "ReadOnlyFolder";
        case TFault::FolderDisappears: return "FolderDisappears";
    }
    return "?";
}

// The system's reason that the message of a fault ends with.
const char* FaultReason(TFault fault) {
    switch (fault) {
        case TFault::DiskFullAtFirstByte:
        case TFault::DiskFullPartWay: return "File too large";
        case TFault::ReadOnlyFile:
        case TFault::ReadOnlyFolder: return "Permission denied";
        case TFault::FolderDisappears: return "Not a directory";
    }
    return "?";
}

// Every output of the source below is larger than this, so that the part-way limit stops the
// encoder in the middle of the file (checked by EveryFormatSavesMoreThanThePartWayLimit).
constexpr rlim_t kPartWayLimit = 150;
constexpr int32_t kSourceSide = 128;
constexpr uid_t kNobody = 65534;

struct TSafetyCase {
    TFault Fault;
    bool Present;  // a destination file exists before the run
    int Format;    // row of the destination table
};

std::string CaseName(const ::testing::TestParamInfo<TSafetyCase>& info) {
    return std::string(FaultName(info.param.Fault)) + (info.param.Present ? "_Present_" : "_Absent_") +
           DestinationFormats()[static_cast<size_t>(info.param.Format)]->ExtensionText;
}

void PrintTo(const TSafetyCase& c, std::ostream* os) {
    *os << FaultName(c.Fault) << (c.Present ? ", destination present, " : ", destination absent, ")
        << DestinationFormats()[static_cast<size_t>(c.Format)]->ExtensionText;
}

std::vector<TSafetyCase> AllCases() {
    std::vector<TSafetyCase> cases;
    for (TFault fault : {TFault::DiskFullAtFirstByte, TFault::DiskFullPartWay, TFault::ReadOnlyFile,
                         TFault::ReadOnlyFolder, TFault::FolderDisappears})
        for (bool present : {false, true})
            for (int format = 0; format < static_cast<int>(DestinationFormats().size()); ++format)
                if (present || fault != TFault::ReadOnlyFile) cases.push_back({fault, present, format});
    return cases;
}

// Sets a limit on the size of files written and ignores the signal it raises, until destroyed.
class TFileSizeLimit {
public:
    explicit TFileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    }
    ~TFileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, oldHandler_);
    }

private:
    rlimit saved_{};
    void (*oldHandler_)(int) = nullptr;
};

// Root may write into any folder, so a read-only folder only works for another user: while
// this lives, a root process acts as the unprivileged user "nobody".
class TUnprivileged {
public:
    TUnprivileged() : wasRoot_(::geteuid() == 0) {
        if (wasRoot_) {
            EXPECT_EQ(::setegid(kNobody), 0);
            EXPECT_EQ(::seteuid(kNobody), 0);
        }
    }
    ~TUnprivileged() {
        if (wasRoot_) {
            EXPECT_EQ(::seteuid(0), 0);
            EXPECT_EQ(::setegid(0), 0);
        }
    }

private:
    bool wasRoot_;
};

class DestinationSafety : public ::testing::TestWithParam<TSafetyCase> {
protected:
    static void SetUpTestSuite() {
        InitializeFormatUnits();
        RegisterGraphicFormat("afterload", "Bitmaps with a hook after loading", TAfterLoadBitmap::StaticClass());
    }
    static void TearDownTestSuite() { UnregisterGraphicFormats(TAfterLoadBitmap::StaticClass()); }

    void SetUp() override {
        // Reachable for "nobody": the temporary folder is private to root otherwise.
        fs::permissions(dir.Path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
        fs::create_directory(folder);
    }
    void TearDown() override { TAfterLoadBitmap::AfterLoad = nullptr; }

    // With replacing allowed, so that a present destination meets the save itself.
    int Convert(int format, const std::string& source) {
        return RunCommandLine(
            {"--overwrite", "-f", DestinationFormats()[static_cast<size_t>(format)]->ExtensionText, source}, out, err);
    }

    TempDir dir;
    const fs::path folder = dir.Path() / "pictures";
    std::ostringstream out, err;
};

TEST_P(DestinationSafety, ExistingDestinationUnchangedNoTemporaryFileAndTheStreamsMessage) {
    const TSafetyCase c = GetParam();
    const std::string extension = DestinationFormats()[static_cast<size_t>(c.Format)]->ExtensionText;
    const fs::path source = folder / "photo.afterload";
    const fs::path destination = folder / ("photo." + extension);
    WriteFileBytes(source, test::PatternBmp24(kSourceSide, kSourceSide));
    const std::vector<uint8_t> previous = {'a', 'n', ' ', 'e', 'a', 'r', 'l', 'i', 'e', 'r', ' ', 'f', 'i', 'l', 'e'};
    if (c.Present) {
        WriteFileBytes(destination, previous);
        const fs::perms readable = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
        fs::permissions(destination, c.Fault == TFault::ReadOnlyFile ? readable : readable | fs::perms::owner_write);
    }
    const fs::perms previousPermissions = c.Present ? fs::status(destination).permissions() : fs::perms::none;
    const std::set<std::string> names = FolderNames(folder);

    // The folder the destination was in when the run started: moved aside when it disappears.
    fs::path kept = folder;
    const std::vector<uint8_t> inTheFoldersPlace = {'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'l', 'd', 'e', 'r'};
    if (c.Fault == TFault::FolderDisappears) {
        kept = dir.Path() / "moved";
        TAfterLoadBitmap::AfterLoad = [&] {
            fs::rename(folder, kept);
            WriteFileBytes(folder, inTheFoldersPlace);
        };
    }

    int status;
    if (c.Fault == TFault::DiskFullAtFirstByte || c.Fault == TFault::DiskFullPartWay) {
        const TFileSizeLimit limit(c.Fault == TFault::DiskFullAtFirstByte ? 0 : kPartWayLimit);
        status = Convert(c.Format, source.string());
    } else if (c.Fault == TFault::ReadOnlyFolder) {
        fs::permissions(folder, fs::perms::owner_write, fs::perm_options::remove);
        {
            const TUnprivileged nobody;
            status = Convert(c.Format, source.string());
        }
        fs::permissions(folder, fs::perms::owner_write, fs::perm_options::add);
    } else {
        status = Convert(c.Format, source.string());
    }

    const bool diskFull = c.Fault == TFault::DiskFullAtFirstByte || c.Fault == TFault::DiskFullPartWay;
    const std::string message = (diskFull ? std::string("Stream write error") : "Cannot create file " + destination.string()) +
                                ": " + FaultReason(c.Fault);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err.str().substr(err.str().find('\n') + 1),
              "Error: Sorry, could not convert file \"" + source.string() + "\".\nError-message: \"" + message +
                  "\"\n");
    EXPECT_EQ(out.str(), "0 of 1 files successfully converted to " + extension + "\n");
    EXPECT_EQ(FolderNames(kept), names);
    if (c.Present) {
        EXPECT_EQ(ReadFileBytes(kept / destination.filename()), previous);
        EXPECT_EQ(fs::status(kept / destination.filename()).permissions(), previousPermissions);
    }
    if (c.Fault == TFault::FolderDisappears) {
        EXPECT_EQ(ReadFileBytes(folder), inTheFoldersPlace);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, DestinationSafety, ::testing::ValuesIn(AllCases()), CaseName);

// Without a fault the same source converts to every format, and each output is larger than the
// part-way limit, so that the limit really stops an encoder in the middle of its file.
TEST_F(DestinationSafety, EveryFormatSavesMoreThanThePartWayLimit) {
    const fs::path source = folder / "photo.bmp";
    WriteFileBytes(source, test::PatternBmp24(kSourceSide, kSourceSide));
    for (int format = 0; format < static_cast<int>(DestinationFormats().size()); ++format) {
        SCOPED_TRACE(DestinationFormats()[static_cast<size_t>(format)]->ExtensionText);
        EXPECT_EQ(Convert(format, source.string()), 0) << err.str();
        const fs::path output = folder / (std::string("photo.") + DestinationFormats()[static_cast<size_t>(format)]->ExtensionText);
        EXPECT_GT(fs::file_size(output), kPartWayLimit);
    }
    EXPECT_EQ(FolderNames(folder).size(), 1 + DestinationFormats().size());
}

}  // namespace
}  // namespace varnel

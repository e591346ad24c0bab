// The decoding sandbox holds: a reader that tries to write a file, read one, open a socket or
// start a program is refused by the system, one that crashes, hangs or takes all memory fails
// only its own file with a clear message, and the batch converts the other files. Every
// helper is under its system-call filter while it decodes, and a stop ends the helpers.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/run/BatchWorkers.h"
#include "app/run/FormatUnits.h"
#include "cli/CommandLine.h"
#include "sandbox/DecodeSandbox.h"
#include "support/FaultyFormat.h"
#include "support/PictureComparison.h"
#include "support/TestSupport.h"
#include "support/TinyFormat.h"

namespace varnel {
namespace {

using test::FaultyFile;
using test::TempDir;
using test::WriteFileBytes;

#ifdef VARNEL_SANITIZED
// The sanitizer's own fault handler reports the crash and ends the helper with an exit code.
constexpr const char* kCrashMessage = "The picture could not be read safely: the decoder stopped (";
#else
constexpr const char* kCrashMessage = "The picture could not be read safely: the decoder stopped (signal 11)";
#endif

const std::vector<uint8_t> kTinyPicture = {'T', 'S', 'T', 1, 1, 10, 20, 30};

class DecodeSandbox : public ::testing::Test {
protected:
    void SetUp() override { InitializeFormatUnits(); }

    // Converts the files to TST with the arguments given first; what the run printed.
    std::string Convert(std::vector<std::string> arguments, const std::vector<std::string>& files, int expectedStatus) {
        arguments.insert(arguments.begin(), {"-f", "tst", "-y"});
        arguments.insert(arguments.end(), files.begin(), files.end());
        std::ostringstream out, err;
        EXPECT_EQ(RunCommandLine(arguments, out, err), expectedStatus) << err.str();
        return out.str() + err.str();
    }

    test::TTinyFormatRegistration tiny_;
    test::TFaultyFormatRegistration faulty_;
    TempDir dir_;
};

struct TAttempt {
    const char* File;
    char Action;
    // The argument, in the test's folder when it is a name.
    const char* Argument;
    // What the reader was told: a refusal by the system.
    const char* Refusal;
};

TEST_F(DecodeSandbox, FaultyReadersAreContainedAndTheBatchGoesOn) {
    WriteFileBytes(dir_.File("secret.txt"), {'s'});
    const std::vector<TAttempt> attempts = {
        {"write.flt", 'W', "taken.txt", "open: Operation not permitted"},
        {"read.flt", 'R', "secret.txt", "open: Operation not permitted"},
        {"socket.flt", 'S', "", "socket: Operation not permitted"},
        {"spawn.flt", 'X', "/bin/true", "spawn: Operation not permitted"},
    };
    std::vector<std::string> files = {dir_.File("first.tst")};
    WriteFileBytes(files.back(), kTinyPicture);
    for (const TAttempt& attempt : attempts) {
        const std::string argument = std::string(attempt.Argument).find('/') == std::string::npos
                                         ? dir_.File(attempt.Argument)
                                         : attempt.Argument;
        files.push_back(dir_.File(attempt.File));
        WriteFileBytes(files.back(), FaultyFile(attempt.Action, *attempt.Argument ? argument : ""));
    }
    files.push_back(dir_.File("crash.flt"));
    WriteFileBytes(files.back(), FaultyFile('C'));
    files.push_back(dir_.File("last.tst"));
    WriteFileBytes(files.back(), kTinyPicture);

    const std::string err = Convert({"-j", "3"}, files, 1);
    for (const TAttempt& attempt : attempts) {
        const std::string warning = "Warning: \"" + dir_.File(attempt.File) + "\": " + attempt.Refusal;
        EXPECT_NE(err.find(warning), std::string::npos) << attempt.File << "\n" << err;
        EXPECT_TRUE(std::filesystem::exists(dir_.Path() / std::filesystem::path(attempt.File).replace_extension("TST")))
            << attempt.File;
    }
    EXPECT_FALSE(std::filesystem::exists(dir_.File("taken.txt")));
    EXPECT_NE(err.find("Error-message: \"" + std::string(kCrashMessage)), std::string::npos) << err;
    EXPECT_FALSE(std::filesystem::exists(dir_.File("crash.TST")));
    EXPECT_EQ(test::ReadFileBytes(dir_.File("first.TST")), kTinyPicture);
    EXPECT_EQ(test::ReadFileBytes(dir_.File("last.TST")), kTinyPicture);
    EXPECT_NE(err.find("6 of 7 files successfully converted"), std::string::npos) << err;
}

// The same readers get through without the sandbox: what the test above sees refused is the
// sandbox's doing.
TEST_F(DecodeSandbox, WithoutItTheSameReadersGetThrough) {
    const std::vector<std::string> files = {dir_.File("write.flt"), dir_.File("socket.flt")};
    WriteFileBytes(files[0], FaultyFile('W', dir_.File("taken.txt")));
    WriteFileBytes(files[1], FaultyFile('S'));
    const std::string err = Convert({"--no-sandbox"}, files, 0);
    EXPECT_TRUE(std::filesystem::exists(dir_.File("taken.txt")));
    EXPECT_NE(err.find("\": socket: done"), std::string::npos) << err;
}

// The processes the test program started that are still there.
std::vector<pid_t> ChildProcesses() {
    std::vector<pid_t> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) continue;
        std::istringstream fields(line.substr(line.rfind(')') + 2));
        char state = 0;
        pid_t parent = 0;
        fields >> state >> parent;
        if (parent == getpid() && state != 'Z') children.push_back(std::stoi(name));
    }
    return children;
}

std::string StatusLine(pid_t process, const std::string& key) {
    std::ifstream status("/proc/" + std::to_string(process) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(key + ":", 0) == 0) return line.substr(key.size() + 1);
    return {};
}

std::string NamespaceOf(pid_t process, const char* kind) {
    std::error_code ignored;
    return std::filesystem::read_symlink("/proc/" + std::to_string(process) + "/ns/" + kind, ignored).string();
}

// Whether this system lets a process make user and network namespaces of its own.
bool NamespacesAllowed() {
    const pid_t probe = fork();
    if (probe == 0) _exit(unshare(CLONE_NEWUSER | CLONE_NEWNET) == 0 ? 0 : 1);
    int status = 0;
    waitpid(probe, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(DecodeSandbox, EveryHelperIsFilteredWhileItDecodesAndAStopEndsThem) {
    constexpr int kJobs = 3;
    for (int i = 0; i < kJobs; ++i) WriteFileBytes(dir_.File("wait" + std::to_string(i) + ".flt"), FaultyFile('H'));
    TBatchWorkers::TSettings settings;
    settings.Total = kJobs;
    settings.Jobs = kJobs;
    settings.PathOf = [this](int index) { return dir_.File("wait" + std::to_string(index) + ".flt"); };
    settings.Conversion.Destination = &test::TinyFormat();
    settings.ExtensionText = "TST";
    settings.Overwrite = TOverwritePolicy::Replace;
    std::vector<pid_t> helpers;
    {
        TBatchWorkers workers(settings);
        // Each file's reader waits for ever inside its helper: once as many helpers as workers
        // show their filter, each is in the middle of a decode.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            helpers = ChildProcesses();
            const bool allFiltered = std::all_of(helpers.begin(), helpers.end(), [](pid_t p) { return StatusLine(p, "Seccomp") == "\t2"; });
            if (helpers.size() == kJobs && allFiltered) break;
            std::this_thread::yield();
        }
        ASSERT_EQ(helpers.size(), static_cast<size_t>(kJobs));
        const bool ownNamespaces = NamespacesAllowed();
        for (const pid_t helper : helpers) {
            EXPECT_EQ(StatusLine(helper, "Seccomp"), "\t2") << helper;
            EXPECT_EQ(StatusLine(helper, "NoNewPrivs"), "\t1") << helper;
            if (ownNamespaces) {
                EXPECT_NE(NamespaceOf(helper, "net"), NamespaceOf(getpid(), "net")) << helper;
                EXPECT_NE(NamespaceOf(helper, "user"), NamespaceOf(getpid(), "user")) << helper;
            }
        }
        workers.Stop();
        EXPECT_EQ(workers.FirstState() == TBatchWorkers::TState::Converting ||
                      workers.FirstState() == TBatchWorkers::TState::Stopped,
                  true);
    }
    // The workers are gone, and with them their helpers, ended and reaped.
    EXPECT_TRUE(ChildProcesses().empty());
    for (const pid_t helper : helpers) EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(helper)));
}

struct TLimitCase {
    char Action;
    TDecodeSandboxSettings Settings;
    const char* Message;
};

TEST_F(DecodeSandbox, ALimitEndsTheHelperAndTheNextFileHasANewOne) {
    std::vector<TLimitCase> cases = {
        {'H', {.HelperPath = {}, .TimeLimitSeconds = 1}, "The picture could not be read safely: the decoder took longer than 1 seconds"},
        {'C', {}, kCrashMessage},
    };
#ifndef VARNEL_SANITIZED
    cases.push_back({'M', {.HelperPath = {}, .MemoryLimit = int64_t{1} << 30},
                     "The picture could not be read safely: the decoder went past its memory limit of 1024 MB"});
#endif
    for (const TLimitCase& limit : cases) {
        SCOPED_TRACE(limit.Action);
        TDecodeSandbox sandbox(limit.Settings);
        TMemoryStream faulty(FaultyFile(limit.Action));
        try {
            sandbox.Read(test::FaultyFormat(), faulty, TDecodeContext::Default());
            ADD_FAILURE() << "read";
        } catch (const Exception& error) {
            EXPECT_EQ(error.Message().rfind(limit.Message, 0), 0u) << error.Message();
        }
        EXPECT_EQ(sandbox.HelperProcess(), -1);
        TMemoryStream tiny(kTinyPicture);
        TImage picture = sandbox.Read(test::TinyFormat(), tiny, TDecodeContext::Default());
        EXPECT_EQ(picture.FirstFrame(TDecodeContext::Default()).Pixels.Row(0)[2], 30);
        EXPECT_GT(sandbox.HelperProcess(), 0);
    }
}

// A reader's own error comes back with its text and class, as when read in the program, and
// the helper goes on serving.
TEST_F(DecodeSandbox, AReadersErrorComesBackAsItsOwn) {
    TDecodeSandbox sandbox;
    const std::vector<std::pair<const TFormatDescriptor*, std::vector<uint8_t>>> files = {
        {&test::TinyFormat(), {'T', 'S', 'T', 2, 2, 1}},
        {&test::FaultyFormat(), {'F', 'L', 'T', '?'}},
    };
    pid_t helper = -1;
    for (const auto& [format, bytes] : files) {
        std::string inProcess, sandboxed;
        try {
            TMemoryStream stream(bytes);
            format->Read(stream, TDecodeContext::Default());
        } catch (const Exception& error) {
            inProcess = std::string(typeid(error).name()) + " " + error.Message();
        }
        try {
            TMemoryStream stream(bytes);
            sandbox.Read(*format, stream, TDecodeContext::Default());
        } catch (const Exception& error) {
            sandboxed = std::string(typeid(error).name()) + " " + error.Message();
        }
        EXPECT_FALSE(inProcess.empty());
        EXPECT_EQ(sandboxed, inProcess);
        if (helper == -1) helper = sandbox.HelperProcess();
        EXPECT_EQ(sandbox.HelperProcess(), helper);
    }
}

// The pictures of the formats read in the helper (by the program's own helper) arrive as the
// program itself reads them, with the same warnings, and damaged files fail with the same
// errors.
TEST(DecodeSandboxFormats, PicturesArriveAsTheProgramReadsThem) {
    InitializeFormatUnits();
    TDecodeSandbox sandbox;
    for (const char* folder : {"webp", "tiff", "jxl", "avif"}) {
        for (const std::filesystem::path& path : test::TestDataFiles(folder)) {
            SCOPED_TRACE(path.string());
            // An extension no format reads (.avifs) fails alike in both.
            const TFormatDescriptor* reader = ProgramFormats().FindByExtension(path.extension().string().substr(1));
            if (reader != nullptr) {
                EXPECT_EQ(ReadsInProcess(*reader), reader->Name == "JPEG");
            }
            TWarningList warningsHere, warningsThere;
            TDecodeContext here, there;
            here.Warnings = &warningsHere;
            there.Warnings = &warningsThere;
            std::string errorHere, errorThere;
            TImage pictureHere, pictureThere;
            try {
                pictureHere = ReadPicture(path.string(), here);
            } catch (const Exception& error) {
                errorHere = error.Message();
            }
            try {
                pictureThere = ReadPicture(path.string(), there, &sandbox);
            } catch (const Exception& error) {
                errorThere = error.Message();
            }
            EXPECT_EQ(errorThere, errorHere);
            EXPECT_EQ(warningsThere.Texts(), warningsHere.Texts());
            if (errorHere.empty()) test::ExpectSamePicture(pictureThere, pictureHere, here);
        }
    }
    EXPECT_GT(sandbox.HelperProcess(), 0);
}

// A file of several megabytes goes to the helper as its read-only descriptor (the bytes starting
// anywhere in the file, not only on a page) or, from a stream that is no file, as a memory file;
// its picture arrives the same as read in the program.
TEST(DecodeSandboxFormats, ALargeFileArrivesAsTheProgramReadsIt) {
    InitializeFormatUnits();
    const TDecodeContext& context = TDecodeContext::Default();
    TImagePixels pixels(1200, 1000, TSampleLayout::RGB, 8, context);
    for (int32_t y = 0; y < pixels.Height(); ++y) {
        const std::span<uint8_t> row = pixels.MutableRow(y);
        for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(i * 7 + static_cast<size_t>(y) * 3);
    }
    TImage written(std::move(pixels));
    TempDir dir;
    const TFormatDescriptor& tiff = *ProgramFormats().FindByExtension("tif");
    TFormatOptions options;
    options.Set("tiff-compression", "none");
    {
        TFileStream file(dir.File("large.tif"), TFileMode::fmCreate);
        tiff.Write(written, file, TWriteRequest{options, context});
    }
    ASSERT_GT(std::filesystem::file_size(dir.File("large.tif")), 3'000'000u);
    TDecodeSandbox sandbox;
    TImage here = ReadPicture(dir.File("large.tif"), context);
    TImage there = ReadPicture(dir.File("large.tif"), context, &sandbox);
    test::ExpectSamePicture(there, here, context);

    std::vector<uint8_t> shifted(1001, 0xA5);
    const std::vector<uint8_t> file = test::ReadFileBytes(dir.File("large.tif"));
    shifted.insert(shifted.end(), file.begin(), file.end());
    WriteFileBytes(dir.File("shifted.bin"), shifted);
    TFileStream inFile(dir.File("shifted.bin"), TFileMode::fmOpenRead);
    inFile.Seek(1001, TSeekOrigin::soBeginning);
    TImage fromOffset = sandbox.Read(tiff, inFile, context);
    test::ExpectSamePicture(fromOffset, here, context);
    TMemoryStream inMemory(file);
    TImage fromMemory = sandbox.Read(tiff, inMemory, context);
    test::ExpectSamePicture(fromMemory, here, context);
}

}  // namespace
}  // namespace varnel

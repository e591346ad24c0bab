// The decoding sandbox holds: a reader that tries to write a file, read one, open a socket or
// start a program is refused by the system, one that crashes, hangs or takes all memory fails
// only its own file with a clear message, and the batch converts the other files. Every
// helper is under its system-call filter while it decodes, and a stop ends the helpers.
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <seccomp.h>

#include <fcntl.h>
#include <linux/landlock.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <tuple>

#include "app/run/BatchWorkers.h"
#include "app/run/FormatUnits.h"
#include "cli/CommandLine.h"
#include "graphics/MetafileFormat.h"
#include "sandbox/DecodeSandbox.h"
#include "sandbox/ProcessLockDown.h"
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
    std::string Argument;
    // What the reader was told: a refusal by the system, or what it was allowed.
    std::string Outcome;
};

// Whether this system lets a process make user and network namespaces of its own. The probe is
// a child made straight into them: a forked child that asked for them could be refused for the
// threads a sanitizer starts again in it.
bool NamespacesAllowed() {
    const long probe = syscall(SYS_clone, CLONE_NEWUSER | CLONE_NEWNET | SIGCHLD, nullptr, nullptr, nullptr, nullptr);
    if (probe == 0) syscall(SYS_exit_group, 0);
    if (probe < 0) return false;
    int status = 0;
    waitpid(static_cast<pid_t>(probe), &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Whether the kernel lets a process keep itself to parts of the file system (Landlock).
bool LandlockAllowed() { return syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION) > 0; }

// A font file that the font configuration gives for the usual face.
std::string SomeFontFile() {
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcChar8* file = nullptr;
    std::string path;
    if (match != nullptr && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch)
        path = reinterpret_cast<const char*>(file);
    if (match != nullptr) FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    return path;
}

// Both kinds of helper: the one that may open nothing, and the one that reads fonts (which may
// open the fonts for reading, and where the system gives it a file system of its own, sees
// nothing else).
TEST_F(DecodeSandbox, FaultyReadersAreContainedAndTheBatchGoesOn) {
    const std::string refused = "Operation not permitted";
    for (const bool readWithFonts : {false, true}) {
        SCOPED_TRACE(readWithFonts ? "reads fonts" : "reads nothing");
        TempDir dir;
        const std::string extension = readWithFonts ? ".flf" : ".flt";
        WriteFileBytes(dir.File("secret.txt"), {'s'});
        // The helper that reads fonts sees no such file in its own file system; without one, the
        // kernel's rules refuse it; with neither, it reads it.
        const std::string hiddenRead = !readWithFonts        ? refused
                                       : NamespacesAllowed() ? "No such file or directory"
                                       : LandlockAllowed()   ? "Permission denied"
                                                             : "done";
        std::vector<TAttempt> attempts = {
            {"write", 'W', "taken.txt", "open: " + refused},
            {"overwrite", 'W', "secret.txt", "open: " + refused},
            {"read", 'R', "secret.txt", "open: " + hiddenRead},
            {"socket", 'S', "", "socket: " + refused},
            {"spawn", 'X', "/bin/true", "spawn: " + refused},
        };
        if (readWithFonts) {
            const std::string font = SomeFontFile();
            ASSERT_FALSE(font.empty());
            attempts.push_back({"font", 'R', font, "open: done"});
        }
        std::vector<std::string> files = {dir.File("first.tst")};
        WriteFileBytes(files.back(), kTinyPicture);
        for (const TAttempt& attempt : attempts) {
            const bool inFolder = !attempt.Argument.empty() && attempt.Argument[0] != '/';
            files.push_back(dir.File(attempt.File + extension));
            WriteFileBytes(files.back(),
                           FaultyFile(attempt.Action, inFolder ? dir.File(attempt.Argument) : attempt.Argument, readWithFonts));
        }
        files.push_back(dir.File("crash" + extension));
        WriteFileBytes(files.back(), FaultyFile('C', "", readWithFonts));
        files.push_back(dir.File("last.tst"));
        WriteFileBytes(files.back(), kTinyPicture);

        const std::string err = Convert({"-j", "3"}, files, 1);
        for (const TAttempt& attempt : attempts) {
            const std::string warning = "Warning: \"" + dir.File(attempt.File + extension) + "\": " + attempt.Outcome;
            EXPECT_NE(err.find(warning), std::string::npos) << attempt.File << "\n" << err;
            EXPECT_TRUE(std::filesystem::exists(dir.File(attempt.File + std::string(".TST")))) << attempt.File;
        }
        EXPECT_FALSE(std::filesystem::exists(dir.File("taken.txt")));
        EXPECT_EQ(test::ReadFileBytes(dir.File("secret.txt")), std::vector<uint8_t>{'s'});
        EXPECT_NE(err.find("Error-message: \"" + std::string(kCrashMessage)), std::string::npos) << err;
        EXPECT_FALSE(std::filesystem::exists(dir.File("crash.TST")));
        EXPECT_EQ(test::ReadFileBytes(dir.File("first.TST")), kTinyPicture);
        EXPECT_EQ(test::ReadFileBytes(dir.File("last.TST")), kTinyPicture);
        const std::string total = std::to_string(files.size());
        EXPECT_NE(err.find(std::to_string(files.size() - 1) + " of " + total + " files successfully converted"),
                  std::string::npos)
            << err;
    }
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

std::string CommandLineOf(pid_t process) {
    std::ifstream file("/proc/" + std::to_string(process) + "/cmdline");
    std::string line;
    std::getline(file, line);
    return line;
}

// Files of both kinds of helper: every second one is read by the helper that reads fonts.
TEST_F(DecodeSandbox, EveryHelperIsFilteredWhileItDecodesAndAStopEndsThem) {
    constexpr int kJobs = 4;
    const auto pathOf = [this](int index) { return dir_.File("wait" + std::to_string(index) + (index % 2 ? ".flf" : ".flt")); };
    for (int i = 0; i < kJobs; ++i) WriteFileBytes(pathOf(i), FaultyFile('H', "", i % 2 == 1));
    TBatchWorkers::TSettings settings;
    settings.Total = kJobs;
    settings.Jobs = kJobs;
    settings.PathOf = pathOf;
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
        const std::string font = SomeFontFile();
        int fontReaders = 0;
        for (const pid_t helper : helpers) {
            EXPECT_EQ(StatusLine(helper, "Seccomp"), "\t2") << helper;
            EXPECT_EQ(StatusLine(helper, "NoNewPrivs"), "\t1") << helper;
            const bool readsFonts = CommandLineOf(helper).find(std::string(1, '\0') + "--fonts") != std::string::npos;
            fontReaders += readsFonts ? 1 : 0;
            if (ownNamespaces) {
                EXPECT_NE(NamespaceOf(helper, "net"), NamespaceOf(getpid(), "net")) << helper;
                EXPECT_NE(NamespaceOf(helper, "user"), NamespaceOf(getpid(), "user")) << helper;
                EXPECT_NE(NamespaceOf(helper, "mnt"), NamespaceOf(getpid(), "mnt")) << helper;
            }
            if (ownNamespaces && readsFonts) {
                // Its file system shows the fonts, and not the files of this test.
                const std::string root = "/proc/" + std::to_string(helper) + "/root";
                EXPECT_TRUE(std::filesystem::exists(root + font)) << helper << " " << font;
                EXPECT_FALSE(std::filesystem::exists(root + dir_.Path().string())) << helper;
                EXPECT_FALSE(std::filesystem::exists(root + "/proc/self")) << helper;
            }
        }
        EXPECT_EQ(fontReaders, kJobs / 2);
        workers.Stop();
        EXPECT_EQ(workers.FirstState() == TBatchWorkers::TState::Converting ||
                      workers.FirstState() == TBatchWorkers::TState::Stopped,
                  true);
    }
    // The workers are gone, and with them their helpers, ended and reaped.
    EXPECT_TRUE(ChildProcesses().empty());
    for (const pid_t helper : helpers) EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(helper)));
}

// What keeps the helper that reads fonts to them where the system gives it no file system of
// its own: beneath the folders it may read, and nothing else anywhere.
TEST(DecodeSandboxLockDown, ReadingIsKeptBeneathTheFolders) {
    TempDir dir;
    std::filesystem::create_directories(dir.Path() / "fonts/inner");
    WriteFileBytes(dir.File("fonts/inner/face.ttf"), {'f'});
    WriteFileBytes(dir.File("secret.txt"), {'s'});
    constexpr int kUnsupported = 100;
    const pid_t child = fork();
    if (child == 0) {
        if (!ReadOnlyBeneath({dir.File("fonts")})) _exit(kUnsupported);
        int failures = 0;
        const int face = open(dir.File("fonts/inner/face.ttf").c_str(), O_RDONLY);
        failures |= face >= 0 ? 0 : 1;
        failures |= open(dir.File("secret.txt").c_str(), O_RDONLY) < 0 && errno == EACCES ? 0 : 2;
        failures |= open(dir.File("fonts/inner/face.ttf").c_str(), O_WRONLY) < 0 ? 0 : 4;
        failures |= open(dir.File("fonts/made.ttf").c_str(), O_WRONLY | O_CREAT, 0644) < 0 ? 0 : 8;
        failures |= open("/etc", O_RDONLY | O_DIRECTORY) < 0 ? 0 : 16;
        _exit(failures);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == kUnsupported) GTEST_SKIP() << "the kernel has no Landlock";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.File("fonts/made.ttf")));
}

// Where the system refuses the helper namespaces of its own, the helper that reads fonts is kept
// to them by the kernel's rules: it is refused the test's file, and still reads a font.
TEST(DecodeSandboxLockDown, WithoutNamespacesTheFontsAloneCanBeRead) {
    if (!LandlockAllowed()) GTEST_SKIP() << "the kernel has no Landlock";
    InitializeFormatUnits();
    TempDir dir;
    WriteFileBytes(dir.File("secret.txt"), {'s'});
    const std::string font = SomeFontFile();
    ASSERT_FALSE(font.empty());
    const pid_t child = fork();
    if (child == 0) {
        // This process and the helpers it starts are refused new namespaces.
        scmp_filter_ctx refusal = seccomp_init(SCMP_ACT_ALLOW);
        if (refusal == nullptr || seccomp_rule_add(refusal, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(unshare), 0) != 0 ||
            seccomp_load(refusal) != 0)
            _exit(100);
        const test::TFaultyFormatRegistration faulty;
        TDecodeSandbox sandbox;
        int failures = 0;
        for (const auto& [path, outcome, failure] : {std::tuple{dir.File("secret.txt"), "open: Permission denied", 1},
                                                     std::tuple{font, "open: done", 2}}) {
            TWarningList warnings;
            TDecodeContext context;
            context.Warnings = &warnings;
            TMemoryStream file(FaultyFile('R', path, true));
            sandbox.Read(test::FaultyFontFormat(), file, context);
            if (warnings.Texts() != std::vector<std::string>{outcome}) failures |= failure;
        }
        _exit(failures);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the file was not refused, 2: the font could not be read";
}

// What the helper that reads fonts may write to, once its toolkit has made what it needs: only
// event counters are left writable above the descriptor given (the channel); a socket leads
// nowhere, and what it holds for reading stays.
TEST(DecodeSandboxLockDown, OnlyEventCountersStayWritable) {
    TempDir dir;
    WriteFileBytes(dir.File("face.ttf"), {'f'});
    const pid_t child = fork();
    if (child == 0) {
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) _exit(100);
        const int counter = eventfd(0, 0);
        const int face = open(dir.File("face.ttf").c_str(), O_RDONLY);
        LeadNowhereButEventCounters(ends[0]);
        const auto leadsTo = [](int descriptor) {
            std::error_code ignored;
            return std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(descriptor), ignored).string();
        };
        int failures = 0;
        failures |= leadsTo(ends[1]) == "/dev/null" ? 0 : 1;
        failures |= leadsTo(ends[0]).rfind("socket:", 0) == 0 ? 0 : 2;
        failures |= leadsTo(counter) == "anon_inode:[eventfd]" ? 0 : 4;
        failures |= leadsTo(face) == dir.File("face.ttf") ? 0 : 8;
        _exit(failures);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the socket, 2: the channel, 4: the counter, 8: the font";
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
    // The same for the helper that reads fonts, which the sandbox starts beside its own.
    for (const bool readWithFonts : {false, true}) {
        const TFormatDescriptor& format = readWithFonts ? test::FaultyFontFormat() : test::FaultyFormat();
        for (const TLimitCase& limit : cases) {
            SCOPED_TRACE(std::string(1, limit.Action) + " " + format.Name);
            TDecodeSandbox sandbox(limit.Settings);
            const auto helperOfFormat = [&] {
                return readWithFonts ? sandbox.Other()->HelperProcess() : sandbox.HelperProcess();
            };
            TMemoryStream faulty(FaultyFile(limit.Action, "", readWithFonts));
            try {
                sandbox.Read(format, faulty, TDecodeContext::Default());
                ADD_FAILURE() << "read";
            } catch (const Exception& error) {
                EXPECT_EQ(error.Message().rfind(limit.Message, 0), 0u) << error.Message();
            }
            EXPECT_EQ(helperOfFormat(), -1);
            // A reader that fails to open nothing gives its 1 × 1 picture.
            TMemoryStream harmless(FaultyFile('R', "", readWithFonts));
            TImage picture = sandbox.Read(format, harmless, TDecodeContext::Default());
            EXPECT_EQ(picture.Width(), 1);
            EXPECT_GT(helperOfFormat(), 0);
        }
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
// errors; WebP's are also read for a run that shrinks them to a fifth (a still is then decoded
// smaller, with the size the helper asks the program). The others decode at their size either
// way, and decoding them twice more takes minutes under the thread checker.
TEST(DecodeSandboxFormats, PicturesArriveAsTheProgramReadsThem) {
    InitializeFormatUnits();
    TDecodeSandbox sandbox;
    const auto fifth = [](int32_t width, int32_t height) {
        return TPictureSize{std::max(1, width / 5), std::max(1, height / 5)};
    };
    int shrunk = 0;
    for (const char* folder : {"webp", "tiff", "jxl", "avif"}) {
        for (const std::filesystem::path& path : test::TestDataFiles(folder)) {
            for (const bool shrinking : {false, true}) {
                if (shrinking && std::string(folder) != "webp") continue;
                SCOPED_TRACE(path.string() + (shrinking ? ", shrunk" : ""));
                // An extension no format reads (.avifs) fails alike in both.
                const TFormatDescriptor* reader = ProgramFormats().FindByExtension(path.extension().string().substr(1));
                if (reader != nullptr) {
                    EXPECT_EQ(ReadsInProcess(*reader), reader->Name == "JPEG");
                }
                TWarningList warningsHere, warningsThere;
                TDecodeContext here, there;
                here.Warnings = &warningsHere;
                there.Warnings = &warningsThere;
                if (shrinking) here.TargetSize = there.TargetSize = fifth;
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
                if (!errorHere.empty()) continue;
                EXPECT_EQ(pictureThere.NaturalSize(), pictureHere.NaturalSize());
                EXPECT_EQ(pictureThere.ReadSize(), pictureHere.ReadSize());
                if (pictureHere.NaturalSize().Width > 0) ++shrunk;
                test::ExpectSamePicture(pictureThere, pictureHere, here);
            }
        }
    }
    EXPECT_GT(shrunk, 2);
    EXPECT_GT(sandbox.HelperProcess(), 0);
}

struct TReadResult {
    TImage Picture;
    std::string Error;
    std::vector<std::string> Warnings;
};

// The file read through the format, in this process or in the sandbox's helper, its frames
// decoded, with the context's limits and size hint.
TReadResult ReadThrough(const TFormatDescriptor& format, const std::vector<uint8_t>& bytes, TDecodeContext context,
                        TDecodeSandbox* sandbox) {
    TReadResult result;
    TWarningList warnings;
    context.Warnings = &warnings;
    try {
        TMemoryStream stream(bytes);
        result.Picture = sandbox != nullptr ? sandbox->Read(format, stream, context) : format.Read(stream, context);
        result.Picture.Frames(context);
    } catch (const Exception& error) {
        result.Error = error.Message();
    }
    result.Warnings = warnings.Texts();
    return result;
}

void ExpectSameRead(TReadResult& there, TReadResult& here) {
    EXPECT_EQ(there.Error, here.Error);
    EXPECT_EQ(there.Warnings, here.Warnings);
    if (!here.Error.empty()) return;
    EXPECT_EQ(there.Picture.NaturalSize(), here.Picture.NaturalSize());
    EXPECT_EQ(there.Picture.ReadSize(), here.Picture.ReadSize());
    test::ExpectSamePicture(there.Picture, here.Picture, TDecodeContext::Default());
}

// Metafiles are drawn by their own helper, which sees only the fonts: every test metafile
// arrives as the program draws it, at its own size and at the size a run's steps ask for (which
// the helper asks the program), and so do the fuzzers' metafiles, drawn small.
TEST(DecodeSandboxFormats, MetafilesArriveAsTheProgramDrawsThem) {
    InitializeFormatUnits();
    const TFormatDescriptor& metafile = MetafileFormat();
    EXPECT_FALSE(ReadsInProcess(metafile));
    TDecodeSandbox sandbox;
    TDecodeContext natural;
    TDecodeContext larger;
    int questions = 0;
    larger.TargetSize = [&questions](int32_t width, int32_t height) {
        ++questions;
        return TPictureSize{width * 3 / 2, height * 3 / 2};
    };
    int drawn = 0;
    for (const std::filesystem::path& path : test::TestDataFiles("metafile")) {
        SCOPED_TRACE(path.string());
        const std::vector<uint8_t> bytes = test::ReadFileBytes(path);
        for (const TDecodeContext* context : {&natural, &larger}) {
            const int before = questions;
            TReadResult here = ReadThrough(metafile, bytes, *context, nullptr);
            const int askedHere = questions - before;
            TReadResult there = ReadThrough(metafile, bytes, *context, &sandbox);
            // The helper's reader asked the program as often as the reader here asked.
            EXPECT_EQ(questions - before - askedHere, askedHere);
            ExpectSameRead(there, here);
            if (here.Error.empty() && context == &larger) {
                ++drawn;
                EXPECT_EQ(there.Picture.Width(), there.Picture.NaturalSize().Width * 3 / 2);
            }
        }
    }
    EXPECT_GT(drawn, 10);
    EXPECT_EQ(sandbox.HelperProcess(), -1);
    ASSERT_NE(sandbox.Other(), nullptr);
    EXPECT_GT(sandbox.Other()->HelperProcess(), 0);

    TDecodeContext small;
    small.Limits.MaxPixels = int64_t{1} << 20;
    small.TargetSize = [](int32_t width, int32_t height) {
        const double factor = std::min({1.0, 64.0 / width, 48.0 / height});
        return TPictureSize{std::max(1, static_cast<int32_t>(width * factor)),
                            std::max(1, static_cast<int32_t>(height * factor))};
    };
    int corpus = 0;
    for (const auto& entry : std::filesystem::directory_iterator(test::RepositoryPath("fuzz/corpus/metafile"))) {
        SCOPED_TRACE(entry.path().string());
        const std::vector<uint8_t> bytes = test::ReadFileBytes(entry.path());
        TReadResult here = ReadThrough(metafile, bytes, small, nullptr);
        TReadResult there = ReadThrough(metafile, bytes, small, &sandbox);
        ExpectSameRead(there, here);
        ++corpus;
    }
    EXPECT_GT(corpus, 100);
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

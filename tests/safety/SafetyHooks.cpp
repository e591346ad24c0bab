/*
 * Wraps the BMP reader and writer so that a callback runs right after the real work, and runs the
 * command-line program in a child process. The hooks are static and shared, so one left set also
 * acts on later conversions.
 */
#include "safety/SafetyHooks.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "graphics/BMPFormat.h"
#include "support/TestSupport.h"

namespace varnel::test {

namespace fs = std::filesystem;

void TAfterLoadBitmap::LoadFromStream(TStream& stream) {
    TBitmap::LoadFromStream(stream);
    // Not reached when the load throws.
    if (AfterLoad) AfterLoad();
}
VARNEL_DEFINE_GRAPHIC_CLASS(TAfterLoadBitmap, &TBitmap::StaticClass())

const TFormatDescriptor& TMidSaveBMP::Format() {
    static const TFormatDescriptor format = [] {
        TFormatDescriptor format = BMPFormat();
        // MidSave is looked up at each write, so it can be set or cleared after this descriptor is
        // built.
        format.Write = [](TImage& image, TStream& stream, const TWriteRequest& request) {
            BMPFormat().Write(image, stream, request);
            if (MidSave) MidSave();
        };
        return format;
    }();
    return format;
}

TCliResult RunCliProcess(const fs::path& folder, const std::vector<std::string>& arguments, rlim_t limit) {
    const fs::path outPath = folder.parent_path() / "cli.out", errPath = folder.parent_path() / "cli.err";
    std::vector<std::string> argv = {VARNEL_CLI_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> pointers;
    // These point into argv's strings, so argv must stay unchanged until execv.
    for (std::string& argument : argv) pointers.push_back(argument.data());
    pointers.push_back(nullptr);

    const pid_t child = ::fork();
    if (child == 0) {
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, 1);
        ::dup2(err, 2);
        // Set in the child, so the caller keeps its own limit; exit status 126 means setrlimit
        // failed, 127 that execv did.
        if (limit != 0) {
            const rlimit as{limit, limit};
            if (::setrlimit(RLIMIT_AS, &as) != 0) ::_exit(126);
        }
        ::execv(pointers[0], pointers.data());
        ::_exit(127);
    }
    TCliResult result;
    int status = 0;
    // An exit code of 3 gives Status 3; a failed fork or wait leaves -1, as a signal does.
    if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status)) result.Status = WEXITSTATUS(status);
    const std::vector<uint8_t> out = ReadFileBytes(outPath), err = ReadFileBytes(errPath);
    result.Out.assign(out.begin(), out.end());
    result.Err.assign(err.begin(), err.end());
    return result;
}

}  // namespace varnel::test

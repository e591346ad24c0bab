// The command-line converter: parses `varnel-cli [options] FILE...` and runs the same batch
// conversion as the desktop program, with boxes and progress printed.
#pragma once

#include <atomic>
#include <functional>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace varnel {

// Exit statuses: every file converted, some file failed, the command line was wrong; a run
// stopped by a signal exits with 128 + the signal's number.
inline constexpr int kExitConverted = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitSignalBase = 128;

// What the program around the converter gives it beyond the arguments (all borrowed).
struct TCommandLineContext {
    // Read for `--files-from -`; without it that option is a usage error.
    std::istream* In = nullptr;
    // The number of the signal that asked the run to stop, or 0: files being converted give
    // up, no other starts, and the exit status becomes 128 + that number.
    const std::atomic<int>* StopSignal = nullptr;
    // Set once the files are read and the conversion starts.
    std::atomic<bool>* Converting = nullptr;
    // Called once, just before the conversion starts its threads (not for --help, --version or
    // a usage error, which need none of what it sets up).
    std::function<void()> BeforeConversion;
    // The settings file whose presets --preset may name; empty: the desktop program's own.
    std::string SettingsPath;
};

// Runs the converter over the arguments (without the program name). The summary or the JSON
// report goes to out; progress, error boxes and usage messages go to err. Format units must
// be initialised.
int RunCommandLine(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err,
                   const TCommandLineContext& context = {});

}  // namespace varnel

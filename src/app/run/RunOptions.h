// What the caller of a conversion run may set beyond the list and the destination: how many
// files convert at once, what happens to an existing output, how the showing thread waits for
// the workers, who hears of each file's outcome, and the options every destination object is
// given.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "image/FormatOptions.h"
#include "image/DecodeContext.h"

namespace varnel {

// Declined: the output existed and the user chose to keep it; the file was not converted and
// no error was shown. Stopped: the file was in hand when the run was stopped and gave up
// half-way, leaving no output.
enum class TFileOutcome { Converted, Failed, NotStarted, Declined, Stopped };

// What the run does when a file's output path already exists, checked just before that output
// is written: replace it, keep it and fail the file ("File %s already exists (use --overwrite
// to replace it)"), ask the user with a "Confirm" box, or keep it and skip the file unasked.
enum class TOverwritePolicy { Replace, Keep, Ask, Skip };

// How the thread that shows the run (progress, boxes) waits for the workers. The command line
// blocks; the desktop program lets its event loop turn meanwhile, so that its windows answer.
class IRunWaiter {
public:
    virtual ~IRunWaiter() = default;
    // On the showing thread: returns after Wake, or after at most the given milliseconds, or
    // at any time earlier; the caller checks again what it waits for.
    virtual void WaitForChange(int timeoutMilliseconds) = 0;
    // From any thread: something the showing thread may wait for has changed.
    virtual void Wake() = 0;
};

struct TRunOptions {
    // Files converted at once, each on its own worker thread; at least 1.
    int Jobs = 1;
    // Nothing is replaced silently unless the caller says so.
    TOverwritePolicy Overwrite = TOverwritePolicy::Ask;
    // Null: the run blocks its thread while it waits (borrowed).
    IRunWaiter* Waiter = nullptr;
    // Called on the showing thread once per entry, in list order, when its outcome is known:
    // after its error box for a failure; the files a stop left unstarted come last. The
    // warnings are the problems met in reading a file that converted nonetheless.
    std::function<void(int index, const std::string& path, TFileOutcome outcome, const std::string& error,
                       const std::vector<std::string>& warnings)>
        OnOutcome;
    // The folder an entry's output goes into, created with its parents when missing; unset, or
    // an empty folder, puts the output next to its source. Called on the workers.
    std::function<std::string(int index)> OutputFolderOf;
    // The values of the destination formats' options, by option name.
    TFormatOptions Options;
    // The limits of every file's decode.
    TDecodeLimits Limits;
    // The bytes of pictures all files in hand may hold together; 0: the memory available to
    // the process, less a margin (app/run/MemoryBudget.h).
    int64_t MemoryLimit = 0;
};

}  // namespace varnel

// What the caller of a conversion run may set beyond the list and the destination: how many
// files convert at once, how the showing thread waits for the workers, who hears of each
// file's outcome, and the options every destination object is given.
#pragma once

#include <functional>
#include <string>

#include "app/run/OutputOptions.h"

namespace varnel {

enum class TFileOutcome { Converted, Failed, NotStarted };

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
    // Null: the run blocks its thread while it waits (borrowed).
    IRunWaiter* Waiter = nullptr;
    // Called on the showing thread once per entry, in list order, when its outcome is known:
    // after its error box for a failure; the files a stop left unstarted come last.
    std::function<void(int index, const std::string& path, TFileOutcome outcome, const std::string& error)> OnOutcome;
    // Given to each file's fresh destination object before it takes the file over.
    TOutputOptions Output;
};

}  // namespace varnel

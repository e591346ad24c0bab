// Interrupt and termination signals for the command line: the first SIGINT or SIGTERM asks the
// run to stop (files being converted finish, no other starts, the summary follows); a second
// SIGINT ends the program at once, after removing the temporary files of saves in progress.
// Before the conversion starts, any of them ends the program at once.
#pragma once

#include <atomic>

namespace varnel {

class TSignalStop {
public:
    // Blocks both signals in this thread and in every thread made after it, and hands them to
    // a thread of its own; make it before any other thread.
    TSignalStop();
    TSignalStop(const TSignalStop&) = delete;
    TSignalStop& operator=(const TSignalStop&) = delete;

    // The number of the first signal received, 0 while none was.
    const std::atomic<int>& StopSignal() const { return stopSignal_; }
    // Set by the converter once the conversion starts.
    std::atomic<bool>& Converting() { return converting_; }

private:
    void Wait();

    std::atomic<int> stopSignal_{0};
    std::atomic<bool> converting_{false};
};

}  // namespace varnel

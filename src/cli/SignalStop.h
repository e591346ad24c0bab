// Interrupt and termination signals for the command line: the first SIGINT, SIGTERM, SIGHUP,
// SIGQUIT or SIGPIPE (a standard output or error whose reader has gone) asks the run to stop
// (files being converted give up, no other starts, the summary follows); a second SIGINT ends
// the program at once, after removing the temporary files of saves in progress. Before the
// conversion starts, any of them ends the program at once: until Start they keep their default
// action, which does just that.
#pragma once

#include <atomic>

namespace varnel {

class TSignalStop {
public:
    TSignalStop() = default;
    // Blocks the signals in this thread and in every thread made after it, and hands them to a
    // thread of its own (SIGPIPE, which goes to the thread that wrote, to a handler); call it
    // before any other thread is made. Later calls do nothing.
    void Start();
    TSignalStop(const TSignalStop&) = delete;
    TSignalStop& operator=(const TSignalStop&) = delete;

    // The number of the first signal received, 0 while none was.
    const std::atomic<int>& StopSignal() const { return stopSignal_; }
    // Set by the converter once the conversion starts.
    std::atomic<bool>& Converting() { return converting_; }

private:
    void Wait();

    bool started_ = false;
    std::atomic<int> stopSignal_{0};
    std::atomic<bool> converting_{false};
};

}  // namespace varnel

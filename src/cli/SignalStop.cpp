#include "cli/SignalStop.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

#include "cli/CommandLine.h"
#include "platform/TemporaryFiles.h"

namespace varnel {

namespace {

sigset_t StopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&signals, signal);
    return signals;
}

std::atomic<int>* pipeStop = nullptr;

// A closed pipe is reported to the thread that wrote to it, so it is caught where it arrives;
// the write itself then fails, and the run stops as for SIGTERM. Only a lock-free atomic is
// touched here, which a signal handler may do.
void OnBrokenPipe(int) {
    int none = 0;
    if (pipeStop != nullptr) pipeStop->compare_exchange_strong(none, SIGPIPE);
}

}  // namespace

void TSignalStop::Start() {
    if (started_) return;
    started_ = true;
    pipeStop = &stopSignal_;
    struct sigaction action {};
    action.sa_handler = OnBrokenPipe;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGPIPE, &action, nullptr);
    const sigset_t signals = StopSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // The signals arrive here by sigwait, in an ordinary thread, so the stop can take locks
    // and remove files; the thread lives until the process ends.
    std::thread([this] { Wait(); }).detach();
}

void TSignalStop::Wait() {
    const sigset_t signals = StopSignals();
    for (;;) {
        int received = 0;
        if (sigwait(&signals, &received) != 0) continue;
        const bool first = stopSignal_.load() == 0;
        if (first && converting_.load()) {
            stopSignal_.store(received);
            continue;
        }
        // Before the conversion nothing is written; during it a repeated signal means now.
        if (!first && received != SIGINT) continue;
        RemoveAllTemporaryFiles();
        ::_exit(kExitSignalBase + received);
    }
}

}  // namespace varnel

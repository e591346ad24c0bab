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
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

}  // namespace

void TSignalStop::Start() {
    if (started_) return;
    started_ = true;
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

/*
 * Keeps a flag under a mutex, so a signal sent before the wait is not lost.
 */
#include "platform/Event.h"

#include <chrono>

namespace varnel {

void TEvent::SetEvent() {
    {
        std::lock_guard lock(mutex_);
        signalled_ = true;
    }
    changed_.notify_one();
}

void TEvent::ResetEvent() {
    std::lock_guard lock(mutex_);
    signalled_ = false;
}

bool TEvent::WaitFor(int64_t milliseconds) {
    std::unique_lock lock(mutex_);
    // Testing the flag on each wake filters out spurious wakeups.
    const auto isSignalled = [this] { return signalled_; };
    if (milliseconds < 0)
        changed_.wait(lock, isSignalled);
    else if (!changed_.wait_for(lock, std::chrono::milliseconds(milliseconds), isSignalled))
        return false;
    // Clearing under the same lock lets one waiter consume the signal.
    signalled_ = false;
    return true;
}

}  // namespace varnel

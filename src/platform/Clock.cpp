/*
 * Serves time, sleep and event waits from a steady system clock unless SetClock has installed
 * another, which Clock looks up on every call.
 */
#include "platform/Clock.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/Event.h"

namespace varnel {

namespace {

class TSystemClock final : public TClock {
public:
    int64_t Milliseconds() override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    void Sleep(int64_t milliseconds) override {
        if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
    bool WaitFor(TEvent& event, int64_t milliseconds) override { return event.WaitFor(milliseconds); }
};

TSystemClock systemClock;
std::atomic<TClock*> installedClock{nullptr};

}  // namespace

TClock& Clock() {
    // One load serves both the null test and the dereference, so a concurrent SetClock cannot
    // change the pointer between them.
    TClock* clock = installedClock.load();
    return clock != nullptr ? *clock : systemClock;
}

// An installed clock must outlive its use, since just the pointer is stored.
void SetClock(TClock* clock) { installedClock.store(clock); }

}  // namespace varnel

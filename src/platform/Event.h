// TEvent, an auto-reset event: one waiter is released per signal, and the event resets itself
// as that waiter wakes.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace varnel {

class TEvent {
public:
    void SetEvent();
    void ResetEvent();
    // Waits at most the given milliseconds (negative: without end); true when signalled.
    bool WaitFor(int64_t milliseconds);

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool signalled_ = false;
};

}  // namespace varnel

// The millisecond clock that timed work (animation delays) reads, sleeps by and waits with.
// The system clock is the default; tests install a recorded clock that advances by exactly
// what is slept or waited, so that timing is checked without sleeping.
#pragma once

#include <cstdint>

namespace varnel {

class TEvent;

class TClock {
public:
    virtual ~TClock() = default;
    // A monotonic count of milliseconds.
    virtual int64_t Milliseconds() = 0;
    virtual void Sleep(int64_t milliseconds) = 0;
    // Waits for the event at most the given milliseconds (negative: without end); true when
    // it was signalled.
    virtual bool WaitFor(TEvent& event, int64_t milliseconds) = 0;
};

// The clock in use: the installed one, else the system clock.
TClock& Clock();
// Installs a clock (null: the system clock again). Not owned.
void SetClock(TClock* clock);

}  // namespace varnel

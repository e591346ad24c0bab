// How the desktop program waits for a conversion run's workers: the UI thread goes on handling
// its events (paints, moves, the Stop button) until a worker reports.
#pragma once

#include <atomic>

#include "app/run/RunOptions.h"

namespace varnel {

class TQtRunWaiter : public IRunWaiter {
public:
    // Handles events until Wake or the timeout; returns at once when woken meanwhile.
    void WaitForChange(int timeoutMilliseconds) override;
    // Posts an empty call to the UI thread, which ends its wait for events.
    void Wake() override;

private:
    std::atomic<bool> woken_{false};
};

}  // namespace varnel

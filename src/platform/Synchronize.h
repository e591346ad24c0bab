// "Run this on the user-interface thread and wait": a queue of steps that other threads hand
// to the UI thread (the thread that started the program) and that the UI thread runs when it
// pumps the queue. The Qt program pumps it from its event loop through the wake-up call;
// the command line and tests pump it themselves while they wait.
#pragma once

#include <cstdint>
#include <functional>

namespace varnel {

// True on the thread that started the program.
bool IsMainThread();

// Runs the step on the UI thread and returns when it has run; a step raised error is raised
// again here. On the UI thread itself the step runs at once. False, without running the step,
// when the UI thread no longer runs steps (see SetSynchronizeAvailable).
bool Synchronize(const std::function<void()>& step);

// UI thread only: waits at most the given milliseconds for queued steps and runs every step
// queued; true when any ran. Elsewhere it does nothing and gives false.
bool CheckSynchronize(int64_t timeoutMilliseconds = 0);

// Called from the queuing thread each time a step is queued, so that an event loop can wake
// up and pump; null for none.
void SetSynchronizeWakeUp(std::function<void()> wakeUp);

// Whether the UI thread runs queued steps (true from the start). Turned off when the program
// ends: steps waiting are then released without running, and new ones are refused.
bool SynchronizeAvailable();
void SetSynchronizeAvailable(bool available);

}  // namespace varnel

/*
 * Hands steps from other threads to the main thread through one mutex-guarded queue of pointers.
 * The caller queues an entry that lives on its own stack, fires the wake-up call and blocks until
 * that entry is marked done. The pump takes entries in order, runs each with the lock released and
 * passes an exception back through the entry.
 */
#include "platform/Synchronize.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace varnel {

namespace {

// Static initialisation runs on the thread that starts the program.
const std::thread::id mainThreadId = std::this_thread::get_id();

struct TQueuedStep {
    const std::function<void()>* Step = nullptr;
    bool Done = false;
    bool Ran = false;
    std::exception_ptr Error;
};

struct TSyncQueue {
    std::mutex Mutex;
    std::condition_variable Queued;
    std::condition_variable Finished;
    std::deque<TQueuedStep*> Steps;
    std::function<void()> WakeUp;
    bool Available = true;
};

TSyncQueue& Queue() {
    static TSyncQueue queue;
    return queue;
}

}  // namespace

bool IsMainThread() { return std::this_thread::get_id() == mainThreadId; }

bool Synchronize(const std::function<void()>& step) {
    if (IsMainThread()) {
        step();
        return true;
    }
    TSyncQueue& queue = Queue();
    TQueuedStep entry;
    entry.Step = &step;
    std::function<void()> wakeUp;
    {
        std::lock_guard lock(queue.Mutex);
        if (!queue.Available) return false;
        queue.Steps.push_back(&entry);
        // Copied under the lock but called after its release, so a wake-up that itself takes the
        // mutex, as SetSynchronizeWakeUp does, cannot deadlock.
        wakeUp = queue.WakeUp;
    }
    queue.Queued.notify_all();
    if (wakeUp) wakeUp();
    std::unique_lock lock(queue.Mutex);
    queue.Finished.wait(lock, [&] { return entry.Done; });
    if (entry.Error) std::rethrow_exception(entry.Error);
    return entry.Ran;
}

bool CheckSynchronize(int64_t timeoutMilliseconds) {
    if (!IsMainThread()) return false;
    TSyncQueue& queue = Queue();
    bool ranAny = false;
    std::unique_lock lock(queue.Mutex);
    if (queue.Steps.empty() && timeoutMilliseconds > 0)
        queue.Queued.wait_for(lock, std::chrono::milliseconds(timeoutMilliseconds),
                              [&] { return !queue.Steps.empty(); });
    while (!queue.Steps.empty()) {
        TQueuedStep* entry = queue.Steps.front();
        queue.Steps.pop_front();
        // Unlocked while the step runs, so other threads can queue more; the loop picks those up
        // before returning.
        lock.unlock();
        try {
            (*entry->Step)();
        } catch (...) {
            entry->Error = std::current_exception();
        }
        ranAny = true;
        lock.lock();
        entry->Ran = true;
        // Once Done is set and the lock released, the waiter may return and destroy the entry, so
        // nothing touches it after this.
        entry->Done = true;
        queue.Finished.notify_all();
    }
    return ranAny;
}

void SetSynchronizeWakeUp(std::function<void()> wakeUp) {
    std::lock_guard lock(Queue().Mutex);
    Queue().WakeUp = std::move(wakeUp);
}

bool SynchronizeAvailable() {
    std::lock_guard lock(Queue().Mutex);
    return Queue().Available;
}

void SetSynchronizeAvailable(bool available) {
    TSyncQueue& queue = Queue();
    std::lock_guard lock(queue.Mutex);
    queue.Available = available;
    if (available) return;
    // Ran stays false, so the released callers return false; a step already popped is not in the
    // queue and still completes normally.
    for (TQueuedStep* entry : queue.Steps) entry->Done = true;
    queue.Steps.clear();
    queue.Finished.notify_all();
}

}  // namespace varnel

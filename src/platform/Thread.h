// TThread, a thread of our own with the life cycle animation painters need: made suspended,
// started by Resume, asked to stop by Terminate, and, with FreeOnTerminate, freed by itself
// once its work and its termination handler are done.
#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace varnel {

// The scheduling priority a thread is made with and that a stopping thread returns to, on the
// scale of 0 (idle) to 6 (time-critical).
inline constexpr int tpNormal = 3;

class TThread {
public:
    // The thread starts only on the first Resume.
    TThread();
    // Waits for a started thread that does not free itself.
    virtual ~TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    // Starts the thread when it has not run yet.
    void Resume();
    bool Suspended() const { return !started_.load(); }
    // Asks the thread to stop; Execute reads Terminated and returns.
    void Terminate() { terminated_.store(true); }
    bool Terminated() const { return terminated_.load(); }
    // True once Execute and the termination handler have returned.
    bool Finished() const { return finished_.load(); }

    // Kept for the scheduler's sake; threads of this layer all run at the system's default.
    int Priority() const { return priority_; }
    void SetPriority(int value) { priority_ = value; }

    // Set before Resume: delete the object on the thread once it is done.
    bool FreeOnTerminate = false;
    // Called on the thread itself after Execute, also when Execute failed.
    std::function<void(TThread& sender)> OnTerminate;
    // What escaped Execute, if anything (the thread swallows it).
    std::exception_ptr FatalException() const { return fatalException_; }

protected:
    virtual void Execute() = 0;

private:
    void Run();

    std::thread thread_;
    // Held while Resume() stores the new thread's handle; the thread takes it once before it
    // runs, so that a self-freeing thread cannot detach a handle that is not stored yet.
    std::mutex handleLock_;
    std::atomic<bool> started_{false};
    std::atomic<bool> terminated_{false};
    std::atomic<bool> finished_{false};
    int priority_ = tpNormal;
    std::exception_ptr fatalException_;
};

}  // namespace varnel

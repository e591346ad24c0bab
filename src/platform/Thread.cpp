#include "platform/Thread.h"

namespace varnel {

TThread::TThread() = default;

TThread::~TThread() {
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
    // A thread that deletes itself detached its handle before.
}

void TThread::Resume() {
    bool expected = false;
    if (!started_.compare_exchange_strong(expected, true)) return;
    std::lock_guard storing(handleLock_);
    thread_ = std::thread([this] {
        { std::lock_guard stored(handleLock_); }
        Run();
    });
}

void TThread::Run() {
    try {
        Execute();
    } catch (...) {
        fatalException_ = std::current_exception();
    }
    try {
        if (OnTerminate) OnTerminate(*this);
    } catch (...) {
        if (!fatalException_) fatalException_ = std::current_exception();
    }
    if (FreeOnTerminate) {
        // Nobody waits for a self-freeing thread: its handle is let go before the object.
        thread_.detach();
        delete this;
        return;
    }
    finished_.store(true);
}

}  // namespace varnel

// Threads of the platform layer: steps handed to the UI thread, the auto-reset event, and a
// thread that frees itself.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "platform/Event.h"
#include "platform/Synchronize.h"
#include "platform/Thread.h"

namespace varnel {
namespace {

// The worker blocks inside Synchronize until this thread pumps, so the CheckSynchronize loop has
// to come before the join; joining first would deadlock.
TEST(SynchronizeTest, stepsOfOtherThreadsRunOnTheUiThreadWhenItPumps) {
    ASSERT_TRUE(IsMainThread());
    std::thread::id ranOn;
    std::atomic<int> stage{0};
    std::string error;
    std::thread worker([&] {
        EXPECT_FALSE(IsMainThread());
        EXPECT_TRUE(Synchronize([&] { ranOn = std::this_thread::get_id(); }));
        stage = 1;
        try {
            // An exception raised by a step travels back to the thread that asked for it and is
            // caught there.
            Synchronize([] { throw std::runtime_error("raised on the UI thread"); });
        } catch (const std::runtime_error& e) {
            error = e.what();
        }
        stage = 2;
    });
    while (stage != 2) CheckSynchronize(5);
    worker.join();
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_EQ(error, "raised on the UI thread");
    // On the UI thread a step runs at once.
    bool direct = false;
    EXPECT_TRUE(Synchronize([&] { direct = true; }));
    EXPECT_TRUE(direct);
}

TEST(SynchronizeTest, waitingThreadsAreReleasedWhenStepsNoLongerRun) {
    std::atomic<int> results{0};
    std::atomic<bool> ran{false};
    // The wake-up call comes once the step is queued: then step running ends without pumping.
    TEvent queued;
    SetSynchronizeWakeUp([&] { queued.SetEvent(); });
    std::thread worker([&] {
        // 1 stands for a step that ran, 2 for one that was refused.
        results = Synchronize([&] { ran = true; }) ? 1 : 2;
    });
    EXPECT_TRUE(queued.WaitFor(-1));
    SetSynchronizeWakeUp(nullptr);
    // Nothing pumps in this test, so switching steps off is what makes the waiting call return
    // false; it must precede the join.
    SetSynchronizeAvailable(false);
    worker.join();
    std::thread late([&] { EXPECT_FALSE(Synchronize([&] { ran = true; })); });
    late.join();
    // The switch is shared beyond this test, so it is turned on again. The final CheckSynchronize
    // then shows that no refused step stayed queued.
    SetSynchronizeAvailable(true);
    EXPECT_EQ(results, 2);
    EXPECT_FALSE(ran);
    EXPECT_FALSE(CheckSynchronize());
}

// A successful wait consumes the signal, which is why the 10 wait times out. The last wait
// succeeds whether the signaller runs before or after it begins, since an unused signal is kept.
TEST(EventTest, oneSignalReleasesOneWaitThenTheEventIsReset) {
    TEvent event;
    EXPECT_FALSE(event.WaitFor(0));
    event.SetEvent();
    EXPECT_TRUE(event.WaitFor(0));
    EXPECT_FALSE(event.WaitFor(10));
    std::thread signaller([&] { event.SetEvent(); });
    EXPECT_TRUE(event.WaitFor(-1));
    signaller.join();
}

// Counts one for Execute and one for the destructor, so a total of 2 means the thread has both run
// and been deleted. The counter is held by reference and must outlive the object.
class TCountingThread final : public TThread {
public:
    explicit TCountingThread(std::atomic<int>& runs) : runs_(runs) {}
    ~TCountingThread() override { ++runs_; }

protected:
    void Execute() override {
        ++runs_;
        throw std::runtime_error("kept, not thrown on");
    }

private:
    std::atomic<int>& runs_;
};

TEST(ThreadTest, selfFreeingThreadRunsOnceCallsItsHandlerAndDeletesItself) {
    std::atomic<int> runs{0};
    std::atomic<bool> handled{false};
    auto* thread = new TCountingThread(runs);
    thread->FreeOnTerminate = true;
    // Set before Resume, because the object may delete itself at any moment afterwards and the
    // pointer must not be used again. The handler runs before the destructor, so handled is
    // already settled once runs reaches 2.
    thread->OnTerminate = [&](TThread& sender) { handled = sender.FatalException() != nullptr; };
    EXPECT_TRUE(thread->Suspended());
    thread->Resume();
    while (runs != 2) std::this_thread::yield();
    EXPECT_TRUE(handled);
}

}  // namespace
}  // namespace varnel

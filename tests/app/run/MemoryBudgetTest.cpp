// The memory budget of a run, driven by hand from threads that stand for workers: a picture
// larger than the whole budget fails by name; files that do not fit together take turns in list
// order; a file alone may go beyond the budget, as with one worker; when two files holding
// memory both need more, the earlier one waits and the later one gives its memory back and
// starts over, so that neither waits for the other. Gates order the steps; nothing sleeps.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "app/run/MemoryBudget.h"
#include "platform/Exceptions.h"
#include "platform/ImageLimits.h"

namespace varnel {
namespace {

class TGate {
public:
    void Open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        opened_.notify_all();
    }
    void Wait() {
        std::unique_lock lock(mutex_);
        opened_.wait(lock, [&] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

// Polls a state that other threads reach by themselves (no interleaving is made likelier).
template <typename TPredicate>
void WaitUntil(TPredicate reached) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!reached()) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "state never reached";
        std::this_thread::yield();
    }
}

// A picture of the given bytes (a multiple of four), reserved as the codecs do.
void Picture(int64_t bytes) { CheckImageSize(bytes, 1, 8); }

TEST(MemoryBudget, APictureLargerThanTheWholeBudgetFailsByName) {
    TMemoryBudget budget(1000);
    try {
        budget.Run(0, 0, [] { Picture(1004); });
        FAIL();
    } catch (const EOutOfMemory& error) {
        EXPECT_EQ(error.Message(), "Not enough memory for a picture of 1004 \u00d7 1 pixels");
    }
    EXPECT_EQ(budget.Used(), 0);
    // A source file larger than the budget only makes its file wait to be alone.
    budget.Run(0, 5000, [] { Picture(1000); });
}

TEST(MemoryBudget, AFileAloneMayGoBeyondTheBudget) {
    TMemoryBudget budget(100);
    budget.Run(0, 0, [&] {
        Picture(60);
        Picture(60);
        EXPECT_EQ(budget.Used(), 120);
    });
    EXPECT_EQ(budget.Used(), 0);
}

TEST(MemoryBudget, FilesThatDoNotFitTogetherTakeTurnsInListOrder) {
    TMemoryBudget budget(100);
    TGate holding, release;
    std::mutex orderMutex;
    std::vector<int> order;
    std::atomic<int64_t> mostUsed{0};
    const auto file = [&](int position) {
        budget.Run(position, 0, [&] {
            Picture(60);
            mostUsed = std::max<int64_t>(mostUsed, budget.Used());
            std::lock_guard lock(orderMutex);
            order.push_back(position);
        });
    };
    std::thread first([&] {
        budget.Run(0, 0, [&] {
            Picture(100);
            holding.Open();
            release.Wait();
        });
    });
    holding.Wait();
    // Started in the opposite order, both wait while the first file holds everything.
    std::thread third(file, 2);
    WaitUntil([&] { return budget.Waiting() == 1; });
    std::thread second(file, 1);
    WaitUntil([&] { return budget.Waiting() == 2; });
    release.Open();
    first.join();
    second.join();
    third.join();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_LE(mostUsed, 100);
    EXPECT_EQ(budget.BackOffs(), 0);
}

// Two files hold memory and both need more than is left: the earlier one waits; the later one,
// asking while it does, gives its memory back, lets it through and starts over.
TEST(MemoryBudget, TheEarlierFileWaitsAndTheLaterOneStartsOver) {
    TMemoryBudget budget(100);
    TGate firstHolds, firstGrows, secondHolds, secondGrows;
    std::atomic<int> firstAttempts{0}, secondAttempts{0};
    std::atomic<int64_t> mostUsed{0};
    const auto note = [&] { mostUsed = std::max<int64_t>(mostUsed, budget.Used()); };
    std::thread first([&] {
        budget.Run(0, 0, [&] {
            ++firstAttempts;
            Picture(52);
            firstHolds.Open();
            firstGrows.Wait();
            Picture(32);
            note();
        });
    });
    firstHolds.Wait();
    std::thread second([&] {
        budget.Run(1, 0, [&] {
            ++secondAttempts;
            Picture(40);
            note();
            secondHolds.Open();
            secondGrows.Wait();
            Picture(20);
            note();
        });
    });
    secondHolds.Wait();
    firstGrows.Open();
    WaitUntil([&] { return budget.Waiting() == 1; });  // 52 + 40 + 32 do not fit
    secondGrows.Open();
    first.join();
    second.join();
    EXPECT_EQ(firstAttempts, 1);
    EXPECT_EQ(secondAttempts, 2);
    EXPECT_EQ(budget.BackOffs(), 1);
    EXPECT_LE(mostUsed, 100);
    EXPECT_EQ(budget.Used(), 0);
}

// The memory a file needs is known after its first attempt: the second reserves all of it
// before it begins, so a later picture of the file never waits while it holds the first.
TEST(MemoryBudget, AFileThatStartsOverReservesWhatItCameToNeedFirst) {
    TMemoryBudget budget(100);
    TGate firstHolds, firstEnds;
    std::thread first([&] {
        budget.Run(0, 0, [&] {
            Picture(40);
            firstHolds.Open();
            firstEnds.Wait();
        });
    });
    firstHolds.Wait();
    std::vector<int64_t> usedAtStart;
    std::thread second([&] {
        budget.Run(1, 8, [&] {
            usedAtStart.push_back(budget.Used());
            Picture(40);
            Picture(40);  // 128 with the first file's 40: the second backs off here
        });
    });
    WaitUntil([&] { return budget.Waiting() == 1; });
    firstEnds.Open();
    first.join();
    second.join();
    // The first attempt began with its own 8 bytes beside the first file's 40; the second
    // began with 8 + 40 + 40 reserved.
    EXPECT_EQ(usedAtStart, (std::vector<int64_t>{48, 88}));
}

}  // namespace
}  // namespace varnel

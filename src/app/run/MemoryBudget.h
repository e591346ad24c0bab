// The memory of one run, shared by its workers: before a file's pictures are allocated (the
// size is known from the header by then), its worker reserves their bytes from one budget,
// and waits while other files hold it, so that many large files at once convert one after
// another instead of all failing or the run being killed. What each file produces is the same
// as with one worker; only when a file works is decided.
//
// A file that holds nothing waits for room in list order. A file that holds memory and needs
// more takes it when there is room or when it is the only file holding any (as with one
// worker); otherwise the earliest such file waits, and any later one gives everything back and
// starts over once what it had come to need is free in one piece, so that no two files can wait
// for each other. A single picture larger than the whole budget fails.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>

#include "platform/ImageMemory.h"

namespace varnel {

// "Not enough memory for a picture of %d × %d pixels": a picture larger than the whole budget.
inline constexpr const char* SNotEnoughMemory = "Not enough memory for a picture of %d \u00d7 %d pixels";

// Thrown through the codecs when a file must give its memory back to let an earlier one on; not
// an Exception, so that no codec takes it for an error of the file.
struct TMemoryBackOff {};

// The default budget of a run of the given number of workers: the memory available to the
// process (platform/AvailableMemory.h, each worker's stack and allocator arena taken off the
// address space it may map) less a margin for everything that is not pixels. At least
// kMinMemoryBudget.
int64_t DefaultMemoryBudget(int jobs);
inline constexpr int64_t kMinMemoryBudget = int64_t{64} << 20;

// At most jobs, and no more workers than take half of the address space left under RLIMIT_AS
// with their stacks and allocator arenas (at least one), so that the other half is left for
// their pictures. Without a limit, jobs.
int WorkersThatFit(int jobs);

class TMemoryBudget {
public:
    explicit TMemoryBudget(int64_t bytes);
    TMemoryBudget(const TMemoryBudget&) = delete;
    TMemoryBudget& operator=(const TMemoryBudget&) = delete;

    int64_t Limit() const { return limit_; }
    // Bytes reserved now, by all files together.
    int64_t Used();
    // The files waiting for room now.
    int Waiting();
    // How often a file gave its memory back and started over, in this budget's life.
    int BackOffs();

    // Runs convert for the file at position (its list index) with the calling thread's picture
    // reservations (platform/ImageMemory.h) drawn from this budget, after reserving sourceBytes
    // for the file's own bytes, and gives all of it back when convert returns or raises. When
    // the file has to back off, convert is left through TMemoryBackOff and called again once
    // the memory it had come to need is reserved; convert must leave nothing allocated behind
    // when an exception passes.
    template <typename TConvert>
    auto Run(int position, int64_t sourceBytes, TConvert&& convert) -> decltype(convert());

private:
    class TFileReservation;

    // Grows the file's reservation by bytes, waiting or backing off as the rules above say.
    void Grow(TFileReservation& file, int64_t bytes);
    void Release(TFileReservation& file);
    int OldestHolderLocked() const;

    const int64_t limit_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int64_t used_ = 0;
    // The positions of the files that hold memory, and of those that hold none and wait for it.
    std::set<int> holders_;
    std::set<int> waiting_;
    // The holder that waits to grow (only the earliest holder ever waits), or -1.
    int growing_ = -1;
    int backOffs_ = 0;
};

class TMemoryBudget::TFileReservation : public IImageMemory {
public:
    TFileReservation(TMemoryBudget& budget, int position) : budget_(budget), position_(position) {}
    ~TFileReservation() override { budget_.Release(*this); }

    // Reserves the bytes of the file itself (at most the whole budget), before any picture.
    void Begin(int64_t sourceBytes);
    void Reserve(int64_t width, int64_t height, int64_t bytes) override;
    // Gives everything back and, before the next attempt, reserves what this one came to need.
    void StartOver();

private:
    friend class TMemoryBudget;
    TMemoryBudget& budget_;
    const int position_;
    int64_t held_ = 0;      // bytes counted in the budget for this file
    int64_t source_ = 0;    // the file's own bytes
    int64_t consumed_ = 0;  // bytes its pictures asked for in this attempt
    int64_t needed_ = 0;    // the most any attempt came to hold
};

template <typename TConvert>
auto TMemoryBudget::Run(int position, int64_t sourceBytes, TConvert&& convert) -> decltype(convert()) {
    TFileReservation reservation(*this, position);
    reservation.Begin(sourceBytes);
    const TThreadImageMemory hook(&reservation);
    for (;;) {
        try {
            return convert();
        } catch (const TMemoryBackOff&) {
            reservation.StartOver();
        }
    }
}

}  // namespace varnel

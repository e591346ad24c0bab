#include "app/run/MemoryBudget.h"

#include <algorithm>

#include "platform/AvailableMemory.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"

namespace varnel {

namespace {

// What a worker thread maps besides pictures: its stack and, with the C library's allocator,
// an arena of its own. Only the address space counts them; memory they use is in the margin.
constexpr int64_t kAddressSpacePerWorker = int64_t{72} << 20;
// Left over for everything that is not pixels: compressed file bytes, encoder buffers, the
// program itself.
constexpr int64_t kFixedMargin = int64_t{128} << 20;
constexpr int64_t kMarginFraction = 16;

}  // namespace

int64_t DefaultMemoryBudget(int jobs) {
    int64_t available = AvailableMemory();
    if (const int64_t addressSpace = AddressSpaceLeft(); addressSpace >= 0) {
        const int64_t afterThreads = addressSpace - kAddressSpacePerWorker * std::max(1, jobs);
        available = available < 0 ? afterThreads : std::min(available, afterThreads);
    }
    // Nothing known: the limits on each picture are all there is.
    if (available < 0) return INT64_MAX;
    return std::max(kMinMemoryBudget, available - kFixedMargin - available / kMarginFraction);
}

int WorkersThatFit(int jobs) {
    const int64_t addressSpace = AddressSpaceLeft();
    if (addressSpace < 0) return jobs;
    const int64_t fit = addressSpace / 2 / kAddressSpacePerWorker;
    return static_cast<int>(std::clamp<int64_t>(fit, 1, jobs));
}

TMemoryBudget::TMemoryBudget(int64_t bytes) : limit_(std::max<int64_t>(1, bytes)) {}

int64_t TMemoryBudget::Used() {
    std::lock_guard lock(mutex_);
    return used_;
}

int TMemoryBudget::Waiting() {
    std::lock_guard lock(mutex_);
    return static_cast<int>(waiting_.size()) + (growing_ >= 0 ? 1 : 0);
}

int TMemoryBudget::BackOffs() {
    std::lock_guard lock(mutex_);
    return backOffs_;
}

int TMemoryBudget::OldestHolderLocked() const { return holders_.empty() ? -1 : *holders_.begin(); }

void TMemoryBudget::Grow(TFileReservation& file, int64_t bytes) {
    std::unique_lock lock(mutex_);
    const auto fits = [&] { return used_ + bytes <= limit_; };
    const auto grant = [&] {
        used_ += bytes;
        file.held_ += bytes;
        holders_.insert(file.position_);
    };
    if (file.held_ == 0) {
        // First come in list order, and not while a holder waits to grow: it would find the
        // room it waits for taken.
        waiting_.insert(file.position_);
        changed_.wait(lock, [&] {
            return growing_ < 0 && *waiting_.begin() == file.position_ && (fits() || holders_.empty());
        });
        waiting_.erase(file.position_);
        grant();
        changed_.notify_all();
        return;
    }
    const auto alone = [&] { return holders_.size() == 1; };
    if (fits() || alone()) {
        grant();
        return;
    }
    if (OldestHolderLocked() != file.position_) {
        ++backOffs_;
        throw TMemoryBackOff();
    }
    // The earliest holder: every later one backs off or ends, and none is let in meanwhile.
    growing_ = file.position_;
    changed_.wait(lock, [&] { return fits() || alone(); });
    growing_ = -1;
    grant();
    changed_.notify_all();
}

void TMemoryBudget::Release(TFileReservation& file) {
    {
        std::lock_guard lock(mutex_);
        used_ -= file.held_;
        file.held_ = 0;
        holders_.erase(file.position_);
    }
    changed_.notify_all();
}

void TMemoryBudget::TFileReservation::Begin(int64_t sourceBytes) {
    source_ = std::clamp<int64_t>(sourceBytes, 0, budget_.limit_);
    needed_ = source_;
    if (source_ > 0) budget_.Grow(*this, source_);
}

void TMemoryBudget::TFileReservation::Reserve(int64_t width, int64_t height, int64_t bytes) {
    if (bytes > budget_.limit_)
        throw EOutOfMemory(Format(SNotEnoughMemory, static_cast<int>(width), static_cast<int>(height)));
    consumed_ += bytes;
    const int64_t total = source_ + consumed_;
    needed_ = std::max(needed_, total);
    // What an earlier attempt reserved in advance covers the pictures it came to.
    if (total <= held_) return;
    budget_.Grow(*this, total - held_);
}

void TMemoryBudget::TFileReservation::StartOver() {
    budget_.Release(*this);
    consumed_ = 0;
    budget_.Grow(*this, needed_);
}

}  // namespace varnel

/*
 * Enforces a decode's limits, passes on its warnings and lets deep loops learn that the run was
 * stopped. The size checks build on the program-wide ones and add the context's own limits, while
 * stop requests travel through a per-thread pointer to the innermost TStopScope.
 */
#include "image/DecodeContext.h"

#include <algorithm>

#include "platform/Exceptions.h"
#include "platform/Format.h"

namespace varnel {

namespace {
// Per thread, so that conversions running side by side do not see each other's stop requests.
thread_local const TStopScope* currentStop = nullptr;
}  // namespace

// Scopes nest as a chain: each remembers the one before it and restores it at its end, so they
// must end in reverse order on the thread that made them. Only the innermost is polled.
TStopScope::TStopScope(const TDecodeContext& context, std::function<bool()> asked)
    : flag_(context.Stop), asked_(std::move(asked)), previous_(currentStop) {
    currentStop = this;
}

TStopScope::~TStopScope() { currentStop = previous_; }

bool TStopScope::StopRequested() const {
    return (flag_ != nullptr && flag_->load(std::memory_order_relaxed)) || (asked_ && asked_());
}

bool StopPolled() { return currentStop != nullptr && currentStop->StopRequested(); }

void PollStop() {
    if (StopPolled()) throw EDecodeStopped(SDecodeStopped);
}

void TWarningList::Warning(const std::string& text) {
    if (std::find(texts_.begin(), texts_.end(), text) == texts_.end()) texts_.push_back(text);
}

int TDecodeContext::ShrinkDenominatorForSteps(int32_t width, int32_t height) const {
    if (!TargetSize || width <= 0 || height <= 0) return 1;
    const TPictureSize upright = TargetSize(width, height);
    const TPictureSize turned = TargetSize(height, width);
    // Take 4000 × 3000 to be fitted into 400 × 400: upright is 400 × 300, turned 300 × 400, so 800
    // × 600 is needed. An eighth gives 500 × 375, too small; a quarter gives 1000 × 750, so the
    // answer is 4.
    const int64_t needWidth = 2 * int64_t{std::max(upright.Width, turned.Height)};
    const int64_t needHeight = 2 * int64_t{std::max(upright.Height, turned.Width)};
    for (const int denominator : {8, 4, 2})
        if ((width + denominator - 1) / denominator >= needWidth && (height + denominator - 1) / denominator >= needHeight)
            return denominator;
    return 1;
}

void TDecodeContext::Warn(const std::string& text) const {
    if (Warnings != nullptr) Warnings->Warning(text);
}

bool TDecodeContext::ImageSizeAllowed(int64_t width, int64_t height, int64_t bitsPerPixel) const {
    if (!varnel::ImageSizeAllowed(width, height, bitsPerPixel)) return false;
    if (width * height > Limits.MaxPixels) return false;
    return AlignedRowBytes(width, bitsPerPixel) * height <= Limits.MaxBytes;
}

void TDecodeContext::ValidateImageSize(int64_t width, int64_t height, int64_t bitsPerPixel) const {
    varnel::ValidateImageSize(width, height, bitsPerPixel);
    // Comes before the byte check so that a picture past both limits is refused with the message
    // that names its size.
    CheckPixelCount(width, height);
    if (AlignedRowBytes(width, bitsPerPixel) * height > Limits.MaxBytes) throw EOutOfResources(SOutOfResources);
}

int64_t TDecodeContext::CheckImageSize(int64_t width, int64_t height, int64_t bitsPerPixel) const {
    ValidateImageSize(width, height, bitsPerPixel);
    const int64_t bytes = AlignedRowBytes(width, bitsPerPixel) * height;
    // Reserved only after the checks pass, so a refused picture takes nothing from the memory
    // budget.
    ReserveImageMemory(width, height, bytes);
    return bytes;
}

void TDecodeContext::CheckPixelCount(int64_t width, int64_t height) const {
    if (width * height > Limits.MaxPixels)
        throw EOutOfResources(Format(STooManyPixels, static_cast<long long>(width), static_cast<long long>(height),
                                     static_cast<long long>(Limits.MaxPixels)));
}

void TDecodeContext::CheckFrameCount(int64_t frames) const {
    if (frames > Limits.MaxFrames)
        throw EOutOfResources(Format(STooManyFrames, static_cast<long long>(Limits.MaxFrames)));
}

void TDecodeContext::CheckFrameBytesTotal(int64_t bytes) const {
    if (bytes > Limits.MaxFrameBytesTotal) throw EOutOfResources(SOutOfResources);
}

const TDecodeContext& TDecodeContext::Default() {
    static const TDecodeContext context;
    return context;
}

}  // namespace varnel

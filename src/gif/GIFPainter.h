// TGIFPainter plays a GIF image's animation on a canvas: it walks the frames, waits each
// frame's delay, paints with the GIF disposal rules onto off-screen bitmaps, loops as the
// image's loop extension and the draw flags say, and raises five events. It runs on a thread
// of its own (dfThreaded), painting through steps run on the UI thread, or inside the caller.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

#include "gif/GIFImage.h"
#include "platform/Canvas.h"
#include "platform/Event.h"
#include "platform/Thread.h"

namespace varnel {

class TGIFSubImage;

// Milliseconds per delay unit, and the delays in units used where a frame gives none or a
// very small or very large one.
inline constexpr int32_t DelayScale = 12;
inline constexpr int32_t DefaultDelay = 10;
inline constexpr int32_t MinimumDelay = 3;
inline constexpr int32_t MaximumDelay = 1000;
// The wait in milliseconds when a delay cannot be scaled by the speed: the scaled wait would
// overflow, or the speed is 0 or less and the painter is not threaded (a threaded one then
// waits until it is woken). It is the longest delay unthreaded playing allows.
inline constexpr int64_t FallbackWait = int64_t{MaximumDelay} * DelayScale;
static_assert(FallbackWait == 12000);

// Guards every image's painter list and draw painter, process-wide, so that a painter that
// ends after its image let go of it never reaches into a freed image.
std::recursive_mutex& PainterListLock();

class TGIFPainter : public TThread {
public:
    // Made suspended. Stores itself into ownerSlot when one is given (the image's draw
    // painter). The events are copied from the image by the one who starts the painter.
    TGIFPainter(TGIFPainter** ownerSlot, TGIFDrawFlags flags, const TRect& rect, TCanvas& canvas,
                TGIFImage& image);
    ~TGIFPainter() override;

    // The animation loop: the thread's body, or called directly when not threaded. Errors of
    // the Exception family stop the painter and are kept in CaughtError.
    void Execute() override;
    // Starts the thread when dfThreaded is set.
    void Launch();
    // Asks the painter to stop; a threaded painter waiting for a delay wakes at once, and one
    // never launched is started so that it can end.
    void RequestStop();
    // Lets go of the image: clears the draw-painter slot pointing here, leaves the image's
    // painter list and frees the off-screen bitmaps. Runs as the thread ends.
    void Detach();
    // Stops the painter and lets go of the image at once, for an image that cannot wait for
    // it to end (the painter is running the very step that asks); it ends on its own later
    // without touching the image again.
    void Orphan();
    // True once Execute has returned.
    bool ExecuteDone() const { return executeDone_.load(); }

    TGIFImage* AnimatedImage() const { return animatedImage_; }
    TCanvas* TargetCanvas() const { return targetCanvas_; }
    const TRect& TargetRect() const { return targetRect_; }
    TGIFDrawFlags PaintFlags() const { return paintFlags_; }
    bool Threaded() const { return (paintFlags_ & dfThreaded) != 0; }
    int32_t SpeedPercent() const { return speedPercent_; }
    // The frame being shown, −1 when idle. A handler may set it to jump to another frame.
    int32_t FrameIndex() const { return frameIndex_.load(); }
    void SetFrameIndex(int32_t value) { frameIndex_.store(value); }
    uint8_t CurDisposal() const { return curDisposal_; }
    uint8_t PrevDisposal() const { return prevDisposal_; }
    TBitmap* Composite() const { return composite_.get(); }
    TBitmap* Scratch() const { return scratch_.get(); }
    TBitmap* Underlay() const { return underlay_.get(); }
    HDC TargetDC() const { return targetDC_; }
    // Makes the running animation start over at frame 0.
    bool RestartRequested() const { return restartRequested_.load(); }
    void SetRestartRequested(bool value) { restartRequested_.store(value); }
    bool FirstPainted() const { return firstPainted_.load(); }
    TColor BackgroundColor() const { return backgroundColor_; }
    // The error that stopped the painting loop, if any.
    std::exception_ptr CaughtError() const { return caughtError_; }
    // The event handler being run, null between events.
    const TNotifyEvent* CurrentHandler() const { return currentHandler_; }
    // True while one of this painter's steps runs on the UI thread.
    bool InSynchronizedStep() const { return inStep_; }

    // Runs the step on the UI thread when threaded, else directly; nothing when terminated.
    void RunSynchronized(const std::function<void()>& step);

    TNotifyEvent OnAnimStart;
    TNotifyEvent OnFramePaint;
    TNotifyEvent OnFramePainted;
    TNotifyEvent OnAnimLoop;
    TNotifyEvent OnAnimEnd;

private:
    // Clears the slot and leaves the image's list; under the painter list lock.
    void LeaveImage();
    void Animate();
    // Waits a frame's delay of `delay` units; the timing state carries over between frames.
    void WaitForFrame(int32_t delay, int64_t& lastTime, int64_t& lastWait);
    void Fire(const TNotifyEvent& event);
    // The frame at FrameIndex while the painter is running, else null.
    TGIFSubImage* CurrentFrame() const;
    void PaintDirect();
    void PaintComposite();
    void RestoreUnderlay();
    // The frame's areas in the composite: its place, or every tile position with dfTile.
    template <typename Visit>
    void EachFrameArea(TGIFSubImage& frame, bool tiled, Visit&& visit);

    TGIFImage* animatedImage_;
    TCanvas* targetCanvas_;
    TRect targetRect_;
    TGIFDrawFlags paintFlags_;
    int32_t speedPercent_;
    std::atomic<int32_t> frameIndex_{-1};
    uint8_t curDisposal_ = dmKeep;
    uint8_t prevDisposal_ = dmKeep;
    std::unique_ptr<TBitmap> composite_;
    std::unique_ptr<TBitmap> scratch_;
    std::unique_ptr<TBitmap> underlay_;
    HDC targetDC_ = 0;
    std::atomic<bool> restartRequested_{false};
    std::atomic<bool> firstPainted_{false};
    TGIFPainter** ownerSlot_;
    std::unique_ptr<TEvent> wakeEvent_;
    std::exception_ptr caughtError_;
    const TNotifyEvent* currentHandler_ = nullptr;
    TColor backgroundColor_ = clWhite;
    bool inStep_ = false;
    std::atomic<bool> executeDone_{false};
};

}  // namespace varnel

/*
 * Plays the frames of an image onto a canvas, either on a thread of its own or inside the caller.
 * Execute runs Animate, which for each frame waits, fires events and paints, straight onto the
 * target or through off-screen bitmaps when a disposal method has to bring back earlier pixels.
 * Waiting, stopping and painting meet in the terminated flag, the wake event and the current frame
 * index. The image's painter list and the owner's slot are changed under one process-wide lock,
 * and a painter leaves both before it is freed.
 */
#include "gif/GIFPainter.h"

#include <algorithm>
#include <limits>
#include <set>
#include <thread>

#include "gif/GIFExtensions.h"
#include "gif/GIFSubImage.h"
#include "platform/Clock.h"
#include "platform/Exceptions.h"
#include "platform/ScopedFlag.h"
#include "platform/Synchronize.h"

namespace varnel {

namespace {

// The colour a window shows where nothing is drawn.
constexpr TColor kWindowColor = clWhite;

// A bitmap of the rectangle's size holding a copy of the canvas's rectangle.
std::unique_ptr<TBitmap> CopyOfCanvas(TCanvas& canvas, const TRect& rect, TColor brush) {
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetSize(rect.Width(), rect.Height());
    TCanvas& copy = bitmap->Canvas();
    // The brush colour stays with the bitmap's canvas; RestoreUnderlay later fills with it.
    copy.Brush().Color = brush;
    copy.SetCopyMode(SRCCOPY);
    copy.CopyRect(copy.ClipRect(), canvas, rect);
    return bitmap;
}

// Disposal methods 4 to 7 are reserved; a frame that has one is shown as "keep".
uint8_t EffectiveDisposal(uint8_t method) { return method > dmPrevious ? dmKeep : method; }

}  // namespace

// Recursive because the image's stop methods hold the lock while they call RequestStop or Orphan,
// which take it again.
std::recursive_mutex& PainterListLock() {
    static std::recursive_mutex lock;
    return lock;
}

TGIFPainter::TGIFPainter(TGIFPainter** ownerSlot, TGIFDrawFlags flags, const TRect& rect, TCanvas& canvas,
                         TGIFImage& image)
    : animatedImage_(&image),
      targetCanvas_(&canvas),
      targetRect_(rect),
      paintFlags_(flags),
      speedPercent_(image.AnimationPercent()),
      ownerSlot_(ownerSlot) {
    FreeOnTerminate = true;
    OnTerminate = [](TThread& thread) { static_cast<TGIFPainter&>(thread).Detach(); };

    // The event lets RequestStop cut a frame's wait short. A threaded painter with a negative
    // speed does not wait between frames, and one frame has no successor to wait for, so neither
    // gets one.
    if ((flags & dfThreaded) != 0 && (flags & dfAnimate) != 0 && image.FrameCount() > 1 && speedPercent_ >= 0)
        wakeEvent_ = std::make_unique<TEvent>();

    if (image.DrawBackground() != clNone)
        backgroundColor_ = image.DrawBackground();
    else if (image.ScreenHeader().GlobalTable().EntryCount() > 0)
        backgroundColor_ = image.ScreenBackground();
    else
        backgroundColor_ = kWindowColor;

    // The disposal methods in use decide which bitmaps are needed. With only "none" and "keep"
    // there is no composite and frames go straight to the target. Looping with a reset counts as a
    // background disposal, because it restores pixels too.
    std::set<uint8_t> disposals;
    if ((flags & dfResetOnLoop) != 0) disposals.insert(dmBackground);
    for (int index = 0; index < image.FrameCount(); ++index) {
        const TGIFGraphicControlExtension* control = image.FrameAt(index)->ControlExtension();
        if (control != nullptr && control->DisposalMethod() <= dmLargest) disposals.insert(control->DisposalMethod());
    }
    const bool restoresBackground = disposals.count(dmBackground) != 0;
    // The underlay must be copied before the first frame is painted: it is the picture that shows
    // through again when a transparent frame is taken away.
    if (restoresBackground && (flags & dfTransparent) != 0) underlay_ = CopyOfCanvas(canvas, rect, backgroundColor_);
    if (restoresBackground || disposals.count(dmPrevious) != 0) {
        composite_ = CopyOfCanvas(canvas, rect, backgroundColor_);
        scratch_ = std::make_unique<TBitmap>();
        scratch_->SetSize(rect.Width(), rect.Height());
        scratch_->Canvas().Brush().Color = backgroundColor_;
    }
    // The context is taken now, on the thread that owns the canvas, and watched while playing.
    if ((flags & dfCheckCanvas) != 0) targetDC_ = canvas.Handle();
    // Filled in last, so a constructor that throws leaves no pointer to a dead painter in the
    // slot.
    if (ownerSlot_ != nullptr) *ownerSlot_ = this;
}

// Detach may already have run from OnTerminate; a second call finds the pointers null and changes
// nothing.
TGIFPainter::~TGIFPainter() { Detach(); }

void TGIFPainter::Launch() {
    if (Threaded()) Resume();
}

// The terminated flag is set before the event, so that a woken thread already sees it. A painter
// that was never launched is resumed, since it has to run to its end to leave the list; a caller
// waiting for that would otherwise loop forever.
void TGIFPainter::RequestStop() {
    std::lock_guard lock(PainterListLock());
    Terminate();
    if (!Threaded()) return;
    if (wakeEvent_ != nullptr) wakeEvent_->SetEvent();
    SetPriority(tpNormal);
    if (Suspended()) Resume();
}

void TGIFPainter::Detach() {
    std::lock_guard lock(PainterListLock());
    LeaveImage();
    composite_.reset();
    scratch_.reset();
    underlay_.reset();
    wakeEvent_.reset();
}

// Unlike Detach this keeps the bitmaps and the event, because the painter may be in the middle of
// a step that still uses them. Only the links to the image go, so the image can be freed while the
// painter unwinds.
void TGIFPainter::Orphan() {
    std::lock_guard lock(PainterListLock());
    Terminate();
    if (wakeEvent_ != nullptr) wakeEvent_->SetEvent();
    LeaveImage();
}

void TGIFPainter::LeaveImage() {
    // The slot is cleared only while it still names this painter; by now it may hold another one.
    if (ownerSlot_ != nullptr && *ownerSlot_ == this) *ownerSlot_ = nullptr;
    ownerSlot_ = nullptr;
    if (animatedImage_ != nullptr) {
        auto& list = animatedImage_->PainterList();
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        animatedImage_ = nullptr;
    }
}

// Steps run directly in the caller when not threaded, otherwise on the UI thread. A terminated
// painter runs none, so callers check Terminated() afterwards before they go on.
void TGIFPainter::RunSynchronized(const std::function<void()>& step) {
    if (Terminated()) return;
    if (!Threaded()) {
        step();
        return;
    }
    const bool ran = Synchronize([&] {
        // Stopped while the step waited in the queue: the image may be gone.
        if (Terminated()) return;
        // Marks that the UI thread is inside this painter's step. A stop requested from within the
        // step must not wait for the painter, which is itself waiting for the step to return.
        TScopedFlag running(inStep_);
        step();
    });
    // The UI thread no longer runs steps: nothing can be painted any more.
    if (!ran) Terminate();
}

void TGIFPainter::Fire(const TNotifyEvent& event) {
    if (!event) return;
    // The guard clears the current handler even when the handler throws, so it cannot point at an
    // event that is no longer running.
    struct TCurrent {
        const TNotifyEvent*& Slot;
        ~TCurrent() { Slot = nullptr; }
    } current{currentHandler_};
    currentHandler_ = &event;
    RunSynchronized([&] { event(this); });
}

// Null means stop or end of pass: the painter is terminated or cut off from its image, or the
// index lies outside the list, as it does after the last frame.
TGIFSubImage* TGIFPainter::CurrentFrame() const {
    if (Terminated() || animatedImage_ == nullptr) return nullptr;
    const int32_t index = frameIndex_.load();
    if (index < 0 || index >= animatedImage_->FrameCount()) return nullptr;
    return animatedImage_->FrameAt(index);
}

void TGIFPainter::Execute() {
    // Declared outside the try, so the flag goes up after a caught error has been stored, and also
    // when an exception of another type passes through.
    struct TDone {
        std::atomic<bool>& Flag;
        ~TDone() { Flag.store(true); }
    } done{executeDone_};
    try {
        Animate();
    } catch (const Exception&) {
        Terminate();
        caughtError_ = std::current_exception();
    }
}

// Three nested loops: the outer one starts over on a restart request, the middle one makes one
// pass per loop of the animation, the inner one shows the frames of a pass.
void TGIFPainter::Animate() {
    const bool threaded = Threaded();
    const bool animate = (paintFlags_ & dfAnimate) != 0;
    const bool repeat = (paintFlags_ & dfRepeat) != 0;
    const bool loopForever = (paintFlags_ & dfLoopForever) != 0;
    TClock& clock = Clock();

    restartRequested_ = true;
    while (restartRequested_ && !Terminated()) {
        frameIndex_ = 0;
        Fire(OnAnimStart);
        firstPainted_ = false;
        restartRequested_ = false;

        int32_t loopCount = 1;
        int32_t loopStart = 0;
        bool loopSeen = false;
        // The first frame of a threaded painter appears without a wait. Otherwise 1 sends even
        // that frame through the waiting step, which also renders it.
        int32_t delay = threaded ? 0 : 1;
        prevDisposal_ = dmKeep;
        int64_t lastTime = clock.Milliseconds();
        int64_t lastWait = 0;

        do {
            frameIndex_ = loopStart;
            if (firstPainted_) Fire(OnAnimLoop);
            for (;;) {
                if (Terminated() || restartRequested_) break;
                TGIFSubImage* frame = CurrentFrame();
                if (frame == nullptr || frame->IsEmpty()) break;

                WaitForFrame(delay, lastTime, lastWait);
                if (Terminated()) break;
                Fire(OnFramePaint);
                // The handler may have stopped the painter or moved the index, so the frame is
                // looked up again.
                if ((frame = CurrentFrame()) == nullptr) break;

                curDisposal_ = dmKeep;
                const TGIFExtensionList& extensions = frame->ExtensionList();
                for (int index = 0; index < extensions.ItemCount(); ++index) {
                    TGIFExtension* extension = extensions.ExtensionAt(index);
                    if (auto* loop = dynamic_cast<TGIFAppExtNSLoop*>(extension); loop != nullptr && !loopSeen) {
                        loopSeen = true;
                        // Only the first loop extension counts, and later passes start at its
                        // frame. A count of 3 drops to 2, 1 and 0 at the pass ends, giving three
                        // passes. A count of 0 becomes -1 on a thread, which is not counted down
                        // and so repeats without end; in the caller it stays 0 and ends after one
                        // pass unless dfLoopForever is set.
                        loopCount = (loop->LoopCount == 0 || loopForever) && threaded ? -1 : loop->LoopCount;
                        loopStart = frameIndex_;
                    } else if (auto* control = dynamic_cast<TGIFGraphicControlExtension*>(extension)) {
                        curDisposal_ = control->DisposalMethod();
                    }
                }

                RunSynchronized([this] {
                    if (composite_ != nullptr)
                        PaintComposite();
                    else
                        PaintDirect();
                });
                prevDisposal_ = curDisposal_;
                if (Terminated()) break;

                // This delay is spent before the next frame is painted, also when that is the
                // first frame of the next pass.
                delay = DefaultDelay;
                if (const TGIFGraphicControlExtension* control = frame->ControlExtension();
                    control != nullptr && control->DelayHundredths() != 0) {
                    delay = std::max<int32_t>(control->DelayHundredths(), MinimumDelay);
                    if (!threaded) delay = std::min(delay, MaximumDelay);
                }

                const int32_t shown = frameIndex_;
                Fire(OnFramePainted);
                if (Terminated()) break;
                // A handler that set the index itself has chosen the next frame: moved from 2 to
                // 5, the painter continues with 5 instead of 3.
                if (frameIndex_ == shown) ++frameIndex_;
                if (!animate) break;
            }
            if (loopCount > 0) --loopCount;
        } while (animate && repeat && (loopCount != 0 || loopForever) && !Terminated() && !restartRequested_);
    }
    // With the index at -1 the end handler finds no current frame. A stopped painter does not
    // reach the handler, because RunSynchronized refuses the step.
    frameIndex_ = -1;
    Fire(OnAnimEnd);
}

void TGIFPainter::WaitForFrame(int32_t delay, int64_t& lastTime, int64_t& lastWait) {
    if (delay <= 0) {
        std::this_thread::yield();
        return;
    }
    // The frame is rendered while its delay runs, on the UI thread like all other use of the
    // frame's cached bitmaps, so that the painting that follows finds it ready.
    RunSynchronized([this] {
        if (TGIFSubImage* frame = CurrentFrame()) frame->RenderedBitmap();
    });
    if (Terminated()) return;

    TClock& clock = Clock();
    const bool threaded = Threaded();
    const int64_t now = clock.Milliseconds();
    int64_t wait;
    if (speedPercent_ > 0) {
        // Half of the time spent beyond the last wait (painting, rendering) is taken off.
        const int64_t base = int64_t{delay} * DelayScale - (now - lastTime - lastWait) / 2;
        const int64_t wide = base * 100;
        const int64_t scaled = (wide < 0 ? wide - speedPercent_ / 2 : wide + speedPercent_ / 2) / speedPercent_;
        if (scaled > std::numeric_limits<int32_t>::max() || scaled < std::numeric_limits<int32_t>::min()) {
            wait = FallbackWait;
            lastWait = 0;
        } else {
            wait = scaled;
            lastWait = wait;
        }
    } else {
        wait = threaded ? -1 : FallbackWait;
    }
    lastTime = now;

    if (threaded) {
        // A result of zero or less means painting is behind, so the next frame follows at once. A
        // speed of 0 still waits, with -1 as the time.
        if (wait > 0 || speedPercent_ == 0) {
            const bool woken = wakeEvent_ != nullptr ? clock.WaitFor(*wakeEvent_, wait) : (clock.Sleep(wait), false);
            if (woken) {
                // The planned wait did not run its course. Left in place, it would exceed the time
                // measured next and lengthen the following wait.
                lastWait = 0;
                lastTime = clock.Milliseconds();
            }
        }
        return;
    }
    // At least one slice runs, so queued steps get a turn even when painting is behind. Each slice
    // takes off the time that really passed, including those steps, and a stop or restart is
    // noticed after at most one sleep of 100.
    wait = std::max<int64_t>(wait, 1);
    while (wait > 0 && !Terminated() && !restartRequested_) {
        const int64_t start = clock.Milliseconds();
        clock.Sleep(std::min<int64_t>(wait, 100));
        // Steps other threads queued for this thread run between the slices.
        CheckSynchronize();
        wait -= clock.Milliseconds() - start;
    }
}

void TGIFPainter::PaintDirect() {
    TGIFSubImage* frame = CurrentFrame();
    if (frame == nullptr) return;
    frame->PaintFrame(*targetCanvas_, targetRect_, (paintFlags_ & dfTransparent) != 0, (paintFlags_ & dfTile) != 0);
    // Releases DrawAnimated, which waits for this flag before it copies the image bitmap to the
    // canvas.
    firstPainted_ = true;
}

// The composite carries the picture from frame to frame. A frame normally goes into it and the
// result is copied to the target; a frame to be undone afterwards is painted elsewhere, so the
// composite still holds what the next frame builds on.
void TGIFPainter::PaintComposite() {
    if ((paintFlags_ & dfCheckCanvas) != 0 && !IsDeviceContext(targetDC_)) {
        Terminate();
        return;
    }
    TGIFSubImage* frame = CurrentFrame();
    if (frame == nullptr) return;

    const uint8_t disposal = EffectiveDisposal(curDisposal_);
    TCanvas* canvas = &composite_->Canvas();
    TRect rect = canvas->ClipRect();
    bool copyToTarget = true;
    bool fromComposite = false;
    if (disposal == dmPrevious) {
        if (EffectiveDisposal(prevDisposal_) <= dmKeep) {
            // The composite keeps the picture before this frame; the frame goes to the target.
            canvas = targetCanvas_;
            rect = targetRect_;
            copyToTarget = false;
        } else {
            // After a frame that was itself undone, the target still shows that frame, so this one
            // is painted over a fresh copy of the composite in the scratch bitmap.
            canvas = &scratch_->Canvas();
            rect = canvas->ClipRect();
            fromComposite = true;
        }
    }
    // The off-screen bitmaps hold colours, not palette indices, so no palette is realised.
    if ((paintFlags_ & dfResetOnLoop) != 0 && frameIndex_ == 0) RestoreUnderlay();
    if (fromComposite) {
        canvas->SetCopyMode(SRCCOPY);
        canvas->CopyRect(rect, composite_->Canvas(), composite_->Canvas().ClipRect());
    }
    frame->PaintFrame(*canvas, rect, (paintFlags_ & dfTransparent) != 0, (paintFlags_ & dfTile) != 0);
    if (copyToTarget) {
        targetCanvas_->SetCopyMode(SRCCOPY);
        targetCanvas_->CopyRect(targetRect_, *canvas, rect);
    }
    // Done after the copy to the target: the frame stays visible for its delay, while the
    // composite is already prepared for the next one.
    if (disposal == dmBackground) RestoreUnderlay();
    firstPainted_ = true;
}

template <typename Visit>
void TGIFPainter::EachFrameArea(TGIFSubImage& frame, bool tiled, Visit&& visit) {
    const TRect bounds = composite_->Canvas().ClipRect();
    if (!tiled) {
        visit(frame.FrameRectIn(bounds));
        return;
    }
    // Tiles stand unscaled at the frame's place in every copy of the logical screen; a screen
    // of size 0 steps by the frame's size so that the walk ends.
    const int64_t stepX = animatedImage_->Width() > 0 ? animatedImage_->Width() : frame.FrameWidth();
    const int64_t stepY = animatedImage_->Height() > 0 ? animatedImage_->Height() : frame.FrameHeight();
    if (stepX <= 0 || stepY <= 0) return;
    // The walk is in 64 bits, so adding a step near the 32-bit limit cannot overflow. A frame at
    // left 10 on a screen 100 wide, in bounds of 250, is visited at 10, 110 and 210.
    for (int64_t left = frame.FrameLeft(); left < bounds.Right; left += stepX)
        for (int64_t top = frame.FrameTop(); top < bounds.Bottom; top += stepY) {
            const auto x = static_cast<int32_t>(left), y = static_cast<int32_t>(top);
            visit(Rect(x, y, x + frame.FrameWidth(), y + frame.FrameHeight()));
        }
}

// Takes the current frame's area out of the composite: with transparency by copying back the saved
// underlay, otherwise by filling with a colour. Both bitmaps have the target rectangle's size, so
// one area fits both.
void TGIFPainter::RestoreUnderlay() {
    TGIFSubImage* frame = CurrentFrame();
    if (frame == nullptr || composite_ == nullptr) return;
    TCanvas& composite = composite_->Canvas();
    const bool tiled = (paintFlags_ & dfTile) != 0;
    if ((paintFlags_ & dfTransparent) != 0) {
        if (underlay_ == nullptr) return;
        composite.SetCopyMode(SRCCOPY);
        EachFrameArea(*frame, tiled, [&](const TRect& area) { composite.CopyRect(area, underlay_->Canvas(), area); });
        return;
    }
    const TColor brush = composite.Brush().Color;
    if (tiled && frame->FrameWidth() != animatedImage_->Width() && frame->FrameHeight() != animatedImage_->Height()) {
        // An image without a draw background of its own fills with the composite's colour.
        const TColor fill = animatedImage_->DrawBackground() != clNone ? animatedImage_->DrawBackground() : brush;
        composite.Brush().Color = fill;
        EachFrameArea(*frame, true, [&](const TRect& area) { composite.FillRect(area); });
        // The composite's own colour is put back, since later calls read it from the brush.
        composite.Brush().Color = brush;
        return;
    }
    composite.FillRect(frame->FrameRectIn(composite.ClipRect()));
}

}  // namespace varnel

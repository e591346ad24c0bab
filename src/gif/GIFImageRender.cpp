// The GIF image as a bitmap and on a canvas: import of other graphics as one frame, the image
// bitmap made from the first frame, conversion to bitmaps, drawing, and the image's side of
// its animation painters.
#include "gif/GIFImage.h"

#include <chrono>
#include <mutex>
#include <thread>

#include "gif/GIFPainter.h"
#include "platform/Exceptions.h"
#include "platform/ScopedFlag.h"
#include "platform/Synchronize.h"

namespace varnel {

namespace {

// While waiting for painters: runs the steps they queued for the UI thread, or gives the
// processor away elsewhere.
void PumpWhileWaiting() {
    if (IsMainThread()) {
        CheckSynchronize(1);
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// A painter that cannot be waited for: it runs in the caller (not threaded), or it is itself
// running the UI-thread step that asks it to stop.
bool CannotWaitFor(const TGIFPainter& painter) {
    return !painter.Threaded() || (IsMainThread() && painter.InSynchronizedStep());
}

}  // namespace

void TGIFImage::AssignGraphic(TGraphic& source) {
    ClearImage();
    auto frame = std::make_unique<TGIFSubImage>(this);
    try {
        frame->Assign(&source);
    } catch (const EConvertError&) {
        // A graphic the import cannot take is asked to convert itself, which refuses with the
        // names of both classes.
        frame.reset();
        TGraphic::Assign(&source);
        return;
    }
    AddFrame(std::move(frame));
}

void TGIFImage::AssignTo(TGraphic& dest) {
    if (auto* bitmap = dynamic_cast<TBitmap*>(&dest)) {
        bitmap->Assign(ImageBitmap());
        return;
    }
    TGraphic::AssignTo(dest);
}

TBitmap* TGIFImage::ImageBitmap() {
    if (Empty()) return nullptr;
    if (imageBitmap_ != nullptr) return imageBitmap_.get();
    TGIFSubImage& first = *FrameAt(0);
    // Made aside and kept once finished, so that nothing that runs while the frame is painted
    // can free it under the painting.
    std::unique_ptr<TBitmap> bitmap;
    if (first.FrameWidth() == Width() && first.FrameHeight() == Height()) {
        bitmap = NewBitmap();
        bitmap->Assign(first.RenderedBitmap());
    } else {
        bitmap = NewBitmap();
        bitmap->SetPalette(Palette());
        bitmap->SetHeight(Height());
        bitmap->SetWidth(Width());
        TCanvas& canvas = bitmap->Canvas();
        first.PaintFrame(canvas, canvas.ClipRect(), false, false);
    }
    bitmap->OnChange = [this](void*) { Changed(this); };
    imageBitmap_ = std::move(bitmap);
    return imageBitmap_.get();
}

TBitmap& TGIFImage::BlankImageBitmap() {
    if (imageBitmap_ == nullptr) {
        std::unique_ptr<TBitmap> bitmap = NewBitmap();
        bitmap->SetPalette(Palette());
        bitmap->SetHeight(Height());
        bitmap->SetWidth(Width());
        bitmap->OnChange = [this](void*) { Changed(this); };
        imageBitmap_ = std::move(bitmap);
    }
    return *imageBitmap_;
}

void TGIFImage::BlitImageBitmap(TCanvas& canvas, const TRect& rect) {
    TBitmap* bitmap = ImageBitmap();
    if (bitmap == nullptr) return;
    if ((drawFlags_ & dfTile) == 0) {
        canvas.StretchDraw(rect, *bitmap);
        return;
    }
    const int32_t width = Width();
    const int32_t height = Height();
    if (width <= 0 || height <= 0) return;
    for (int64_t top = rect.Top; top < rect.Bottom; top += height)
        for (int64_t left = rect.Left; left < rect.Right; left += width) {
            const auto x = static_cast<int32_t>(left), y = static_cast<int32_t>(top);
            canvas.StretchDraw(Rect(x, y, x + width, y + height), *bitmap);
        }
}

void TGIFImage::Draw(TCanvas& canvas, const TRect& rect) {
    if (drawing_ || Empty()) return;
    TScopedFlag drawing(drawing_);
    const bool transparent = (drawFlags_ & dfTransparent) != 0;
    const bool tile = (drawFlags_ & dfTile) != 0;
    if (FrameCount() == 1 || (drawFlags_ & dfAnimate) == 0) {
        FrameAt(0)->PaintFrame(canvas, rect, transparent, tile);
        return;
    }
    // An animation that is running paints into the image bitmap.
    if (imageBitmap_ != nullptr && (drawFlags_ & dfPaintDirect) == 0) {
        BlitImageBitmap(canvas, rect);
        return;
    }
    DrawAnimated(canvas, rect);
}

void TGIFImage::DrawAnimated(TCanvas& canvas, const TRect& rect) {
    const bool paintDirect = (drawFlags_ & dfPaintDirect) != 0;
    {
        std::lock_guard lock(PainterListLock());
        if (drawPainter_ != nullptr && drawPainter_->TargetCanvas() == &canvas && drawPainter_->TargetRect() == rect)
            return;
    }
    StopDrawPainter();

    TCanvas* target = &canvas;
    TRect targetRect = rect;
    if (!paintDirect) {
        TBitmap& bitmap = BlankImageBitmap();
        target = &bitmap.Canvas();
        targetRect = target->ClipRect();
        target->SetCopyMode(SRCCOPY);
        target->CopyRect(targetRect, canvas, rect);
    }
    TGIFPainter* painter = StartPainter(&drawPainter_, drawFlags_, targetRect, *target);
    if (painter == nullptr) {
        // The animation played to its end in the image bitmap: show where it stopped.
        if (!paintDirect && imageBitmap_ != nullptr) BlitImageBitmap(canvas, rect);
        return;
    }
    painter->Launch();
    if (paintDirect) return;
    // The painter is looked at only under the lock and while it is still the draw painter:
    // it leaves that slot, under the same lock, before it frees itself.
    for (;;) {
        {
            std::lock_guard lock(PainterListLock());
            if (drawPainter_ != painter || painter->Terminated() || painter->FirstPainted() || painter->ExecuteDone())
                break;
        }
        if (!SynchronizeAvailable()) break;
        PumpWhileWaiting();
    }
    BlitImageBitmap(canvas, rect);
}

TGIFPainter* TGIFImage::StartPainter(TGIFPainter** slot, TGIFDrawFlags flags, const TRect& rect, TCanvas& canvas) {
    if (Empty() || rect.IsEmpty()) {
        if (slot != nullptr) *slot = nullptr;
        return nullptr;
    }
    if (FrameCount() == 1) flags &= static_cast<TGIFDrawFlags>(~(dfThreaded | dfAnimate));
    std::unique_ptr<TGIFPainter> painter;
    {
        std::lock_guard lock(PainterListLock());
        painter = std::make_unique<TGIFPainter>(slot, flags, rect, canvas, *this);
        painter->OnAnimStart = OnAnimStart;
        painter->OnFramePaint = OnFramePaint;
        painter->OnFramePainted = OnFramePainted;
        painter->OnAnimLoop = OnAnimLoop;
        painter->OnAnimEnd = OnAnimEnd;
        painterList_.push_back(painter.get());
        if (painter->Threaded()) {
            // From here on the painter frees itself when its thread ends.
            painter->SetPriority(painterPriority_);
            return painter.release();
        }
    }
    painter->Execute();
    const std::exception_ptr error = painter->CaughtError();
    // Freeing it clears the slot; the image itself may be gone by now (a handler freed it).
    painter.reset();
    if (error) std::rethrow_exception(error);
    return nullptr;
}

void TGIFImage::StopDrawPainter() {
    for (;;) {
        std::unique_lock lock(PainterListLock());
        TGIFPainter* painter = drawPainter_;
        if (painter == nullptr) break;
        if (CannotWaitFor(*painter)) {
            painter->Orphan();
            break;
        }
        painter->RequestStop();
        lock.unlock();
        PumpWhileWaiting();
    }
    DropImageBitmap();
}

void TGIFImage::StopAllPainters() {
    for (;;) {
        std::unique_lock lock(PainterListLock());
        const std::vector<TGIFPainter*> painters = painterList_;
        int waiting = 0;
        for (auto it = painters.rbegin(); it != painters.rend(); ++it) {
            TGIFPainter& painter = **it;
            painter.RequestStop();
            if (CannotWaitFor(painter))
                painter.Orphan();
            else
                ++waiting;
        }
        if (waiting == 0) break;
        lock.unlock();
        PumpWhileWaiting();
    }
    DropImageBitmap();
}

void TGIFImage::DropImageBitmap() {
    if (imageBitmap_ == nullptr) return;
    bool paintsIntoBitmap = false;
    {
        std::lock_guard lock(PainterListLock());
        paintsIntoBitmap = drawPainter_ != nullptr && drawPainter_->TargetCanvas() == &imageBitmap_->Canvas();
    }
    // StopDrawPainter comes back here once the painter is gone.
    if (paintsIntoBitmap) StopDrawPainter();
    imageBitmap_.reset();
}

}  // namespace varnel

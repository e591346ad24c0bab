/*
 * Passes the progress of work on a frame to the image that owns it, from running percentages per
 * row to an ending report that may ask for a redraw.
 */
#include "gif/GIFFrameProgress.h"

#include "gif/GIFImage.h"
#include "gif/GIFSubImage.h"
#include "platform/Types.h"

namespace varnel {

TGIFFrameProgress::TGIFFrameProgress(TGIFSubImage& frame, const char* message)
    : frame_(frame), image_(frame.OwnerImage()), message_(message) {}

void TGIFFrameProgress::Report(TProgressStage stage, int percent) {
    if (image_ == nullptr) return;
    const bool redraw = stage == TProgressStage::psEnding && image_->PaletteModified();
    image_->Progress(&frame_, stage, static_cast<uint8_t>(percent), redraw, TRect{}, message_);
}

void TGIFFrameProgress::Row(int32_t y, int32_t height) {
    // Polled on every row, even when no report is due or the frame has no image.
    PollStop();
    // With 200 rows, row 64 reports 32 percent and row 65 nothing.
    if (y % 32 == 0) Report(TProgressStage::psRunning, MulDiv(y, 100, height));
}

void TGIFFrameProgress::FinishWithChange(int percent) {
    if (image_ == nullptr) return;
    // Read before the ending report, so that a progress handler that resets the flag cannot
    // suppress the change notice.
    const bool paletteModified = image_->PaletteModified();
    Report(TProgressStage::psEnding, percent);
    if (paletteModified) image_->Changed(&frame_);
}

}  // namespace varnel

/*
 * Plays an animation's frames onto one RGBA canvas and hands out the whole canvas after each. Draw
 * saves the canvas if the frame will need it back, draws the frame's visible part, copies the
 * result to shown_ and only then disposes of the frame. canvas_ carries over from call to call, so
 * frames must be drawn in order from the first.
 */
#include "image/AnimationCanvas.h"

#include <algorithm>

namespace varnel {

namespace {

// Non-premultiplied "over": the result's alpha and colour from both.
void Blend(const uint8_t* source, uint8_t* target) {
    // The source alpha must not be 0, or alpha could be 0 and the division fail; Draw skips such
    // pixels. Red at alpha 128 over opaque blue gives da = 127, alpha = 255, red 128 and blue 127.
    const unsigned sa = source[3];
    const unsigned da = target[3] * (255 - sa) / 255;
    const unsigned alpha = sa + da;
    for (int c = 0; c < 3; ++c) target[c] = static_cast<uint8_t>((source[c] * sa + target[c] * da + alpha / 2) / alpha);
    target[3] = static_cast<uint8_t>(alpha);
}

}  // namespace

TAnimationCanvas::TAnimationCanvas(int32_t width, int32_t height, const TDecodeContext& context)
    : canvas_(width, height, TSampleLayout::RGBA, 8, context), context_(context) {}

const TImagePixels& TAnimationCanvas::Draw(const TImageFrame& frame) {
    if (frame.Disposal == TFrameDisposal::Previous) previous_ = canvas_;
    const TImagePixels rgba = frame.Pixels.Converted(TSampleLayout::RGBA, 8, context_);
    ForEachRow(frame, [&](int32_t y, int32_t left, int32_t right, int32_t frameY) {
        const std::span<uint8_t> out = canvas_.MutableRow(y);
        const std::span<const uint8_t> in = rgba.Row(frameY);
        for (int32_t x = left; x < right; ++x) {
            // With Left = -3, x starts at 0 and reads the frame's fourth pixel.
            const uint8_t* source = &in[4 * static_cast<size_t>(x - frame.Left)];
            uint8_t* target = &out[4 * static_cast<size_t>(x)];
            if (frame.Blend == TFrameBlend::Replace || source[3] == 255 || target[3] == 0) {
                std::copy(source, source + 4, target);
            } else if (source[3] != 0) {
                Blend(source, target);
            }
        }
    });
    // Copied before Dispose, whose clearing or restoring must show only from the next frame on.
    shown_ = canvas_;
    Dispose(frame);
    return shown_;
}

template <typename F>
void TAnimationCanvas::ForEachRow(const TImageFrame& frame, F&& f) {
    // Clips the frame to the canvas; the sums are taken in 64 bits because an offset plus a size
    // may pass the 32-bit range.
    const int32_t left = std::clamp<int32_t>(frame.Left, 0, canvas_.Width());
    const int32_t right =
        static_cast<int32_t>(std::clamp<int64_t>(int64_t{frame.Left} + frame.Pixels.Width(), 0, canvas_.Width()));
    if (left >= right) return;
    for (int32_t frameY = 0; frameY < frame.Pixels.Height(); ++frameY) {
        const int64_t y = int64_t{frame.Top} + frameY;
        if (y >= 0 && y < canvas_.Height()) f(static_cast<int32_t>(y), left, right, frameY);
    }
}

void TAnimationCanvas::Dispose(const TImageFrame& frame) {
    if (frame.Disposal == TFrameDisposal::Previous) {
        canvas_ = previous_;
    } else if (frame.Disposal == TFrameDisposal::Background) {
        // Background here means transparent black, and only within the frame's own area.
        ForEachRow(frame, [&](int32_t y, int32_t left, int32_t right, int32_t) {
            const std::span<uint8_t> out = canvas_.MutableRow(y);
            std::fill(out.begin() + 4 * left, out.begin() + 4 * right, uint8_t{0});
        });
    }
}

bool FramesArePages(const std::vector<TImageFrame>& frames, int32_t canvasWidth, int32_t canvasHeight) {
    int32_t width = 0;
    int32_t height = 0;
    for (const TImageFrame& frame : frames) {
        if (frame.Left != 0 || frame.Top != 0 || frame.DelayMilliseconds != 0 || frame.Disposal != TFrameDisposal::Keep)
            return false;
        width = std::max(width, frame.Pixels.Width());
        height = std::max(height, frame.Pixels.Height());
    }
    // Pages of 100 × 50 and 80 × 70 need a canvas of exactly 100 × 70. A single frame never counts
    // as pages.
    return frames.size() > 1 && width == canvasWidth && height == canvasHeight;
}

}  // namespace varnel

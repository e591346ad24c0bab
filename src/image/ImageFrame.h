// TImageFrame, one frame of a picture: its pixels, where they sit on the canvas, how long the
// frame shows and what happens to its area before the next one.
#pragma once

#include <cstdint>

#include "image/ImagePixels.h"

namespace varnel {

// What becomes of the frame's area before the next frame is drawn.
enum class TFrameDisposal { Keep, Background, Previous };
// How the frame's pixels meet the canvas: replacing it, or drawn over it through their alpha.
enum class TFrameBlend { Replace, Over };

struct TImageFrame {
    TImagePixels Pixels;
    int32_t Left = 0;
    int32_t Top = 0;
    int DelayMilliseconds = 0;
    TFrameDisposal Disposal = TFrameDisposal::Keep;
    TFrameBlend Blend = TFrameBlend::Over;
};

}  // namespace varnel

// TAnimationCanvas, the canvas of an animation as each frame leaves it, for an encoder that
// takes whole canvases and for a player: frames drawn at their places (replacing, or over what
// is there through their alpha), their areas cleared or restored afterwards as their disposal
// says.
#pragma once

#include <cstdint>

#include "image/DecodeContext.h"
#include "image/ImageFrame.h"
#include "image/ImagePixels.h"

namespace varnel {

class TAnimationCanvas {
public:
    // A transparent canvas of 8-bit RGBA.
    TAnimationCanvas(int32_t width, int32_t height, const TDecodeContext& context);

    // The canvas with the frame drawn, as it shows until the next frame.
    const TImagePixels& Draw(const TImageFrame& frame);

private:
    template <typename F>
    void ForEachRow(const TImageFrame& frame, F&& f);
    void Dispose(const TImageFrame& frame);

    TImagePixels canvas_;
    TImagePixels previous_;
    TImagePixels shown_;
    const TDecodeContext& context_;
};

}  // namespace varnel

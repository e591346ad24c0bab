// TAnimationCanvas, the canvas of an animation as each frame leaves it, for writers that need
// whole pictures: frames drawn at their places (replacing what is there, or over it through
// their alpha), their areas cleared or restored afterwards as their disposal says.
#pragma once

#include "image/DecodeContext.h"
#include "image/ImageFrame.h"

namespace varnel {

class TAnimationCanvas {
public:
    // A canvas of 8-bit RGBA samples, transparent black to begin with.
    TAnimationCanvas(int32_t width, int32_t height, const TDecodeContext& context);

    // The canvas as it shows with this frame drawn; the frame's disposal is then applied for
    // the next one.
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

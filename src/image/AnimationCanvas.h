// TAnimationCanvas, the canvas of an animation as each of its frames leaves it, for writers
// that take whole canvases; and whether a picture's frames are pages rather than an animation.
#pragma once

#include <vector>

#include "image/DecodeContext.h"
#include "image/ImageFrame.h"

namespace varnel {

// Frames drawn at their places in 8-bit RGBA (replacing what is there, or over it through
// their alpha), their areas cleared or restored afterwards as their disposal says.
class TAnimationCanvas {
public:
    TAnimationCanvas(int32_t width, int32_t height, const TDecodeContext& context);

    // The canvas as it shows the frame; valid until the next call.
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

// Pages of a document (several pictures of their own sizes, as a TIFF file's): every frame at
// the canvas's corner, shown for no time and kept, and the canvas no larger than the widest
// and the highest of them.
bool FramesArePages(const std::vector<TImageFrame>& frames, int32_t canvasWidth, int32_t canvasHeight);

}  // namespace varnel

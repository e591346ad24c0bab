// Steps of the conversion job that make a decoded picture fit what its destination can hold:
// one frame on the canvas, no alpha (flattened onto a background), 8-bit samples.
#pragma once

#include "image/Image.h"

namespace varnel {

// The first frame drawn over a transparent canvas of the picture's size (as it shows before
// the second frame), as the picture's only frame; nothing happens to a frame that already
// covers the canvas.
void KeepFirstFrame(TImage& image, const TDecodeContext& context);
// Every frame composited over the background colour (whose alpha is ignored): no pixel keeps
// any transparency. Indexed frames keep their indices, with their palette composited.
void FlattenOnto(TImage& image, const TImageColor& background, const TDecodeContext& context);
// Every frame at 8 bits per sample.
void ReduceToEightBits(TImage& image, const TDecodeContext& context);

}  // namespace varnel

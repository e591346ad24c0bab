// Writes a picture of several frames into a GIF image as an animation: each frame as the canvas
// shows it, cut to the rectangle that changed, its unchanged pixels see-through, with its delay
// and the picture's loop count; one global table when that costs no colours, else one table per
// frame chosen by the image's reduction settings.
#pragma once

#include "gif/GIFImage.h"
#include "image/Image.h"

namespace varnel {

// gif is empty and carries the reduction settings the frames are reduced with.
void WriteAnimation(TGIFImage& gif, TImage& image, const TDecodeContext& context);

}  // namespace varnel

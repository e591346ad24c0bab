// The GIF format's descriptor: read through TGIFImage with every frame, written through it with
// the palette and dithering options; a picture with alpha gets one see-through index, and a
// picture of several frames becomes an animation.
#pragma once

#include "image/FormatDescriptor.h"

namespace varnel {

const TFormatDescriptor& GIFFormat();

}  // namespace varnel

// The BMP format's descriptor: read and written through TBitmap, as the graphic classes do.
#pragma once

#include "image/FormatDescriptor.h"

namespace varnel {

const TFormatDescriptor& BMPFormat();

// Whether a picture's origin converts to a bitmap by the graphic classes' own rules (every
// graphic but icons and metafiles, which are drawn instead), losing nothing of the picture.
bool OriginConvertsToBitmap(const TImageOrigin& origin);

}  // namespace varnel

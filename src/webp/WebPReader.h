// Reading a WebP file through libwebp into a decoded image: a still picture as one frame, an
// animation as its frames at their places with their delays, disposal and blending, and the
// ICC, EXIF and XMP chunks into the picture's information.
#pragma once

#include <cstdint>
#include <span>

#include "image/Image.h"
#include "platform/Stream.h"

namespace varnel {

// Reads the whole stream from its position. Raises EWebP for a file libwebp cannot read,
// EInvalidGraphic "The file is empty" for an empty stream, and the context's refusals before
// any pixels are allocated. A file that ends inside its picture keeps what was decoded, with a
// warning.
TImage ReadWebP(TStream& stream, const TDecodeContext& context);
// The same of the whole file in memory.
TImage ReadWebP(std::span<const uint8_t> bytes, const TDecodeContext& context);

}  // namespace varnel

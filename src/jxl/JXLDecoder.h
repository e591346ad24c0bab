// Reading a JPEG XL file through libjxl into a decoded picture: every frame of an animation
// with its duration, alpha, samples above 8 bits as 16-bit, the orientation applied, and the
// colour profile, EXIF and XMP boxes into the picture's information.
#pragma once

#include <cstdint>
#include <span>

#include "image/DecodeContext.h"
#include "image/Image.h"

namespace varnel {

// The whole file in memory. Raises EJXL for what the library refuses, EOutOfResources for a
// picture beyond the context's limits (before its pixels are allocated).
TImage DecodeJXL(std::span<const uint8_t> bytes, const TDecodeContext& context);

}  // namespace varnel

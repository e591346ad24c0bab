// The error class of the colour engine and the message texts of its errors. The class is the
// one the GIF codec raises too (the codec reaches every bitmap through this engine, and its
// callers catch one class for both), so it keeps the codec's name; the engine itself knows
// nothing of GIF files.
#pragma once

#include "platform/Exceptions.h"

namespace varnel {

VARNEL_DECLARE_EXCEPTION(GIFException, EInvalidGraphic);

// Row access and colour reduction.
inline constexpr const char* sUnsupportedPixelFormat = "Unsupported PixelFormat";
inline constexpr const char* sInvalidImageDimensions = "Invalid image dimensions";
inline constexpr const char* sImageHasNoDIB = "Image has no DIB";

}  // namespace varnel

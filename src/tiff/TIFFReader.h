// The TIFF reader: every page of a file (reduced-size copies left out) as a frame, grey and RGB
// files of 8 or 16 bits with or without alpha as their own samples, every other layout (palette,
// bilevel and 2- or 4-bit grey, CMYK, YCbCr, JPEG) through the library's RGBA rendering; the ICC
// profile, XMP packet, EXIF directory, resolution and orientation of the first page.
#pragma once

#include <cstdint>
#include <span>

#include "image/DecodeContext.h"
#include "image/Image.h"
#include "platform/Stream.h"

namespace varnel {

// Reads the whole stream from its position. Raises ETIFF with the library's reason, EOutOfResources
// past the context's limits; a page whose later strips or tiles cannot be read is kept with a
// warning.
TImage ReadTIFF(TStream& stream, const TDecodeContext& context);
// The same of the whole file in memory.
TImage ReadTIFF(std::span<const uint8_t> file, const TDecodeContext& context);

}  // namespace varnel

// The TIFF writer: pages of grey, grey and alpha, RGB or RGBA samples at 8 or 16 bits (palette
// pictures as RGB, or RGBA when some entry is see-through), unassociated alpha, each with the
// ICC profile, XMP packet, resolution and orientation of the picture's information.
#pragma once

#include <cstdint>
#include <vector>

#include "image/Image.h"
#include "platform/Stream.h"

namespace varnel {

enum class TTIFFCompression { None, LZW, Deflate };

// The pages as a little-endian TIFF file in memory, the EXIF directory with the first. Raises
// ETIFF with the library's reason.
std::vector<uint8_t> EncodeTIFF(const std::vector<TImagePixels>& pages, const TImageInfo& info,
                                TTIFFCompression compression, const TDecodeContext& context);

// The pages a picture becomes: one frame placed on the canvas, frames as they are when they
// are pages of their own, else each frame as the animation shows it on the canvas (8-bit RGBA).
std::vector<TImagePixels> PagesOf(TImage& image, const TDecodeContext& context);

}  // namespace varnel

// The TIFF writer: one page of grey, grey and alpha, RGB or RGBA samples at 8 or 16 bits
// (palette pictures as RGB, or RGBA when some entry is see-through), unassociated alpha, with the
// ICC profile, XMP packet, resolution and orientation of the picture's information.
#pragma once

#include <cstdint>
#include <vector>

#include "image/ImageInfo.h"
#include "image/ImagePixels.h"
#include "platform/Stream.h"

namespace varnel {

enum class TTIFFCompression { None, LZW, Deflate };

// Writes the pixels as a little-endian TIFF file at the stream's position. Raises ETIFF with the
// library's reason.
void WriteTIFF(const TImagePixels& pixels, const TImageInfo& info, TTIFFCompression compression, TStream& stream,
               const TDecodeContext& context);
// The same file, in memory.
std::vector<uint8_t> EncodeTIFF(const TImagePixels& pixels, const TImageInfo& info, TTIFFCompression compression,
                                const TDecodeContext& context);

}  // namespace varnel

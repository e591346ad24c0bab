// Writing a decoded image as a WebP file through libwebp: a still picture from its one frame,
// an animation from every frame as it shows on the canvas, with the ICC, EXIF and XMP chunks.
#pragma once

#include <cstdint>
#include <vector>

#include "image/Image.h"
#include "platform/Stream.h"

namespace varnel {

struct TWebPSettings {
    // libwebp's quality, 0 to 100; for lossless files the effort spent on compression.
    int Quality = 80;
    bool Lossless = false;
};

// Writes the picture at the stream's position: one frame as a still file with the bytes
// libwebp's encoder gives (and nothing else when the picture has no profile or metadata),
// several as an animation with their delays and loop count. Raises EWebP with the library's
// reason when it cannot.
void WriteWebP(TImage& image, TStream& stream, const TWebPSettings& settings, const TDecodeContext& context);
// The same file, in memory.
std::vector<uint8_t> EncodeWebP(TImage& image, const TWebPSettings& settings, const TDecodeContext& context);

}  // namespace varnel

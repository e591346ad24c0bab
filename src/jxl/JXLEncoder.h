// Writing a picture as a JPEG XL file through libjxl, one frame or an animation, lossy at a
// distance or lossless, with its colour profile, EXIF and XMP; and a JPEG file's own bytes
// recompressed losslessly with the data that gives them back.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "image/DecodeContext.h"
#include "image/Image.h"

namespace varnel {

struct TJXLEncodeSettings {
    bool Lossless = false;
    // Butteraugli distance of the lossy mode: 1.0 is visually lossless.
    float Distance = 1.0f;
};

// Raises EJXL with the library's error when it refuses the picture.
std::vector<uint8_t> EncodeJXL(const TImagePixels& pixels, const TImageInfo& info, const TJXLEncodeSettings& settings,
                               const TDecodeContext& context);
// Every frame as the animation shows it on the canvas (in 8-bit RGBA, or RGB when no frame
// shows anything see-through), with its delay, and the loop count.
std::vector<uint8_t> EncodeJXLAnimation(TImage& image, const TJXLEncodeSettings& settings,
                                        const TDecodeContext& context);
// The JPEG's DCT coefficients and markers kept bit for bit, so that the decoder rebuilds the
// identical file. Empty when the library cannot represent this JPEG that way.
std::vector<uint8_t> RecompressJPEG(std::span<const uint8_t> jpeg);

}  // namespace varnel

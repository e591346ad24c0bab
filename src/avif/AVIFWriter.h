// Writing a picture as AVIF through libavif and its AV1 encoder: 8 bits, or 10 from 16-bit
// samples, with alpha, its colour profile or colour description, EXIF and XMP, and its
// orientation as the file's turn and mirror.
#pragma once

#include <cstdint>
#include <vector>

#include "image/DecodeContext.h"
#include "image/ImageInfo.h"
#include "image/ImagePixels.h"

namespace varnel {

struct TAVIFSettings {
    // 0 (smallest) to 100 (best).
    int Quality = 60;
    // 0 (slowest, smallest files) to 10 (fastest).
    int Speed = 6;
};

// The quantizer (0 best to 63 worst) libavif is given for a quality.
int QuantizerOfQuality(int quality);

// EAVIF with the library's text when the encoder fails.
std::vector<uint8_t> EncodeAVIF(const TImagePixels& pixels, const TImageInfo& info, const TAVIFSettings& settings,
                                const TDecodeContext& context);

}  // namespace varnel

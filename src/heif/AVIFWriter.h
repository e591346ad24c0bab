// Writes a picture as an AVIF file through libheif's AV1 encoder: 8-bit samples, or 10-bit ones
// from 16-bit samples; alpha; the ICC profile, EXIF and XMP.
#pragma once

#include "image/DecodeContext.h"
#include "image/ImagePixels.h"
#include "image/ImageInfo.h"
#include "platform/Stream.h"

namespace varnel {

struct TAVIFSettings {
    int Quality = 60;  // 0 to 100
    int Speed = 6;     // 0 (slowest, smallest) to 10
};

// The encoder's own speed for a setting of 0 to 10: libheif's AV1 encoder stops at 9, which
// 10 means too, as AV1 encoders that take the same scale do.
int EncoderSpeed(int speed);

// Raises EHEIFError with libheif's text when it cannot encode.
void WriteAVIF(const TImagePixels& pixels, const TImageInfo& info, const TAVIFSettings& settings, TStream& stream,
               const TDecodeContext& context);

}  // namespace varnel

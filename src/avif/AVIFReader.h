// Reading an AVIF file through libavif: its primary picture (the first of a sequence) at 8
// bits, or from 10 and 12 bits at 16, with alpha, turned and mirrored as the file says, with
// its colour profile, EXIF and XMP.
#pragma once

#include <cstdint>
#include <span>

#include "image/DecodeContext.h"
#include "image/Image.h"

namespace varnel {

// The name of the format chunk that keeps a picture's colour description without a profile:
// primaries, transfer and matrix as big-endian 16-bit numbers, then 1 for full range.
inline constexpr const char* kNclxChunk = "nclx";

// EAVIF with libavif's text for a file it refuses; EOutOfResources past the context's limits.
// The picture's orientation is 1: the file's turns are in its pixels, and its EXIF block says
// so too.
TImage ReadAVIF(std::span<const uint8_t> bytes, const TDecodeContext& context);

}  // namespace varnel

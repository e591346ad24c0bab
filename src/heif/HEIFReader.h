// Reads the primary picture of a HEIF, HEIC or AVIF file through libheif: 8-bit samples, or
// 16-bit ones spread over the full range for 10 and 12 bits; alpha where the file has it; its
// rotation and mirroring applied once, by libheif; its ICC profile, EXIF and XMP.
#pragma once

#include <cstdint>
#include <span>

#include "image/DecodeContext.h"
#include "image/Image.h"
#include "platform/Stream.h"

namespace varnel {

// The colour description of a file without an ICC profile (primaries, transfer, matrix, range),
// kept in the picture's format chunks under this name: 7 bytes, three big-endian 16-bit codes
// and the full-range flag. libheif used the matrix and range when it made RGB of the samples.
inline constexpr const char* kNclxChunk = "nclx";

// Raises EHEIFError for what libheif refuses, EInvalidGraphic "The file is empty" for an empty
// stream, EOutOfResources past the context's limits (checked before libheif decodes).
TImage ReadHEIF(TStream& stream, const TDecodeContext& context);

// The file's brand as libheif sees it: true for HEIF/HEIC (avif false) or AVIF (avif true).
bool SniffHEIF(std::span<const uint8_t> head, bool avif);

}  // namespace varnel

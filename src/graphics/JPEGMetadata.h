// The metadata segments of a JPEG file: EXIF and XMP (APP1), IPTC (the Photoshop resource block
// of APP13) and comments (COM), read from a file's bytes into a picture's information, and
// written into a file the compressor made, after its JFIF segment.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "image/ImageInfo.h"

namespace varnel {

// Fills the information's EXIF (with its orientation), XMP, IPTC and comments from the segments
// before the first scan. Segments that do not fit the file end the reading; nothing is raised.
void ReadJPEGMetadata(std::span<const uint8_t> file, TImageInfo& info);

// Whether the information holds anything a JPEG file can carry in these segments.
bool HoldsJPEGMetadata(const TImageInfo& info);

// The file with the information's segments inserted after its start (and its JFIF segment).
// An EXIF block or XMP packet too large for one segment is left out; IPTC and comments are
// spread over as many segments as they need.
std::vector<uint8_t> WithJPEGMetadata(std::span<const uint8_t> file, const TImageInfo& info);

}  // namespace varnel

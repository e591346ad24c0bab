// The EXIF block of a HEIF or AVIF file: found behind the offset that the file's Exif item
// starts with, and its orientation tag set to 1, since libheif has already turned the picture by
// the file's own transforms and any reader of a copied EXIF block must not turn it again.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace varnel {

// The TIFF-headed EXIF bytes of an Exif item (a big-endian offset to the TIFF header, then the
// block); empty when the item is too short or its offset points outside it.
std::vector<uint8_t> ExifOfHeifItem(std::span<const uint8_t> item);

// Sets every orientation entry of the EXIF block's first directory to 1 (as stored), in place;
// a block that is not a well-formed TIFF directory is left as it is. True when it changed one.
bool ResetExifOrientation(std::vector<uint8_t>& exif);

}  // namespace varnel

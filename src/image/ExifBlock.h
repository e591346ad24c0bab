// Reading and mending an EXIF block (a small TIFF structure: byte-order mark, first directory,
// its EXIF, GPS and interoperability directories, the thumbnail's directory) in place: every
// entry the mending does not touch, maker notes included, keeps its bytes and its offset. Every
// read is checked against the block's end and only the fixed links between the directories are
// followed, so a hostile block can neither reach outside itself nor send a walk in circles; a
// block that cannot be read is left as it is.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace varnel {

// The orientation the first directory gives, 1 to 8; 1 when it gives none or another value.
int ExifOrientation(std::span<const uint8_t> exif);

// The text of an entry of the first directory (the camera's make or model, say), without its
// closing NUL; empty when there is no such text entry.
std::string ExifText(std::span<const uint8_t> exif, uint16_t tag);

// Sets the orientation entry to the value (1 to 8) where the block has one.
void SetExifOrientation(std::vector<uint8_t>& exif, int orientation);

// Sets the EXIF directory's pixel width and height entries, where it has them.
void SetExifPixelSize(std::vector<uint8_t>& exif, uint32_t width, uint32_t height);

// Unlinks the thumbnail's directory and clears its picture; when they end the block, the block
// ends before them.
void DropExifThumbnail(std::vector<uint8_t>& exif);

// Removes the GPS directory's entry from the first directory and clears the GPS directory with
// its values, so that no position is left in the bytes.
void DropExifLocation(std::vector<uint8_t>& exif);

// Whether the block has a GPS directory.
bool HasExifLocation(std::span<const uint8_t> exif);

}  // namespace varnel

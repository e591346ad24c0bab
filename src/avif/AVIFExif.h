// The EXIF block of an AVIF file: its payload without the "Exif\0\0" some writers put before
// the TIFF header, and its orientation tag set to 1 once the file's own turns and mirrors (irot
// and imir, which decide how the picture shows) have been applied or written.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace varnel {

// The block from its TIFF byte-order mark on; empty when the payload holds none.
std::vector<uint8_t> ExifFromPayload(std::span<const uint8_t> payload);

// Sets every orientation entry of the first directory that says anything but 1 to 1; whether
// one was changed. A block that cannot be read is left as it is.
bool ResetExifOrientation(std::vector<uint8_t>& exif);

}  // namespace varnel

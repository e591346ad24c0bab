// The colour profile of a JPEG file: read from its APP2 "ICC_PROFILE" segments, whose pieces are
// numbered and joined in their order, and written into freshly compressed data in the same form.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace varnel {

// The profile of the file's segments before its first scan; empty when there is none, or when
// its pieces do not make one whole (one missing, numbered twice or against their count).
std::vector<uint8_t> JPEGIccProfile(std::span<const uint8_t> file);

// The most a JPEG file can carry: 255 segments of 65519 bytes.
inline constexpr size_t kMaxJPEGIccProfileBytes = 255 * 65519;

// The file with the profile's segments after its leading APP0 and APP1 segments (JFIF, EXIF).
// A profile beyond kMaxJPEGIccProfileBytes, or data that is not a JPEG file, is given back
// unchanged.
std::vector<uint8_t> WithJPEGIccProfile(std::span<const uint8_t> file, std::span<const uint8_t> profile);

}  // namespace varnel

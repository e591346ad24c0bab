// The one size limit for every bitmap in Varnel, checked before pixel storage is allocated.
#pragma once

#include <cstdint>

namespace varnel {

inline constexpr int64_t kMaxImageDimension = 1'000'000;            // pixels, width or height
inline constexpr int64_t kMaxPixelStorageBytes = int64_t{2} << 30;  // 2 GiB

// The most pixel bytes the frames of one GIF image may hold together, so that a small hostile
// file cannot make us allocate without end (the GIF unit's default; the fuzz target lowers it).
inline constexpr int64_t kMaxGIFFrameBytesTotal = int64_t{4} << 30;  // 4 GiB
// The most pixels of one bitmap embedded in a metafile record.
inline constexpr int64_t kMaxMetafileBitmapPixels = int64_t{1} << 26;

// Bytes of one row of the given width and depth, padded to a multiple of 4 bytes; computed in
// 64 bits so that no width can overflow it.
constexpr int64_t AlignedRowBytes(int64_t width, int64_t bitsPerPixel) {
    return ((width * bitsPerPixel + 31) / 32) * 4;
}

// True when a width × height image of this depth fits the limit.
bool ImageSizeAllowed(int64_t width, int64_t height, int64_t bitsPerPixel);
// Raises EOutOfResources "Out of system resources" when the image does not fit the limit
// (negative sizes included); returns the storage size in bytes.
int64_t CheckImageSize(int64_t width, int64_t height, int64_t bitsPerPixel);

}  // namespace varnel

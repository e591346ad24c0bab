// Every size limit of Varnel in one place: what the system refuses to allocate or work through
// for any input, checked before the memory or the work is spent.
//
// Limits are the system's own choices against hostile or absurd files. Format constants are
// not: they are facts of a file format that a reader must know to read it at all, and they
// stay with their codec. The PNG chunk length of 2^31 - 1 (png/PNGChunk.h), the GIF colour
// table of 256 entries and the LZW code size (src/gif), and the DIB header layout
// (graphics/DIBHeader.h) are such constants. Two groups of numbers also stay where they are:
// the slice size in which the deflate adapters feed zlib (png/PNGZLib.cpp), which follows
// zlib's 32-bit counters rather than any image, and the metafile player's drawing bounds
// (coordinates, pen and font sizes, object table, saved states), which bound single drawing
// steps inside the player and mean nothing elsewhere; the player's total work is limited here.
#pragma once

#include <cstdint>

namespace varnel {

inline constexpr int64_t kMaxImageDimension = 1'000'000;            // pixels, width or height
inline constexpr int64_t kMaxPixelStorageBytes = int64_t{2} << 30;  // 2 GiB

// Entries of a colour table: a BMP file's table beyond them is skipped, a PNG palette beyond
// them refused (no pixel of at most 8 bits can index more).
inline constexpr int64_t kMaxColorTableEntries = 256;

// The most pixel bytes the frames of one GIF image may hold together, so that a small hostile
// file cannot make us allocate without end (the decode context's default; the fuzz targets
// lower it).
inline constexpr int64_t kMaxGIFFrameBytesTotal = int64_t{4} << 30;  // 4 GiB
// The most pixels of one bitmap embedded in a metafile record.
inline constexpr int64_t kMaxMetafileBitmapPixels = int64_t{1} << 26;
// The most drawing work of one play of a metafile, in pixels: each paint counts the pixels of
// its bounds that lie on the picture and inside the clip, each path point and character a few
// more, patterned fills more per pixel, and each record a fixed share (the weights are in
// metafile/MetafileLimits.h). Machine-independent, so that a picture draws or is refused alike
// everywhere; some 300 times what the largest test picture needs, it cuts off files of many
// records that each paint the whole picture after about a second of drawing.
inline constexpr int64_t kMaxMetafileDrawingWork = int64_t{1} << 30;
// The longest information header believed for a bitmap inside an icon or a metafile record;
// anything longer is not a bitmap header.
inline constexpr uint32_t kMaxEmbeddedDIBHeaderBytes = 1024;
// The most scans of one JPEG file. Every scan of a progressive file visits every block of its
// components, so a small hostile file of thousands of near-empty scans would keep the decoder
// busy for minutes; no sensible progression comes near this.
inline constexpr int kMaxJPEGScans = 1000;

// Bytes of one row of the given width and depth, padded to a multiple of 4 bytes; computed in
// 64 bits so that no width can overflow it.
constexpr int64_t AlignedRowBytes(int64_t width, int64_t bitsPerPixel) {
    return ((width * bitsPerPixel + 31) / 32) * 4;
}

// True when a width × height image of this depth fits the limit.
bool ImageSizeAllowed(int64_t width, int64_t height, int64_t bitsPerPixel);
// Raises EOutOfResources "Out of system resources" when the image does not fit the limit
// (negative sizes included): the check of a header, ahead of the allocation.
void ValidateImageSize(int64_t width, int64_t height, int64_t bitsPerPixel);
// Reports bytes about to be allocated for a width × height picture to the calling thread's
// reservation (platform/ImageMemory.h), if it has one, which may wait or raise.
void ReserveImageMemory(int64_t width, int64_t height, int64_t bytes);
// Both, called just before the pixels of an image are allocated: raises as ValidateImageSize
// does, reserves the storage and returns its size in bytes.
int64_t CheckImageSize(int64_t width, int64_t height, int64_t bitsPerPixel);

}  // namespace varnel

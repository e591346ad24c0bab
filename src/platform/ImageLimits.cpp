/*
 * Tests an image's dimensions, depth and padded storage size against fixed limits; zero width or
 * height passes.
 */
#include "platform/ImageLimits.h"

#include "platform/Exceptions.h"

namespace varnel {

bool ImageSizeAllowed(int64_t width, int64_t height, int64_t bitsPerPixel) {
    if (width < 0 || height < 0 || bitsPerPixel <= 0 || bitsPerPixel > 64) return false;
    if (width > kMaxImageDimension || height > kMaxImageDimension) return false;
    // The checks above cap this product at 8,000,000 × 1,000,000 bytes, well inside 64 bits.
    return AlignedRowBytes(width, bitsPerPixel) * height <= kMaxPixelStorageBytes;
}

int64_t CheckImageSize(int64_t width, int64_t height, int64_t bitsPerPixel) {
    if (!ImageSizeAllowed(width, height, bitsPerPixel)) throw EOutOfResources(SOutOfResources);
    return AlignedRowBytes(width, bitsPerPixel) * height;
}

}  // namespace varnel

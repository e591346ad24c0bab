/*
 * Checks image sizes against the limits and reports pixel bytes to the calling thread's
 * reservation, if any, before they are allocated.
 */
#include "platform/ImageLimits.h"

#include "platform/Exceptions.h"
#include "platform/ImageMemory.h"

namespace varnel {

bool ImageSizeAllowed(int64_t width, int64_t height, int64_t bitsPerPixel) {
    if (width < 0 || height < 0 || bitsPerPixel <= 0 || bitsPerPixel > 64) return false;
    // Bounding both sides first keeps the product below within 64 bits: at most 8,000,000 row
    // bytes times 1,000,000 rows.
    if (width > kMaxImageDimension || height > kMaxImageDimension) return false;
    return AlignedRowBytes(width, bitsPerPixel) * height <= kMaxPixelStorageBytes;
}

void ValidateImageSize(int64_t width, int64_t height, int64_t bitsPerPixel) {
    if (!ImageSizeAllowed(width, height, bitsPerPixel)) throw EOutOfResources(SOutOfResources);
}

void ReserveImageMemory(int64_t width, int64_t height, int64_t bytes) {
    if (IImageMemory* memory = ThreadImageMemory(); memory != nullptr && bytes > 0) memory->Reserve(width, height, bytes);
}

int64_t CheckImageSize(int64_t width, int64_t height, int64_t bitsPerPixel) {
    // Throws before the multiplication, so a refused image reserves nothing.
    ValidateImageSize(width, height, bitsPerPixel);
    const int64_t bytes = AlignedRowBytes(width, bitsPerPixel) * height;
    ReserveImageMemory(width, height, bytes);
    return bytes;
}

}  // namespace varnel

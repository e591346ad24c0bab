// Size guards shared by the fuzz targets. Headers may legally ask for images up to the bitmap
// limit (gigabytes, in a few bytes of RLE or deflate data); the fuzzers stay with images that
// decode in milliseconds, since larger ones only exercise the allocator. The limit itself has its
// own tests.
#pragma once

#include <cstddef>
#include <cstdint>

#include "graphics/IconImage.h"
#include "platform/ByteReader.h"
#include "platform/Exceptions.h"

namespace varnel::fuzz {

// A BMP file whose header asks for at most 2^16 pixels (or too short to tell).
inline bool SmallBMP(const uint8_t* data, size_t size) {
    if (size < 26) return true;
    const TByteReader bytes({data, size});
    uint64_t width, height;
    if (bytes.U32(14) == 12) {
        width = bytes.U16(18);
        height = bytes.U16(20);
    } else {
        width = bytes.U32(18);
        height = bytes.U32(22);
        if (height >= 0x80000000u) height = 0x100000000u - height;
    }
    return width * height <= (uint64_t{1} << 16);
}

// A PNG file whose first chunk (the header, when the file is valid) asks for at most 2^20 pixels.
inline bool SmallPNG(const uint8_t* data, size_t size) {
    if (size < 24) return true;
    const TByteReader bytes({data, size});
    return uint64_t{bytes.U32BE(16)} * bytes.U32BE(20) <= (uint64_t{1} << 20);
}

// An icon file none of whose PNG-compressed images asks for more than 2^20 pixels. The icon
// reader's PNG images decode through the registered PNG class, so the PNG unit must be started.
inline bool SmallIcon(const uint8_t* data, size_t size) {
    try {
        for (const TIconEntry& entry : ReadIconDirectory({data, size}))
            if (entry.Png && int64_t{entry.Width} * entry.Height > (int64_t{1} << 20)) return false;
    } catch (const Exception&) {
    }
    return true;
}

}  // namespace varnel::fuzz

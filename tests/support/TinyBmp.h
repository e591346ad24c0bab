// The smallest BMP file the tests convert: one pixel of a chosen colour. Header-only, so that
// test programs of every kind (GoogleTest and Qt Test alike) can build it without linking.
#pragma once

#include <cstdint>
#include <vector>

namespace varnel::test {

// A 1 × 1 BMP file of 58 bytes, 24 bits per pixel, its one pixel in the given colour.
inline std::vector<uint8_t> TinyBmp(uint8_t red, uint8_t green, uint8_t blue) {
    return {'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,  // file header: size 58, pixels at 54
            40, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0,              // info header: 40 bytes, 1 × 1
            1, 0, 24, 0, 0, 0, 0, 0, 4, 0, 0, 0,              // 1 plane, 24 bits, no compression, 4 bytes
            0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // resolution and colour counts
            blue, green, red, 0};                             // the pixel, its row padded to 4 bytes
}

}  // namespace varnel::test

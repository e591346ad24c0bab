// Helpers of the BMP tests: a BMP file built field by field, little-endian field access, and
// loading and saving bitmaps through memory.
#pragma once

#include <cstdint>
#include <vector>

#include "graphics/Bitmap.h"
#include "platform/Stream.h"
#include "support/TestSupport.h"

namespace varnel::test {

// A BMP file described by its fields; Bytes() lays them out one after the other.
struct TBmpFixture {
    uint32_t headerSize = 40;  // 12: core header with 3-byte colour entries
    int32_t width = 1;
    int32_t height = 1;
    uint16_t planes = 1;
    uint16_t bitsPerPixel = 24;
    uint32_t compression = 0;
    uint32_t imageSize = 0;
    int32_t xPelsPerMeter = 0;
    int32_t yPelsPerMeter = 0;
    uint32_t colorsUsed = 0;
    uint32_t colorsImportant = 0;
    std::vector<uint32_t> masks;  // written inside a header of 52 bytes or more, else after it
    std::vector<TRGBQuad> table;
    std::vector<uint8_t> pixels;
    uint32_t pixelOffset = 0;  // 0: directly behind the colour table

    std::vector<uint8_t> Bytes() const {
        std::vector<uint8_t> h;
        Put32(h, headerSize);
        if (headerSize == 12) {
            Put16(h, static_cast<uint32_t>(width));
            Put16(h, static_cast<uint32_t>(height));
            Put16(h, planes);
            Put16(h, bitsPerPixel);
        } else {
            Put32(h, static_cast<uint32_t>(width));
            Put32(h, static_cast<uint32_t>(height));
            Put16(h, planes);
            Put16(h, bitsPerPixel);
            Put32(h, compression);
            Put32(h, imageSize);
            Put32(h, static_cast<uint32_t>(xPelsPerMeter));
            Put32(h, static_cast<uint32_t>(yPelsPerMeter));
            Put32(h, colorsUsed);
            Put32(h, colorsImportant);
            if (headerSize >= 52)
                for (uint32_t m : masks) Put32(h, m);
            h.resize(headerSize, 0);
            if (headerSize < 52)
                for (uint32_t m : masks) Put32(h, m);
        }
        for (const TRGBQuad& q : table) {
            h.push_back(q.rgbBlue);
            h.push_back(q.rgbGreen);
            h.push_back(q.rgbRed);
            if (headerSize != 12) h.push_back(q.rgbReserved);
        }
        const uint32_t offset = pixelOffset != 0 ? pixelOffset : static_cast<uint32_t>(14 + h.size());
        std::vector<uint8_t> file = {'B', 'M'};
        Put32(file, static_cast<uint32_t>(offset + pixels.size()));
        Put32(file, 0);
        Put32(file, offset);
        file.insert(file.end(), h.begin(), h.end());
        file.resize(offset, 0);
        file.insert(file.end(), pixels.begin(), pixels.end());
        return file;
    }
};

inline void LoadBytes(TBitmap& bitmap, const std::vector<uint8_t>& bytes) {
    TMemoryStream stream(bytes);
    bitmap.LoadFromStream(stream);
}

inline std::vector<uint8_t> SaveBytes(TBitmap& bitmap) {
    TMemoryStream stream;
    bitmap.SaveToStream(stream);
    return stream.Bytes();
}

// The colours of a bitmap's pixels, rows from the top.
inline std::vector<TColor> Colors(TBitmap& bitmap) {
    const TPixelStorage& s = bitmap.Storage();
    std::vector<TColor> out(static_cast<size_t>(s.Width()) * static_cast<size_t>(s.Height()));
    for (int32_t y = 0; y < s.Height(); ++y) s.ReadColors(y, 0, s.Width(), out.data() + static_cast<size_t>(y) * s.Width());
    return out;
}

}  // namespace varnel::test

// Small helpers for the colour engine tests: bitmaps built from pixel functions, and the
// indices and colour table of an 8-bit result.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "graphics/Bitmap.h"
#include "platform/Types.h"

namespace varnel::test {

// A 24-bit bitmap whose pixel (x, y) has the colour pixel(x, y).
inline std::unique_ptr<TBitmap> Bitmap24(int32_t width, int32_t height, const std::function<TColor(int32_t, int32_t)>& pixel) {
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetPixelFormat(TBitmapPixelFormat::px24Bit);
    bitmap->SetSize(width, height);
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = bitmap->ScanLine(y);
        for (int32_t x = 0; x < width; ++x) {
            const TColor c = pixel(x, y);
            row[3 * x] = GetBValue(c);
            row[3 * x + 1] = GetGValue(c);
            row[3 * x + 2] = GetRValue(c);
        }
    }
    return bitmap;
}

// The pixel values of an 8-bit bitmap, row by row from the top.
inline std::vector<uint8_t> Indices(TBitmap& bitmap) {
    std::vector<uint8_t> out;
    for (int32_t y = 0; y < bitmap.Height(); ++y) {
        const uint8_t* row = bitmap.Storage().Row(y);
        out.insert(out.end(), row, row + bitmap.Width());
    }
    return out;
}

// The colours of a 24-bit bitmap, row by row from the top.
inline std::vector<TColor> Colors24(TBitmap& bitmap) {
    std::vector<TColor> out;
    for (int32_t y = 0; y < bitmap.Height(); ++y) {
        const uint8_t* row = bitmap.Storage().Row(y);
        for (int32_t x = 0; x < bitmap.Width(); ++x) out.push_back(RGB(row[3 * x + 2], row[3 * x + 1], row[3 * x]));
    }
    return out;
}

}  // namespace varnel::test

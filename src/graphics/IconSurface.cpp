/*
 * Copies a rectangle of canvas pixels into a vector and back, so a caller can clip with
 * VisiblePart, read, change the values and write them to the same area. Reading and writing do not
 * check the area themselves. Both access row bytes directly on 24- and 32-bit surfaces without
 * masks and go pixel by pixel through TColor otherwise.
 */
#include "graphics/IconSurface.h"

#include <algorithm>

namespace varnel {

namespace {

uint32_t ToRgb(TColor c) {
    return static_cast<uint32_t>(GetRValue(c)) << 16 | static_cast<uint32_t>(GetGValue(c)) << 8 | GetBValue(c);
}
TColor FromRgb(uint32_t v) {
    return RGB(static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v));
}

}  // namespace

TRect VisiblePart(TCanvas& canvas, const TRect& rect) {
    const TRect clip = canvas.ClipRect();
    const TRect r{std::max(rect.Left, clip.Left), std::max(rect.Top, clip.Top), std::min(rect.Right, clip.Right),
                  std::min(rect.Bottom, clip.Bottom)};
    // Without overlap the right edge could lie left of the left one, and a negative width would
    // become a huge size in ReadSurface.
    return r.IsEmpty() ? TRect{} : r;
}

std::vector<uint32_t> ReadSurface(TCanvas& canvas, const TRect& area) {
    const TPixelStorage& s = canvas.Storage();
    const int32_t w = area.Width(), h = area.Height();
    std::vector<uint32_t> out(static_cast<size_t>(w) * static_cast<size_t>(h));
    const int bpp = s.BitsPerPixel();
    for (int32_t y = 0; y < h; ++y) {
        uint32_t* dest = out.data() + static_cast<size_t>(y) * w;
        // Without masks the bytes lie blue, green, red; masks may place channels elsewhere. At 24
        // bits, Left = 10 starts at byte 30.
        if ((bpp == 24 || bpp == 32) && !s.HasMasks()) {
            const uint8_t* row = s.Row(area.Top + y) + static_cast<size_t>(area.Left) * (bpp / 8);
            for (int32_t x = 0; x < w; ++x, row += bpp / 8)
                dest[x] = static_cast<uint32_t>(row[2]) << 16 | static_cast<uint32_t>(row[1]) << 8 | row[0];
        } else {
            for (int32_t x = 0; x < w; ++x) dest[x] = ToRgb(s.PixelColor(area.Left + x, area.Top + y));
        }
    }
    return out;
}

// The vector must hold at least width × height values, row by row without padding.
void WriteSurface(TCanvas& canvas, const TRect& area, const std::vector<uint32_t>& pixels) {
    TPixelStorage& s = canvas.Storage();
    const int32_t w = area.Width(), h = area.Height();
    const int bpp = s.BitsPerPixel();
    for (int32_t y = 0; y < h; ++y) {
        const uint32_t* src = pixels.data() + static_cast<size_t>(y) * w;
        if ((bpp == 24 || bpp == 32) && !s.HasMasks()) {
            uint8_t* row = s.Row(area.Top + y) + static_cast<size_t>(area.Left) * (bpp / 8);
            // Only three bytes are stored, so a 32-bit pixel keeps its fourth byte and the top
            // byte of the value is ignored.
            for (int32_t x = 0; x < w; ++x, row += bpp / 8) {
                row[0] = static_cast<uint8_t>(src[x]);
                row[1] = static_cast<uint8_t>(src[x] >> 8);
                row[2] = static_cast<uint8_t>(src[x] >> 16);
            }
        } else {
            for (int32_t x = 0; x < w; ++x) s.SetPixelColor(area.Left + x, area.Top + y, FromRgb(src[x]));
        }
    }
    canvas.Changed();
}

}  // namespace varnel

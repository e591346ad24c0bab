/*
 * Moves pixels and frames to the places an orientation gives them. One coordinate mapping, Placed,
 * serves both levels: Oriented applies it to every pixel within a frame, and Orient applies it to
 * frame corners on the canvas. Orient decodes the frames and releases the origin through
 * MutableFrames, then resizes the canvas last.
 */
#include "image/ImageOrientation.h"

#include <algorithm>
#include <cstring>

namespace varnel {

namespace {

struct TPoint {
    int32_t X = 0;
    int32_t Y = 0;
};

// Where the pixel (x, y) of a width × height area goes under the orientation.
TPoint Placed(int orientation, int32_t x, int32_t y, int32_t width, int32_t height) {
    // Coordinates are zero-based, hence the "- 1". For orientation 6 on a 3 × 2 area, (0, 0) goes
    // to (1, 0) and (2, 1) goes to (0, 2), inside a 2 × 3 target.
    switch (orientation) {
        case 2: return {width - 1 - x, y};
        case 3: return {width - 1 - x, height - 1 - y};
        case 4: return {x, height - 1 - y};
        case 5: return {y, x};
        case 6: return {height - 1 - y, x};
        case 7: return {height - 1 - y, width - 1 - x};
        case 8: return {y, width - 1 - x};
        default: return {x, y};
    }
}

template <size_t PixelBytes>
void PlacePixels(const TImagePixels& source, TImagePixels& target, int orientation) {
    const int32_t width = source.Width();
    const int32_t height = source.Height();
    // Every target row is written through its start; the placed point gives the column.
    std::vector<uint8_t*> rows(static_cast<size_t>(target.Height()));
    // Taking each row once keeps MutableRow's range and sharing checks out of the pixel loop. The
    // pointers stay valid because the target is not copied meanwhile.
    for (int32_t y = 0; y < target.Height(); ++y) rows[static_cast<size_t>(y)] = target.MutableRow(y).data();
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* in = source.Row(y).data();
        for (int32_t x = 0; x < width; ++x) {
            const TPoint at = Placed(orientation, x, y, width, height);
            std::memcpy(rows[static_cast<size_t>(at.Y)] + static_cast<size_t>(at.X) * PixelBytes,
                        in + static_cast<size_t>(x) * PixelBytes, PixelBytes);
        }
    }
}

}  // namespace

TImagePixels Oriented(const TImagePixels& pixels, int orientation, const TDecodeContext& context) {
    if (!ValidOrientation(orientation) || orientation == 1 || pixels.Empty()) return pixels;
    const bool swaps = OrientationSwapsSides(orientation);
    TImagePixels result(swaps ? pixels.Height() : pixels.Width(), swaps ? pixels.Width() : pixels.Height(),
                        pixels.Layout(), pixels.BitsPerSample(), context);
    // Pixels move as raw bytes, so indexes keep their values and need the same palette.
    result.SetPalette(pixels.Palette());
    switch (pixels.PixelBytes()) {
        case 1: PlacePixels<1>(pixels, result, orientation); break;
        case 2: PlacePixels<2>(pixels, result, orientation); break;
        case 3: PlacePixels<3>(pixels, result, orientation); break;
        case 4: PlacePixels<4>(pixels, result, orientation); break;
        case 6: PlacePixels<6>(pixels, result, orientation); break;
        default: PlacePixels<8>(pixels, result, orientation); break;
    }
    return result;
}

void Orient(TImage& image, int orientation, const TDecodeContext& context) {
    // Returning before MutableFrames leaves an unchanged picture its origin and its undecoded
    // frames.
    if (!ValidOrientation(orientation) || orientation == 1) return;
    // The old canvas size is needed for every frame, even when the sides are exchanged afterwards.
    const int32_t width = image.Width();
    const int32_t height = image.Height();
    for (TImageFrame& frame : image.MutableFrames(context)) {
        if (frame.Pixels.Empty()) continue;
        // The frame's opposite corners, placed on the canvas, give its new corner.
        const TPoint first = Placed(orientation, frame.Left, frame.Top, width, height);
        const TPoint last = Placed(orientation, frame.Left + frame.Pixels.Width() - 1,
                                   frame.Top + frame.Pixels.Height() - 1, width, height);
        frame.Pixels = Oriented(frame.Pixels, orientation, context);
        // A turn can make either corner the top-left one. On a canvas 6 high, a 3 × 2 frame at (2,
        // 1) under orientation 6 has corners at (4, 2) and (3, 4), so it now starts at (3, 2).
        frame.Left = std::min(first.X, last.X);
        frame.Top = std::min(first.Y, last.Y);
    }
    if (OrientationSwapsSides(orientation)) image.SetSize(height, width);
}

}  // namespace varnel

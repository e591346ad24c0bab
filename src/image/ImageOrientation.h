// Turning and mirroring a decoded picture by an EXIF orientation value: 1 keeps it as stored,
// 2 to 8 the seven other placings of its rows by quarter turns and mirrors. The turns and
// flips a user asks for are these too: 6, 3 and 8 turn by 90, 180 and 270 degrees clockwise,
// 2 and 4 flip horizontally and vertically.
#pragma once

#include "image/Image.h"

namespace varnel {

// Whether the value is one of the eight EXIF orientations.
constexpr bool ValidOrientation(int orientation) { return orientation >= 1 && orientation <= 8; }

// Whether the orientation exchanges width and height (5 to 8).
constexpr bool OrientationSwapsSides(int orientation) { return orientation >= 5 && orientation <= 8; }

// The pixels placed as a picture stored with that orientation shows upright: 2 mirrors left
// and right, 3 turns half way, 4 mirrors top and bottom, 5 transposes, 6 turns a quarter
// clockwise, 7 transposes across the other diagonal, 8 turns a quarter anticlockwise. The
// palette stays; the result is a new picture checked against the context.
TImagePixels Oriented(const TImagePixels& pixels, int orientation, const TDecodeContext& context);

// The whole picture so placed: every frame's pixels and position, and the canvas. The origin
// is dropped when anything changes; the information's orientation is not touched (the caller
// says what the picture's orientation now is).
void Orient(TImage& image, int orientation, const TDecodeContext& context);

}  // namespace varnel

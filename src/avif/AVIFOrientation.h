// An AVIF picture's turn (irot, quarter turns anticlockwise) and mirror (imir, applied after
// the turn) as the one EXIF orientation that places its stored pixels the same way, and back.
#pragma once

#include <avif/avif.h>

namespace varnel {

// 1 (as stored) to 8, from the image's transform flags; the flags not set count as absent.
int OrientationOfTransforms(const avifImage& image);

// Sets the image's irot and imir (and their flags; other transforms are kept) to show the
// stored pixels as the orientation says; 1 or an invalid value writes neither.
void SetTransformsOfOrientation(avifImage& image, int orientation);

}  // namespace varnel

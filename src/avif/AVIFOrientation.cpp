/*
 * Translates between libavif's turn and mirror and the EXIF orientation through two tables, which
 * must agree: each orientation's transforms have to lead back to it.
 */
#include "avif/AVIFOrientation.h"

#include "image/ImageOrientation.h"

namespace varnel {

namespace {

// By quarter turns anticlockwise (0 to 3), then the mirror: none, top and bottom exchanged
// (mode 0), left and right exchanged (mode 1).
constexpr int kOrientations[4][3] = {{1, 4, 2}, {8, 5, 7}, {3, 2, 4}, {6, 7, 5}};

struct TTransforms {
    int Turns = 0;
    int Mirror = -1;  // -1: none, else the imir mode
};

// Indexed by orientation, with 0 unused. Orientation 6 gives three turns and no mirror, and
// kOrientations[3][0] is 6 again. Two turns with mode 0 read as 2, which is written back as mode 1
// alone.
constexpr TTransforms kTransformsOfOrientation[9] = {{},     {0, -1}, {0, 1}, {2, -1}, {0, 0},
                                                     {1, 0}, {3, -1}, {1, 1}, {1, -1}};

}  // namespace

int OrientationOfTransforms(const avifImage& image) {
    // The mask keeps the table index within 0 to 3.
    const int turns = (image.transformFlags & AVIF_TRANSFORM_IROT) != 0 ? image.irot.angle & 3 : 0;
    const int mirror = (image.transformFlags & AVIF_TRANSFORM_IMIR) != 0 ? (image.imir.mode != 0 ? 2 : 1) : 0;
    return kOrientations[turns][mirror];
}

void SetTransformsOfOrientation(avifImage& image, int orientation) {
    // Cleared first, so that an earlier turn or mirror does not remain when the new orientation
    // lacks it.
    image.transformFlags &= ~static_cast<avifTransformFlags>(AVIF_TRANSFORM_IROT | AVIF_TRANSFORM_IMIR);
    image.irot.angle = 0;
    image.imir.mode = 0;
    if (!ValidOrientation(orientation)) return;
    const TTransforms transforms = kTransformsOfOrientation[orientation];
    if (transforms.Turns != 0) {
        image.transformFlags |= AVIF_TRANSFORM_IROT;
        image.irot.angle = static_cast<uint8_t>(transforms.Turns);
    }
    if (transforms.Mirror >= 0) {
        image.transformFlags |= AVIF_TRANSFORM_IMIR;
        image.imir.mode = static_cast<uint8_t>(transforms.Mirror);
    }
}

}  // namespace varnel

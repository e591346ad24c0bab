// The reduction of a PNG image to a palette image of few colours, through the quantizer and the
// dithering of the colour engine, for the small palette PNGs of a web site.
#pragma once

#include <cstdint>
#include <vector>

#include "color/ColorReduction.h"
#include "png/PNGImage.h"

namespace varnel {

// Makes the image a palette image of at most colors colours, with as few bits per pixel as its
// entries allow. Pixels whose alpha (one value per pixel, top row first; empty: the image's
// transparent colour, when it has one) is below half take an entry of their own that the
// palette's alpha makes see-through. An indexed image with no more entries and no alpha already
// is one and stays as it is.
void ReduceToPalettePNG(TPNGImage& png, int colors, TErrorDiffusion dither, std::vector<uint8_t> alpha = {});

}  // namespace varnel

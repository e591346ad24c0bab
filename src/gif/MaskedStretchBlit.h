// The masked block copy that draws transparent GIF frames: the source shows through where the
// mask bit is 0 and the destination stays where it is 1, stretched when the sizes differ.
#pragma once

#include <cstdint>

#include "platform/Canvas.h"

namespace varnel {

// The mask is read at the source pixel that each destination pixel takes. Always true.
bool MaskedStretchBlit(TCanvas& dest, int32_t x, int32_t y, int32_t width, int32_t height, TCanvas& source,
                       int32_t sx, int32_t sy, int32_t sourceWidth, int32_t sourceHeight, TCanvas& mask, int32_t mx,
                       int32_t my);

}  // namespace varnel

// The pixels of a canvas region as 0x00RRGGBB values, read out and written back, so that icons
// and metafiles can paint with per-pixel rules on any depth of surface.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Canvas.h"
#include "platform/Types.h"

namespace varnel {

// The part of the canvas a rectangle covers (empty when none).
TRect VisiblePart(TCanvas& canvas, const TRect& rect);
// Colours of the area's pixels, row by row; the area must lie inside the canvas.
std::vector<uint32_t> ReadSurface(TCanvas& canvas, const TRect& area);
// Writes the colours back (nearest colour-table entry on indexed surfaces) and tells the
// canvas that its pixels changed.
void WriteSurface(TCanvas& canvas, const TRect& area, const std::vector<uint32_t>& pixels);

}  // namespace varnel

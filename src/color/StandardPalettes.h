// The standard palettes that go with the colour lookups and the reduction methods. Each
// routine returns a new palette handle that the caller deletes.
#pragma once

#include <cstdint>

#include "platform/Palette.h"

namespace varnel {

// Palette entry flag: the entry gets its own slot in the system palette.
inline constexpr uint8_t PC_NOCOLLAPSE = 4;

// 216 entries: entry 36r + 6g + b = (51r, 51g, 51b) for r, g, b = 0..5; flags 0.
HPALETTE WebCubePalette();
// 256 entries: entry i = (i, i, i), flags PC_NOCOLLAPSE.
HPALETTE GrayRampPalette();
// 2 entries: black, white; flags PC_NOCOLLAPSE.
HPALETTE BlackWhitePalette();
// 4 entries: black, gray 128, gray 192, white; flags PC_NOCOLLAPSE.
HPALETTE SystemGrayPalette();
// The platform's 256-entry halftone palette.
HPALETTE SystemHalftonePalette();

}  // namespace varnel

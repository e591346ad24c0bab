// Caps of metafile playback: numbers from hostile records are cut to these before they reach the
// rasteriser or an allocation; real pictures never come near them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace varnel {

// Device coordinates stay within this range, so that the rasteriser cannot overflow or work
// without end.
inline constexpr double kCoordinateLimit = 1 << 22;
// Pens and fonts larger than this only make the rasteriser work in vain.
inline constexpr double kMaxPenWidth = 1 << 14;
inline constexpr double kMaxFontPixels = 1 << 14;
// Each saved state is a copy of the whole drawing state.
inline constexpr size_t kMaxSavedStates = 4096;
// The object table grows to the largest index a record names.
inline constexpr size_t kMaxObjects = 65536;
// A region is built from this many rectangles at most.
inline constexpr size_t kMaxRegionRects = 1 << 16;
// The drawing work (platform/ImageLimits.h, kMaxMetafileDrawingWork) that playing one record
// costs whatever it draws, and that each point of a painted path and each character of a text
// cost besides the pixels they touch: the rasteriser's time for them, as pixels.
inline constexpr int64_t kRecordWork = 256;
inline constexpr int64_t kPathPointWork = 64;
// A pixel filled with a hatched or bitmap pattern takes the rasteriser this many times as long
// as a plain one.
inline constexpr int64_t kPatternPixelWork = 16;

}  // namespace varnel

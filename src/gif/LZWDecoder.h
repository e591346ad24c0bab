// Decoding of GIF image data (variable-width LZW) into a frame's pixel indices, plain or
// interlaced. Missing data never raises: pixels that cannot be decoded keep the fill value.
#pragma once

#include "platform/Stream.h"

namespace varnel {

class TGIFSubImage;

// The stream stands at the frame's image data (code size byte, sub-blocks, terminator); the
// frame's bounds, flags and transparency are set. Raises GIFException "Circular decoder table
// entry" for data that would loop or index past the string table (including code sizes above
// 11). Leaves the stream after the data when the data ends with the end code.
void DecodePixels(TGIFSubImage& frame, TStream& stream);

}  // namespace varnel

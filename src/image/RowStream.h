// TRowStream, a picture that a reader decodes row by row, offered to the steps before the whole
// picture is made (TDecodeContext::ResizeRows): a step that takes rows one after another
// (resizing) can then work while they come, and the full-size picture is never held.
#pragma once

#include <cstdint>
#include <functional>

#include "image/DecodeContext.h"
#include "image/ImagePixels.h"

namespace varnel {

// The shape of the rows a reader gives.
struct TRowShape {
    int32_t Width = 0;
    int32_t Height = 0;
    TSampleLayout Layout = TSampleLayout::RGB;
    int BitsPerSample = 8;
};

struct TRowStream {
    // The picture's size in its file, and the orientation its metadata asks for: enough to
    // decide whether the steps can take it as rows, before any of it is decoded.
    TPictureSize Natural;
    int Orientation = 1;
    // Starts decoding (once, and only when the rows are taken): the rows it will give, which a
    // reader's own scaling may make smaller than the file's size.
    std::function<TRowShape()> Start;
    // Decodes the next row, top to bottom, into a row of the shape's bytes (16-bit samples in
    // the machine's order); called once for each row of the shape, unless an error ends it.
    std::function<void(uint8_t* row)> ReadRow;
};

}  // namespace varnel

// The BMP file format: reads OS/2 core, Windows information and longer headers, bit fields,
// top-down rows and RLE8/RLE4 data into a bitmap image, and writes an image back as a BMP file
// (run-length encoded sources as the file bytes they were read from).
#pragma once

#include <memory>

#include "graphics/Bitmap.h"
#include "image/DecodeContext.h"
#include "platform/Stream.h"

namespace varnel {

// Rows of run-length data that ends early keep colour index 0.
inline constexpr const char* SBMPEndsEarly = "the picture ends early; its upper part is blank";

class TBMPCodec {
public:
    // Reads a BMP file from the stream's position to its end; null for a stream with no bytes
    // left. Raises EInvalidGraphic "Bitmap image is not valid" for a file that is not a BMP
    // file or whose pixels cannot be stored, EReadError when the stream ends inside the headers
    // or the colour table, EOutOfResources when the image is beyond the context's limits. Run-
    // length data that ends before the picture does warns with SBMPEndsEarly.
    static std::shared_ptr<TBitmapImage> Read(TStream& stream, const TDecodeContext& context);
    // Writes the image as a BMP file at the stream's position; an empty image writes nothing.
    // The image's depth must be known (a device bitmap is resolved by its owner first).
    static void Write(TStream& stream, const TBitmapImage& image);
};

}  // namespace varnel

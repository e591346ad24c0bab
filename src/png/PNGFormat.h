// The PNG format's descriptor: its names, its signature, its reader and writer and its option,
// the compression level. Opaque files of 8-bit samples are kept as the PNG graphic that read
// them, so that their conversions give the graphic classes' bytes; every other file is read into
// its full samples, and written from them.
#pragma once

#include "image/FormatDescriptor.h"
#include "image/Image.h"
#include "platform/Stream.h"

namespace varnel {

const TFormatDescriptor& PNGFormat();

// Reads a whole PNG file from the stream's position: an opaque file of at most 8 bits per sample
// as its PNG graphic (the frames decoded from it on demand), any other as its samples without
// gamma. Raises the codec's errors; an empty stream raises EInvalidGraphic "The file is empty".
TImage ReadPNG(TStream& stream, const TDecodeContext& context);

}  // namespace varnel

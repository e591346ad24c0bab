// The two formats read through libheif: HEIF/HEIC (read only: writing it needs an HEVC encoder,
// and the only one there is, x265, is GPL) and AVIF, read and written, with its quality and
// speed options.
#pragma once

#include "image/FormatDescriptor.h"

namespace varnel {

const TFormatDescriptor& HEIFFormat();
const TFormatDescriptor& AVIFFormat();

}  // namespace varnel

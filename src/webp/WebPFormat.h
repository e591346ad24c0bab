// The WebP format's descriptor: its names, its signature, its reader and writer (through
// libwebp) and its options, the quality and lossless compression.
#pragma once

#include "image/FormatDescriptor.h"

namespace varnel {

const TFormatDescriptor& WebPFormat();

}  // namespace varnel

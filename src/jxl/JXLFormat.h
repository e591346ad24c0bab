// The JPEG XL format's descriptor: its names, its signature, its reader and writer and its
// options, the lossy distance and lossless. A JPEG source written losslessly keeps its own
// bytes inside the new file, so that they can be rebuilt exactly.
#pragma once

#include "image/FormatDescriptor.h"

namespace varnel {

const TFormatDescriptor& JXLFormat();

}  // namespace varnel

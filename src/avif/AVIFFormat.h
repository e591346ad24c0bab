// The AVIF format's descriptor: its names, its signature, its reader and writer through
// libavif and its options, the quality and the encoder's speed.
#pragma once

#include "image/FormatDescriptor.h"

namespace varnel {

const TFormatDescriptor& AVIFFormat();

}  // namespace varnel

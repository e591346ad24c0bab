// The JPEG format's descriptor: read and written through TJPEGImage; a JPEG picture that
// nothing has changed is written as its own compressed bytes.
#pragma once

#include "image/FormatDescriptor.h"

namespace varnel {

const TFormatDescriptor& JPEGFormat();

}  // namespace varnel

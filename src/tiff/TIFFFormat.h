// The TIFF format's descriptor: read through libtiff with every page as a frame, written as one
// page with the compression chosen by --tiff-compression.
#pragma once

#include "image/FormatDescriptor.h"

namespace varnel {

const TFormatDescriptor& TIFFFormat();

}  // namespace varnel

// The PNG format's descriptor.
#pragma once

#include "image/FormatDescriptor.h"

namespace varnel {

const TFormatDescriptor& PNGFormat();

}  // namespace varnel

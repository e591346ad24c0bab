// The icon format's descriptor: the entry the icon shows, with its mask or alpha channel as the
// picture's alpha. Icons are read only.
#pragma once

#include "image/FormatDescriptor.h"

namespace varnel {

const TFormatDescriptor& IconFormat();

}  // namespace varnel

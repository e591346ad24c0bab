// The options of the size step, turning and flipping included, on their page "Size": the
// command line's --resize, --rotate, --flip and --filter, the Options dialog's Size page and
// their saved settings are made from them.
#pragma once

#include "image/FormatOptions.h"

namespace varnel {

const TOptionDescriptor& ResizeOption();
const TOptionDescriptor& RotateOption();
const TOptionDescriptor& FlipOption();
const TOptionDescriptor& FilterOption();
const TOptionPage& SizeOptionPage();

}  // namespace varnel

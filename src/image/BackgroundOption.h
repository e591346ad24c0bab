// The option that every destination without alpha declares: the colour that transparent
// pixels are shown on when the picture is flattened for it.
#pragma once

#include "image/FormatOptions.h"
#include "image/ImagePixels.h"

namespace varnel {

// --background COLOR, white unless chosen.
const TOptionDescriptor& BackgroundOption();
// The chosen background as an opaque colour.
TImageColor BackgroundOf(const TFormatOptions& options);

}  // namespace varnel

// The dithering option that every destination reducing its pictures to a palette declares (GIF,
// and PNG with a palette): its words, captions and the engine each names.
#pragma once

#include "color/ColorReduction.h"
#include "image/FormatOptions.h"

namespace varnel {

// --dither NAME: none (the default), floyd-steinberg, stucki, sierra, jarvis, stevenson-arce,
// burkes.
const TOptionDescriptor& DitherOption();
// The engine the options choose.
TErrorDiffusion DitherOf(const TFormatOptions& options);

}  // namespace varnel

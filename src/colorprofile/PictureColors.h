// The colour step of a conversion: a picture made in a colour profile of its own has its
// samples turned into sRGB, for destinations that cannot carry the profile, and for every
// destination when sRGB is asked for; and the option that asks.
#pragma once

#include "image/FormatOptions.h"
#include "image/Image.h"

namespace varnel {

// --color keep|srgb, keep unless chosen.
const TOptionDescriptor& ColorOption();
inline constexpr const char* kColorKeep = "keep";
inline constexpr const char* kColorSRGB = "srgb";

// Every frame of a picture that carries a colour profile converted to sRGB; the information
// then carries the sRGB profile when embedSRGB is set, and none otherwise. A picture without a
// profile is left alone (its origin too). A profile that cannot be used gives a warning and
// leaves the pixels and the profile as they were.
void ConvertPictureToSRGB(TImage& image, bool embedSRGB, const TDecodeContext& context);

}  // namespace varnel

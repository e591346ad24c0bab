// The conversion job's colour step: a picture with a colour profile of its own keeps it where
// the destination holds one, and is converted to sRGB where the destination holds none, where
// sRGB is asked for, or where its metadata is stripped.
#pragma once

#include "app/run/ConversionJob.h"

namespace varnel {

void ApplyColorStep(TImage& picture, const TConversionSettings& settings, const TDecodeContext& context);

}  // namespace varnel

// EAVIF, the error of AVIF coding, and the texts of its messages.
#pragma once

#include "platform/Exceptions.h"

namespace varnel {

VARNEL_DECLARE_EXCEPTION(EAVIF, EInvalidGraphic);

inline constexpr const char* SAVIFFormatName = "AVIF";
// %s: libavif's own text.
inline constexpr const char* SAVIFReadError = "The AVIF file cannot be read: %s";
inline constexpr const char* SAVIFWriteError = "The AVIF file cannot be written: %s";

}  // namespace varnel

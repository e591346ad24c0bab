// The TIFF codec's entry point, the one thing the TIFF descriptor and the module that holds the
// reader and writer (with libtiff) share.
#pragma once

#include "image/FormatModule.h"
#include "tiff/TIFFWriter.h"

inline constexpr const char* kTIFFModule = "tiff-codec.so";

VARNEL_DECLARE_FORMAT_CODEC(VarnelTIFFCodec, varnel::TTIFFCompression);

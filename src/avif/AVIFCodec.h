// The AVIF codec's entry point, the one thing the AVIF descriptor and the module that holds the
// reader and writer (with libavif) share.
#pragma once

#include "avif/AVIFWriter.h"
#include "image/FormatModule.h"

inline constexpr const char* kAVIFModule = "avif-codec.so";

VARNEL_DECLARE_FORMAT_CODEC(VarnelAVIFCodec, varnel::TAVIFSettings);

// The WebP codec's entry point, the one thing the WebP descriptor and the module that holds the
// reader and writer (with libwebp) share.
#pragma once

#include "image/FormatModule.h"
#include "webp/WebPWriter.h"

inline constexpr const char* kWebPModule = "webp-codec.so";

VARNEL_DECLARE_FORMAT_CODEC(VarnelWebPCodec, varnel::TWebPSettings);

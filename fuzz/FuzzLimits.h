// The decode context of the fuzz targets, which hands them their limits: headers may legally ask
// for images up to the bitmap limit (gigabytes, in a few bytes of RLE or deflate data); the
// fuzzers ask the codecs to refuse anything that would not decode in milliseconds, so that the
// refusals are fuzzed along with the rest, and larger images do not only exercise the allocator.
// The limits themselves have their own tests.
#pragma once

#include <cstdint>

#include "image/DecodeContext.h"

namespace varnel::fuzz {

inline TDecodeContext FuzzContext(int64_t maxPixels) {
    TDecodeContext context;
    context.Limits.MaxPixels = maxPixels;
    // The frames of an animation together: many small frames stay fast under the sanitizers too.
    context.Limits.MaxFrameBytesTotal = int64_t{256} << 10;
    return context;
}

}  // namespace varnel::fuzz

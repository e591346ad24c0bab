// The JPEG XL codec's entry point, the one thing the JPEG XL descriptor and the module that
// holds the decoder and encoder (with libjxl) share.
#pragma once

#include <cstdint>
#include <span>

#include "image/FormatModule.h"
#include "jxl/JXLEncoder.h"

namespace varnel {

struct TJXLWriteSettings {
    TJXLEncodeSettings Encode;
    // A JPEG file's own bytes to recompress losslessly instead of the picture's pixels; the
    // file written is empty when the library cannot keep this JPEG that way.
    std::span<const uint8_t> Jpeg;
};

}  // namespace varnel

inline constexpr const char* kJXLModule = "jxl-codec.so";

VARNEL_DECLARE_FORMAT_CODEC(VarnelJXLCodec, varnel::TJXLWriteSettings);

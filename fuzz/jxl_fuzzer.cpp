// Reads arbitrary bytes as a JPEG XL file through the library, refusing pictures of more than
// 2^20 pixels, and touches every frame it gives. Any reader error is an expected outcome;
// crashes, hangs and sanitizer reports are findings. The writer is left out: it takes pixels
// that have been decoded already, never bytes from a file.
#include <cstddef>
#include <cstdint>

#include "FuzzLimits.h"
#include "jxl/JXLDecoder.h"
#include "platform/Exceptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const varnel::TDecodeContext context = varnel::fuzz::FuzzContext(int64_t{1} << 20);
    try {
        varnel::TImage image = varnel::DecodeJXL(std::span<const uint8_t>(data, size), context);
        uint32_t sum = 0;
        for (const varnel::TImageFrame& frame : image.Frames(context))
            for (int32_t y = 0; y < frame.Pixels.Height(); ++y) sum += frame.Pixels.Row(y).back();
        for (uint8_t byte : image.Info().Exif) sum += byte;
        volatile uint32_t sink = sum;
        (void)sink;
    } catch (const varnel::Exception&) {
    }
    return 0;
}

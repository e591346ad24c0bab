// Reads arbitrary bytes as an AVIF file through libavif, refusing pictures of more than 2^20
// pixels, and, when that succeeds, writes the picture again as AVIF at the fastest speed. Any
// reader or writer error is an expected outcome; crashes, hangs and sanitizer reports are
// findings.
#include <cstddef>
#include <cstdint>

#include "FuzzLimits.h"
#include "avif/AVIFReader.h"
#include "avif/AVIFWriter.h"
#include "platform/Exceptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const varnel::TDecodeContext context = varnel::fuzz::FuzzContext(int64_t{1} << 20);
    varnel::TImage image;
    try {
        image = varnel::ReadAVIF(std::span<const uint8_t>(data, size), context);
    } catch (const varnel::Exception&) {
        return 0;
    }
    // Encoding is slow: only small pictures are written back.
    const varnel::TImagePixels& pixels = image.FirstFrame(context).Pixels;
    if (int64_t{pixels.Width()} * pixels.Height() > 4096) return 0;
    try {
        (void)varnel::EncodeAVIF(pixels, image.Info(), {0, 10}, context);
    } catch (const varnel::Exception&) {
    }
    return 0;
}

// Reads arbitrary bytes as a HEIF, HEIC or AVIF file through libheif, refusing pictures of more
// than 2^20 pixels, and, when that succeeds, writes the picture again as AVIF at the fastest
// speed. Any reader or writer error is an expected outcome; crashes, hangs and sanitizer
// reports are findings.
#include <cstddef>
#include <cstdint>

#include "FuzzLimits.h"
#include "heif/AVIFWriter.h"
#include "heif/HEIFReader.h"
#include "platform/Exceptions.h"
#include "platform/Stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const varnel::TDecodeContext context = varnel::fuzz::FuzzContext(int64_t{1} << 20);
    varnel::TMemoryStream in(std::vector<uint8_t>(data, data + size));
    varnel::TImage image;
    try {
        image = varnel::ReadHEIF(in, context);
    } catch (const varnel::Exception&) {
        return 0;
    }
    // Encoding is slow: only small pictures are written back.
    const varnel::TImagePixels& pixels = image.FirstFrame(context).Pixels;
    if (int64_t{pixels.Width()} * pixels.Height() > 4096) return 0;
    try {
        varnel::TMemoryStream out;
        varnel::WriteAVIF(pixels, image.Info(), {0, 10}, out, context);
    } catch (const varnel::Exception&) {
    }
    return 0;
}

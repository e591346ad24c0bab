// Reads arbitrary bytes as a TIFF file through the format's reader, refusing pictures of more
// than 2^20 pixels, and, when that succeeds, writes the first page again. Any format error is an
// expected outcome; crashes, hangs, aborts and sanitizer reports are findings.
#include <cstddef>
#include <cstdint>

#include "FuzzLimits.h"
#include "platform/Exceptions.h"
#include "platform/Stream.h"
#include "tiff/TIFFFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const varnel::TDecodeContext context = varnel::fuzz::FuzzContext(int64_t{1} << 20);
    varnel::TMemoryStream in(std::vector<uint8_t>(data, data + size));
    varnel::TImage image;
    try {
        image = varnel::TIFFFormat().Read(in, context);
    } catch (const varnel::Exception&) {
        return 0;
    }
    try {
        varnel::TFormatOptions options;
        options.Set("tiff-compression", "lzw");
        varnel::TMemoryStream out;
        varnel::TIFFFormat().Write(image, out, varnel::TWriteRequest{options, context});
    } catch (const varnel::Exception&) {
    }
    return 0;
}

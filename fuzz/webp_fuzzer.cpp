// Reads arbitrary bytes as a WebP file through libwebp, refusing pictures of more than 2^20
// pixels, and, when that succeeds and the picture is small, writes it again (every frame of an
// animation). Any EWebP or limit refusal is an expected outcome; crashes, hangs, leaks and
// sanitizer reports are findings.
#include <cstddef>
#include <cstdint>

#include "FuzzLimits.h"
#include "image/FormatOptions.h"
#include "platform/Exceptions.h"
#include "platform/Stream.h"
#include "webp/WebPReader.h"
#include "webp/WebPWriter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const varnel::TDecodeContext context = varnel::fuzz::FuzzContext(int64_t{1} << 20);
    varnel::TMemoryStream in(std::vector<uint8_t>(data, data + size));
    varnel::TImage image;
    try {
        image = varnel::ReadWebP(in, context);
    } catch (const varnel::Exception&) {
        return 0;
    }
    // Encoding is far slower than decoding: only small pictures go round again.
    if (int64_t{image.Width()} * image.Height() > 64 * 64) return 0;
    try {
        varnel::TMemoryStream out;
        varnel::WriteWebP(image, out, varnel::TWebPSettings{30, size % 2 == 0}, context);
        varnel::TMemoryStream back(out.Bytes());
        varnel::ReadWebP(back, context);
    } catch (const varnel::Exception&) {
    }
    return 0;
}

// Loads arbitrary bytes as a JPEG file and decodes them, at full depth and through the 8-bit
// quantizer scan by scan, then compresses the result again. "JPEG error #n" and the refusal of
// images beyond 4 Mi pixels are expected outcomes; crashes, hangs, leaks and sanitizer reports
// are findings.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzLimits.h"
#include "graphics/Bitmap.h"
#include "graphics/JPEGImage.h"
#include "platform/Exceptions.h"
#include "platform/Stream.h"

namespace {

void Decode(const std::vector<uint8_t>& bytes, bool lowColour) {
    static const varnel::TDecodeContext context = varnel::fuzz::FuzzContext(int64_t{4} << 20);
    varnel::TMemoryStream in(bytes);
    varnel::TJPEGImage image;
    image.SetDecodeContext(&context);
    try {
        image.LoadFromStream(in);
        if (lowColour) {
            image.SetDecodeDepth(varnel::TJPEGDecodeDepth::Bits8);
            image.SetProgressiveDisplay(true);
            image.SetDecodeScale(varnel::TJPEGDecodeScale::Half);
        }
        image.Bitmap();
        // Compress what was decoded: a bitmap copy of it, never the original bytes.
        varnel::TJPEGImage again;
        again.Assign(&image.Bitmap());
        varnel::TMemoryStream out;
        again.SaveToStream(out);
    } catch (const varnel::Exception&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    Decode(bytes, false);
    Decode(bytes, true);
    return 0;
}

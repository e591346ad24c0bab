// Loads arbitrary bytes as a PNG file, refusing images of more than 2^20 pixels, and, when that
// succeeds, saves the image again. Any codec error is an expected outcome; crashes, hangs and
// sanitizer reports are findings.
#include <cstddef>
#include <cstdint>

#include "FuzzLimits.h"
#include "platform/Exceptions.h"
#include "platform/Stream.h"
#include "png/PNGImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const varnel::TDecodeContext context = varnel::fuzz::FuzzContext(int64_t{1} << 20);
    varnel::TMemoryStream in(std::vector<uint8_t>(data, data + size));
    varnel::TPNGImage image;
    image.SetDecodeContext(&context);
    try {
        image.LoadFromStream(in);
    } catch (const varnel::Exception&) {
        return 0;
    }
    try {
        varnel::TMemoryStream out;
        image.SaveToStream(out);
    } catch (const varnel::Exception&) {
    }
    return 0;
}

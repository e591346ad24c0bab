// Loads arbitrary bytes as a JPEG file and decodes them, at full depth and through the 8-bit
// quantizer scan by scan, then compresses the result again. "JPEG error #n" and the size limit
// are expected outcomes; crashes, hangs, leaks and sanitizer reports are findings.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "graphics/Bitmap.h"
#include "graphics/JPEGImage.h"
#include "platform/Exceptions.h"
#include "platform/Stream.h"

namespace {

// Keeps each input's memory small: larger images only test the allocator.
constexpr int64_t kMaxPixels = int64_t{4} << 20;

void Decode(const std::vector<uint8_t>& bytes, bool lowColour) {
    varnel::TMemoryStream in(bytes);
    varnel::TJPEGImage image;
    try {
        image.LoadFromStream(in);
        if (int64_t{image.Width()} * image.Height() > kMaxPixels) return;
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

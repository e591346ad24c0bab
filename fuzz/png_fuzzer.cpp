// Loads arbitrary bytes as a PNG file and, when that succeeds, saves the image again. Any
// codec error is an expected outcome; crashes, hangs and sanitizer reports are findings.
#include <cstddef>
#include <cstdint>

#include "platform/Exceptions.h"
#include "platform/Stream.h"
#include "png/PNGImage.h"

namespace {

// Headers may legally ask for up to the bitmap limit (gigabytes); the fuzzer stays with
// images that decode in milliseconds. The size limit itself has its own tests.
bool SmallEnough(const uint8_t* data, size_t size) {
    if (size < 24) return true;
    const auto be32 = [data](size_t at) {
        return (uint64_t{data[at]} << 24) | (uint64_t{data[at + 1]} << 16) | (uint64_t{data[at + 2]} << 8) |
               data[at + 3];
    };
    return be32(16) * be32(20) <= (uint64_t{1} << 20);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!SmallEnough(data, size)) return 0;
    varnel::TMemoryStream in(std::vector<uint8_t>(data, data + size));
    varnel::TPNGImage image;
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

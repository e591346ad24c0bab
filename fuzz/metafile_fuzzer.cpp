// Loads arbitrary bytes as a metafile and, when that succeeds, plays it onto a small bitmap at
// two sizes and imports it, at a small size, into a GIF frame with its background mask.
// Invalid-metafile errors are expected outcomes; crashes, hangs and sanitizer reports are
// findings.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "FuzzLimits.h"
#include "gif/GIFImage.h"
#include "graphics/Bitmap.h"
#include "graphics/Metafile.h"
#include "platform/Exceptions.h"
#include "platform/Stream.h"

namespace {

// A placeable metafile of 10 x 10 units that writes "A": playing it once before fuzzing starts
// sets up the font machinery, whose lasting caches are not leaks of any one input.
const uint8_t kWarmUp[] = {
    0xD7, 0xCD, 0xC6, 0x9A, 0, 0, 0, 0, 0, 0, 10, 0, 10, 0, 96, 0, 0, 0, 0, 0, 0x71, 0x57,  // placeable header
    1, 0, 9, 0, 0, 3, 19, 0, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0,                                 // metafile header
    7, 0, 0, 0, 0x21, 0x05, 1, 0, 'A', 0, 0, 0, 0, 0,                                       // text out "A" at (0, 0)
    3, 0, 0, 0, 0, 0};                                                                      // end

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    varnel::TMemoryStream in(std::vector<uint8_t>(std::begin(kWarmUp), std::end(kWarmUp)));
    varnel::TMetafile metafile;
    metafile.LoadFromStream(in);
    varnel::TBitmap bitmap;
    bitmap.SetPixelFormat(varnel::TBitmapPixelFormat::px24Bit);
    bitmap.SetSize(10, 10);
    bitmap.Canvas().Draw(0, 0, metafile);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The bitmaps that records embed are refused beyond 2^20 pixels.
    static const varnel::TDecodeContext context = varnel::fuzz::FuzzContext(int64_t{1} << 20);
    varnel::TMemoryStream in(std::vector<uint8_t>(data, data + size));
    varnel::TMetafile metafile;
    metafile.SetDecodeContext(&context);
    try {
        metafile.LoadFromStream(in);
    } catch (const varnel::Exception&) {
        return 0;
    }
    varnel::TBitmap bitmap;
    bitmap.SetPixelFormat(varnel::TBitmapPixelFormat::px24Bit);
    bitmap.SetSize(64, 48);
    // Scaled into the whole bitmap, then at its own size (which may be far larger: drawing clips).
    bitmap.Canvas().StretchDraw(varnel::TRect{0, 0, 64, 48}, metafile);
    bitmap.Canvas().Draw(-5, -7, metafile);
    // The import plays the picture three times at its own size, which is kept small here.
    metafile.SetWidth(std::min(metafile.Width(), 40));
    metafile.SetHeight(std::min(metafile.Height(), 30));
    varnel::TGIFImage gif;
    try {
        gif.Assign(&metafile);
    } catch (const varnel::Exception&) {
    }
    return 0;
}

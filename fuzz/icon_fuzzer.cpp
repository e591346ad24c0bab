// Loads arbitrary bytes as an icon file, refusing chosen images of more than 2^20 pixels, and,
// when that succeeds, draws the chosen image onto a bitmap, builds its mask and, for icons of
// ordinary sizes, imports it into a GIF frame. Invalid-icon errors are expected outcomes;
// crashes, hangs and sanitizer reports are findings.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "FuzzLimits.h"
#include "gif/GIFImage.h"
#include "graphics/Bitmap.h"
#include "graphics/Icon.h"
#include "platform/Exceptions.h"
#include "platform/Stream.h"
#include "png/PNGImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // PNG-compressed images decode through the registered PNG class.
    static const bool units = (varnel::InitializePNGUnit(), true);
    (void)units;
    static const varnel::TDecodeContext context = varnel::fuzz::FuzzContext(int64_t{1} << 20);
    varnel::TMemoryStream in(std::vector<uint8_t>(data, data + size));
    varnel::TIcon icon;
    icon.SetDecodeContext(&context);
    try {
        icon.LoadFromStream(in);
    } catch (const varnel::Exception&) {
        return 0;
    }
    // Icons of any size are drawn, but the bitmap stays small: drawing clips.
    varnel::TBitmap bitmap;
    bitmap.SetPixelFormat(varnel::TBitmapPixelFormat::px24Bit);
    bitmap.SetSize(std::min(icon.Width(), 300), std::min(icon.Height(), 300));
    bitmap.Canvas().Draw(-3, 2, icon);
    bitmap.Canvas().Draw(0, 0, icon);
    const std::unique_ptr<varnel::TBitmap> mask = icon.MaskBitmap();
    if (icon.Width() <= 300 && icon.Height() <= 300) {
        varnel::TGIFImage gif;
        try {
            gif.Assign(&icon);
        } catch (const varnel::Exception&) {
        }
    }
    return mask != nullptr && mask->Width() != icon.Width() ? 1 : 0;
}

// Fuzz target for GIF loading and saving: any input either loads (perhaps partly) or fails with
// a Varnel exception (among them the refusals of the fuzz context's limits); whatever loaded is
// written with both encoders, and what was written must load again to the same pixels.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "FuzzLimits.h"
#include "gif/GIFException.h"
#include "GIFFramePixels.h"
#include "gif/GIFImage.h"

namespace {

using varnel::fuzz::FramePixels;

using varnel::TGIFImage;

void Check(bool condition) {
    if (!condition) std::abort();
}

void SaveAndReload(TGIFImage& image, uint8_t compression) {
    image.SetCompressionMethod(compression);
    varnel::TMemoryStream written;
    try {
        image.SaveToStream(written);
    } catch (const varnel::GIFException&) {
        return;  // pixel values outside the colour table cannot be written
    }
    TGIFImage again;
    written.SetPosition(0);
    again.LoadFromStream(written);
    Check(FramePixels(again) == FramePixels(image));
    Check(again.Width() == image.Width() && again.Height() == image.Height());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const varnel::TDecodeContext context = varnel::fuzz::FuzzContext(int64_t{1} << 20);
    TGIFImage image;
    image.SetDecodeContext(&context);
    varnel::TMemoryStream stream(std::vector<uint8_t>(data, data + size));
    try {
        image.LoadFromStream(stream);
    } catch (const varnel::Exception&) {
        // Refused; the frames read before the error stay and are written below.
    }
    if (image.Empty()) return 0;

    TGIFImage copy;
    copy.Assign(&image);
    Check(FramePixels(copy) == FramePixels(image));
    SaveAndReload(image, varnel::gcmLZW);
    SaveAndReload(copy, varnel::gcmRLE);
    return 0;
}

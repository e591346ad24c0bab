#include "gif/GIFImage.h"

#include "platform/Exceptions.h"

namespace varnel {

// Drawing a GIF image renders its frames into bitmaps, which the colour engine provides; an
// empty image draws nothing.
void TGIFImage::Draw(TCanvas&, const TRect&) {
    if (Empty()) return;
    throw EInvalidGraphicOperation("Drawing GIF images needs the frame renderer");
}

}  // namespace varnel

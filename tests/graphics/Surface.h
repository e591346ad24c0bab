// The drawing surface of the icon and metafile drawing tests: a 24-bit bitmap filled with one
// colour, onto which a graphic is then drawn.
#pragma once

#include <memory>

#include "graphics/Bitmap.h"

namespace varnel::test {

inline std::unique_ptr<TBitmap> Surface(int w, int h, TColor fill) {
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetPixelFormat(TBitmapPixelFormat::px24Bit);
    bitmap->SetSize(w, h);
    bitmap->Canvas().Brush().Color = fill;
    bitmap->Canvas().FillRect(TRect{0, 0, w, h});
    return bitmap;
}

}  // namespace varnel::test

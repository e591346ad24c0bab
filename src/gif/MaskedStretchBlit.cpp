#include "gif/MaskedStretchBlit.h"

namespace varnel {

bool MaskedStretchBlit(TCanvas& dest, int32_t x, int32_t y, int32_t width, int32_t height, TCanvas& source,
                       int32_t sx, int32_t sy, int32_t sourceWidth, int32_t sourceHeight, TCanvas& mask, int32_t mx,
                       int32_t my) {
    // Mask bit 1 keeps the destination, bit 0 takes the source. Our block copies stretch a
    // masked copy directly, reading the mask at the source pixel each destination pixel takes,
    // which gives what combining an inverted mask with AND and OR copies gives.
    const uint32_t rop = MakeROP4(KEEPDEST, SRCCOPY);
    if (width == sourceWidth && height == sourceHeight)
        MaskBlt(dest, x, y, width, height, source, sx, sy, mask, mx, my, rop);
    else
        StretchMaskBlt(dest, x, y, width, height, source, sx, sy, sourceWidth, sourceHeight, mask, mx, my, rop);
    return true;
}

}  // namespace varnel

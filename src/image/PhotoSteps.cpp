/*
 * Turns a picture's pixels upright, then makes its metadata agree with the pixels or removes it as
 * the options ask.
 */
#include "image/PhotoSteps.h"

#include "image/ExifBlock.h"
#include "image/ImageOrientation.h"
#include "image/PhotoOptions.h"
#include "image/XmpPacket.h"

namespace varnel {

bool TurnUpright(TImage& picture, const TFormatOptions& options, const TDecodeContext& context) {
    TImageInfo& info = picture.Info();
    if (options.Flag(NoAutoOrientOption()) || !ValidOrientation(info.Orientation) || info.Orientation == 1)
        return false;
    Orient(picture, info.Orientation, context);
    // All three records of the orientation change together; a stale one would make a viewer turn
    // the upright pixels again.
    info.Orientation = 1;
    SetExifOrientation(info.Exif, 1);
    SetXmpOrientation(info.Xmp, 1);
    return true;
}

void SettleMetadata(TImageInfo& info, const TFormatOptions& options, int32_t width, int32_t height,
                    bool pixelsChanged) {
    if (options.Flag(StripOption())) {
        info.Exif.clear();
        info.Xmp.clear();
        info.Iptc.clear();
        info.Comments.clear();
        info.Texts.clear();
        return;
    }
    if (options.Flag(StripLocationOption())) {
        DropExifLocation(info.Exif);
        DropXmpLocation(info.Xmp);
    }
    if (info.Exif.empty()) return;
    // The thumbnail would still show the old pixels.
    if (pixelsChanged) DropExifThumbnail(info.Exif);
    // Quarter turns swap the sides: 4000 × 3000 becomes 3000 × 4000.
    SetExifPixelSize(info.Exif, static_cast<uint32_t>(width), static_cast<uint32_t>(height));
}

}  // namespace varnel

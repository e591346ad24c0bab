// The steps of a conversion that show a photo as the camera meant it: turned upright by its
// orientation, with its metadata made true for the picture that is written (or left out, as
// the options of the "Photos" page ask).
#pragma once

#include "image/FormatOptions.h"
#include "image/Image.h"

namespace varnel {

// Turns the picture upright by its orientation unless the options keep photos as stored; the
// information (and its EXIF and XMP) then says 1. True when the pixels were turned.
bool TurnUpright(TImage& picture, const TFormatOptions& options, const TDecodeContext& context);

// The metadata as the output is to carry it: none under --strip (the profile is the colour
// step's), no GPS position under --strip-location; the EXIF's pixel size that of the picture,
// and its thumbnail dropped once the pixels have changed.
void SettleMetadata(TImageInfo& info, const TFormatOptions& options, int32_t width, int32_t height,
                    bool pixelsChanged);

}  // namespace varnel

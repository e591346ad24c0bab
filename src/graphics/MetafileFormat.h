// The metafile formats' descriptor (Windows and enhanced metafiles): drawn at their own size,
// or at the size a resize will make of them, the background they leave uncovered transparent. Metafiles are read only.
#pragma once

#include <memory>

#include "graphics/Bitmap.h"
#include "graphics/Metafile.h"
#include "image/FormatDescriptor.h"

namespace varnel {

const TFormatDescriptor& MetafileFormat();

// A metafile drawn at its own size over a background colour, as a 24-bit bitmap.
std::unique_ptr<TBitmap> MetafileDrawnOver(TMetafile& metafile, TColor background);
// White where the metafile leaves the background uncovered, black where it draws: the picture
// is played once over white and once over black, and the two are combined by exclusive-or, so
// that every pixel the picture sets, in whatever colour, cancels to black. This relies on the
// player drawing without anti-aliasing, which leaves uncovered pixels exactly as they were.
std::unique_ptr<TBitmap> MetafileBackgroundMask(TMetafile& metafile);

}  // namespace varnel

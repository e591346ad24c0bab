// The options of the "Photos" page: turning photos upright by their EXIF orientation, and
// which of their metadata (EXIF, XMP, IPTC, comments) the outputs carry.
#pragma once

#include "image/FormatOptions.h"

namespace varnel {

// --no-auto-orient: the stored pixels and their orientation tag are kept as they are.
const TOptionDescriptor& NoAutoOrientOption();
// --strip: no metadata is carried into the outputs.
const TOptionDescriptor& StripOption();
// --strip-location: the GPS position is left out of the metadata carried.
const TOptionDescriptor& StripLocationOption();

// The "Photos" page; later options of photos are appended to its list.
TOptionPage PhotoOptionPage();

}  // namespace varnel

#include "app/run/FormatUnits.h"

#include <vector>

#include "gif/GIFFormat.h"
#include "gif/GIFImage.h"
#include "graphics/BMPFormat.h"
#include "graphics/IconFormat.h"
#include "graphics/JPEGFormat.h"
#include "graphics/MetafileFormat.h"
#include "image/FormatDescriptor.h"
#include "graphics/FileFormats.h"
#include "graphics/JPEGImage.h"
#include "png/PNGFormat.h"
#include "png/PNGImage.h"

namespace varnel {

namespace {
// Tests start the units once per suite; only the first start registers.
int starts = 0;
}  // namespace

void InitializeFormatUnits() {
    if (starts++ > 0) return;
    TFileFormatsList::Instance();
    InitializePNGUnit();
    InitializeGIFUnit();
    InitializeJPEGUnit();
    // One line per format, in the order of the extension registry: a later extension hides an
    // earlier one, and the dialog filter lists them from the last.
    TFormatRegistry& formats = TFormatRegistry::Instance();
    for (const TFormatDescriptor* format :
         {&MetafileFormat(), &IconFormat(), &BMPFormat(), &PNGFormat(), &GIFFormat(), &JPEGFormat()})
        formats.Register(*format);
}

void FinalizeFormatUnits() {
    if (starts == 0 || --starts > 0) return;
    TFormatRegistry& formats = TFormatRegistry::Instance();
    for (const TFormatDescriptor* format : std::vector(formats.Formats())) formats.Unregister(format->Name);
    FinalizeJPEGUnit();
    FinalizeGIFUnit();
    FinalizePNGUnit();
}

}  // namespace varnel

/*
 * Builds the table of picture formats and the pages of options on first use, and starts and stops
 * the units that register classes of their own. Both tables are function-local statics, set up
 * once and then shared by reference with every caller. Starting and stopping share one plain
 * counter, so those calls must not overlap on several threads.
 */
#include "app/run/FormatUnits.h"
#include "app/run/SandboxOption.h"

#include "colorprofile/PictureColors.h"

#include "avif/AVIFFormat.h"
#include "gif/GIFFormat.h"
#include "gif/GIFImage.h"
#include "graphics/BMPFormat.h"
#include "graphics/IconFormat.h"
#include "graphics/JPEGFormat.h"
#include "graphics/MetafileFormat.h"
#include "image/FormatDescriptor.h"
#include "image/PhotoOptions.h"
#include "jxl/JXLFormat.h"
#include "graphics/FileFormats.h"
#include "graphics/JPEGImage.h"
#include "png/PNGFormat.h"
#include "png/PNGImage.h"
#include "resize/SizeOptions.h"
#include "webp/WebPFormat.h"
#include "tiff/TIFFFormat.h"

namespace varnel {

TFormatRegistry& ProgramFormats() {
    static TFormatRegistry formats = [] {
        TFormatRegistry registry;
        registry.Register(MetafileFormat());
        registry.Register(IconFormat());
        registry.Register(BMPFormat());
        registry.Register(PNGFormat());
        registry.Register(GIFFormat());
        registry.Register(JPEGFormat());
        registry.Register(WebPFormat());
        registry.Register(AVIFFormat());
        registry.Register(TIFFFormat());
        registry.Register(JXLFormat());
        return registry;
    }();
    return formats;
}

const std::vector<TOptionPage>& ProgramOptionPages() {
    static const std::vector<TOptionPage> pages = [] {
        std::vector<TOptionPage> list;
        // Turning photos upright and their metadata, then their colours.
        TOptionPage photos = PhotoOptionPage();
        // The colour option is appended to this copy of the page, so it follows the options the
        // page came with.
        photos.Options.push_back(ColorOption());
        list.push_back(std::move(photos));
        list.push_back(SizeOptionPage());
        list.push_back(SafetyOptionPage());
        return list;
    }();
    return pages;
}

namespace {
// Tests start the units once per suite; only the first start registers.
int starts = 0;
}  // namespace

void InitializeFormatUnits() {
    // Counts repeated starts too, as each needs its own finalisation: after two starts the first
    // finalisation takes 2 to 1 and returns, the second reaches 0 and withdraws.
    if (starts++ > 0) return;
    TFileFormatsList::Instance();
    InitializePNGUnit();
    InitializeGIFUnit();
    InitializeJPEGUnit();
}

void FinalizeFormatUnits() {
    // Without a start the counter stays at 0 rather than going negative, which would let a later
    // start skip or repeat the registration.
    if (starts == 0 || --starts > 0) return;
    // Withdrawn in the reverse order of registration.
    FinalizeJPEGUnit();
    FinalizeGIFUnit();
    FinalizePNGUnit();
}

}  // namespace varnel

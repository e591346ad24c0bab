#include "app/run/FormatUnits.h"

#include "gif/GIFImage.h"
#include "graphics/FileFormats.h"
#include "graphics/JPEGImage.h"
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
}

void FinalizeFormatUnits() {
    if (starts == 0 || --starts > 0) return;
    FinalizeJPEGUnit();
    FinalizeGIFUnit();
    FinalizePNGUnit();
}

}  // namespace varnel

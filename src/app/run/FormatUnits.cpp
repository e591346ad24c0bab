#include "app/run/FormatUnits.h"

#include "graphics/FileFormats.h"

namespace varnel {

void InitializeFormatUnits() {
    TFileFormatsList::Instance();
}

void FinalizeFormatUnits() {}

}  // namespace varnel

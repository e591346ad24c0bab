// The "Safety" page of the conversion's options: --no-sandbox reads every picture in the
// program itself, for a comparison, instead of in the decoding helpers (sandbox/DecodeSandbox.h).
#pragma once

#include "image/FormatOptions.h"

namespace varnel {

const TOptionDescriptor& NoSandboxOption();
const TOptionPage& SafetyOptionPage();

}  // namespace varnel

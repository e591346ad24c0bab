// Start-up and shutdown of the format units: the registry comes up with its own rows, then the
// PNG, GIF and JPEG units register their classes in that order; at exit each withdraws its class.
// Starts are counted: only the first registers, only the matching last finalisation withdraws.
#pragma once

namespace varnel {

void InitializeFormatUnits();
void FinalizeFormatUnits();

}  // namespace varnel

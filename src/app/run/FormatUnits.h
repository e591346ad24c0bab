// Start-up and shutdown of the format units: the registry comes up with its own rows, then the
// PNG, GIF and JPEG units register their classes in that order; at exit each withdraws its class.
// Starts are counted: only the first registers, only the matching last finalisation withdraws.
#pragma once

#include "image/FormatDescriptor.h"

namespace varnel {

// The program's picture formats, registered on first use: one line per format, in the order of
// the extension registry (a later extension hides an earlier one, and the dialog filter lists
// them from the last).
TFormatRegistry& ProgramFormats();

// The pages of the options of the conversion's own steps, one line per page, in the order the
// Options dialog shows them after the destination's page.
const std::vector<TOptionPage>& ProgramOptionPages();

void InitializeFormatUnits();
void FinalizeFormatUnits();

}  // namespace varnel

/*
 * Turns a libavif result into an exception: none for success, EOutOfResources when memory ran out,
 * otherwise EAVIF with the result's name and any diagnostic appended.
 */
#include "avif/AVIFHandles.h"

#include <string>

#include "avif/AVIFErrors.h"
#include "platform/Format.h"

namespace varnel {

void CheckAvif(avifResult result, const avifDiagnostics* diagnostics, const char* message) {
    if (result == AVIF_RESULT_OK) return;
    if (result == AVIF_RESULT_OUT_OF_MEMORY) throw EOutOfResources(SOutOfResources);
    std::string text = avifResultToString(result);
    if (diagnostics != nullptr && diagnostics->error[0] != '\0') text += std::string(": ") + diagnostics->error;
    throw EAVIF(Format(message, text.c_str()));
}

}  // namespace varnel

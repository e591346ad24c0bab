#include "heif/HEIFHandles.h"

#include "platform/Format.h"

namespace varnel {

void EnsureHeifStarted() {
    // Never ended: the workers of a batch read in parallel until the process exits.
    static const bool started = [] {
        heif_init(nullptr);
        return true;
    }();
    (void)started;
}

void CheckHeif(const heif_error& error, const char* message) {
    if (error.code == heif_error_Ok) return;
    const std::string text = error.message != nullptr && *error.message != '\0' ? error.message : "unknown error";
    if (error.code == heif_error_Memory_allocation_error) throw EOutOfResources(SOutOfResources);
    throw EHEIFError(Format(message, text.c_str()));
}

}  // namespace varnel

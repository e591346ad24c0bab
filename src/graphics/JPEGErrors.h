// EJPEG, the error of JPEG coding, and the numbering of its "JPEG error #%d" messages. The
// numbers follow the message table of the library release Varnel's error texts were fixed
// against (library version 61); the installed library numbers its messages differently.
#pragma once

#include <span>

#include "platform/Exceptions.h"

namespace varnel {

VARNEL_DECLARE_EXCEPTION(EJPEG, EInvalidGraphic);

inline constexpr const char* SJPEGError = "JPEG error #%d";
inline constexpr const char* SChangeJPGSize = "Cannot change the size of a JPEG image";

struct TJPEGErrorNumber {
    int LibraryCode;
    int Number;
};

// The whole table: every fatal error code of the installed library with its number.
std::span<const TJPEGErrorNumber> JPEGErrorNumbers();

// The number shown for one of the installed library's message codes. A code the older release
// did not know maps to the nearest code it had, or to 0 when it had none.
int JPEGErrorNumber(int libraryCode);

// Raises EJPEG "JPEG error #n" for a fatal error of the installed library.
[[noreturn]] void RaiseJPEGError(int libraryCode);

}  // namespace varnel

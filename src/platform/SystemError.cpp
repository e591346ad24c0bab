#include "platform/SystemError.h"

#include <cstring>

namespace varnel {

std::string SystemErrorText(int code) {
    char buffer[256];
    // The GNU form: it returns the text, which may or may not be in the buffer.
    return ::strerror_r(code, buffer, sizeof buffer);
}

std::string WithSystemReason(const std::string& message, int code) {
    if (code == 0) return message;
    return message + ": " + SystemErrorText(code);
}

}  // namespace varnel

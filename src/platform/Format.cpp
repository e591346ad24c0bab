/*
 * Formats in two passes: the first measures the text, the second writes it.
 */
#include "platform/Format.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace varnel {

std::string Format(const char* pattern, ...) {
    va_list args;
    va_start(args, pattern);
    va_list copy;
    // Measuring uses up the list it is given, so it gets a copy and args stays fresh for the
    // writing pass.
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, pattern, copy);
    va_end(copy);
    std::string result;
    if (length > 0) {
        std::vector<char> buffer(static_cast<size_t>(length) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), pattern, args);
        result.assign(buffer.data(), static_cast<size_t>(length));
    }
    va_end(args);
    return result;
}

}  // namespace varnel

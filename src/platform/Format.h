// printf-style formatting into a std::string, for the message texts that carry %s and %d.
#pragma once

#include <string>

namespace varnel {

std::string Format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));

}  // namespace varnel

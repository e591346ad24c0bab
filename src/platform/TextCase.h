// Case folding for the texts compared with case ignored: file extensions, format words and
// file signatures. ASCII letters only, so that the user's locale never changes the result
// (a Turkish locale does not fold 'I' to 'i').
#pragma once

#include <string>

namespace varnel {

constexpr char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Every ASCII capital lowered; any other byte, UTF-8 included, unchanged.
inline std::string LowerCase(std::string text) {
    for (char& c : text) c = AsciiLower(c);
    return text;
}

}  // namespace varnel

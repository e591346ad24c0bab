// Lower case for the texts compared with case ignored: file extensions and format words.
#pragma once

#include <algorithm>
#include <cctype>
#include <string>

namespace varnel {

// Each byte through std::tolower, as the current C locale lowers it.
inline std::string LowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace varnel

// The shared test icons as an independent decoder sees them (made by make_icon_reference.py):
// for each file the chosen directory entry, its size, and FNV-1a hashes of its rows in four
// forms, so that tests of the icon decoder and of the GIF import compare against the same
// reference.
#pragma once

#include <cctype>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace varnel::test {

struct TIconReference {
    const char* File;
    int Entry;
    int Width;
    int Height;
    std::vector<uint32_t> MaskedRows;  // see-through pixels as 0,0,0,0; others red, green, blue, 255
    std::vector<uint32_t> ColorRows;   // red, green, blue of every pixel
    std::vector<uint32_t> DrawnRows;   // as MaskedRows, colours drawn over white by their alpha
    std::vector<uint32_t> CubeRows;    // as DrawnRows, each channel on the 216-colour cube's level
};

inline const TIconReference kIconReferences[] = {
#include "IconReference.inc"
};

inline void PrintTo(const TIconReference& ref, std::ostream* os) { *os << ref.File; }

// The file name as a test name: every character other than a letter or digit becomes '_'.
inline std::string IconTestName(const TIconReference& ref) {
    std::string name = ref.File;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
}

// FNV-1a over the bytes, as the reference script hashes rows.
inline uint32_t Fnv(const std::vector<uint8_t>& bytes) {
    uint32_t h = 0x811C9DC5u;
    for (uint8_t b : bytes) h = (h ^ b) * 0x01000193u;
    return h;
}

}  // namespace varnel::test

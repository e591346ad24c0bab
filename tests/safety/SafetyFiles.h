// Files the safety tests convert, built in the test: BMP files of any size, with their pixels
// or with a header alone, and a way to see what a folder holds.
#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace varnel::test {

// The 54-byte file and info headers of a BMP file of width × height at the given depth and
// compression, announcing dataSize bytes of pixel data (the palette, if any, follows the headers).
inline std::vector<uint8_t> BmpHeaders(int32_t width, int32_t height, uint16_t bits, uint32_t compression,
                                       uint32_t dataSize, uint32_t paletteEntries = 0) {
    const uint32_t offset = 54 + 4 * paletteEntries;
    std::vector<uint8_t> out = {'B', 'M'};
    Put32(out, offset + dataSize);
    Put32(out, 0);
    Put32(out, offset);
    Put32(out, 40);
    Put32(out, static_cast<uint32_t>(width));
    Put32(out, static_cast<uint32_t>(height));
    Put16(out, 1);
    Put16(out, bits);
    Put32(out, compression);
    Put32(out, dataSize);
    Put32(out, 2835);
    Put32(out, 2835);
    Put32(out, paletteEntries);
    Put32(out, 0);
    return out;
}

// A complete 24-bit BMP file whose pixel (x, y) has blue x, green y and red x ^ y (low bytes).
inline std::vector<uint8_t> PatternBmp24(int32_t width, int32_t height) {
    const int64_t rowBytes = (int64_t{width} * 3 + 3) / 4 * 4;
    std::vector<uint8_t> out = BmpHeaders(width, height, 24, 0, static_cast<uint32_t>(rowBytes * height));
    out.reserve(out.size() + static_cast<size_t>(rowBytes * height));
    for (int32_t row = 0; row < height; ++row) {
        const int32_t y = height - 1 - row;  // bottom-up
        for (int32_t x = 0; x < width; ++x) {
            out.push_back(static_cast<uint8_t>(x));
            out.push_back(static_cast<uint8_t>(y));
            out.push_back(static_cast<uint8_t>(x ^ y));
        }
        out.resize(out.size() + static_cast<size_t>(rowBytes - int64_t{width} * 3), 0);
    }
    return out;
}

// The names in a folder (hidden ones included), or an empty set when it is no folder.
inline std::set<std::string> FolderNames(const std::filesystem::path& folder) {
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        names.insert(entry.path().filename().string());
    return names;
}

}  // namespace varnel::test

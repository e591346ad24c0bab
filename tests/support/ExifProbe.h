// Reads the entries of an EXIF block or a TIFF file by the structure's own rules, apart from the
// code under test, so that the tests can see what a mended or written block says.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace varnel::test {

class TExifProbe {
public:
    explicit TExifProbe(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)), big_(bytes_.at(0) == 'M') {}

    uint32_t Get(size_t at, int size) const {
        uint32_t value = 0;
        for (int i = 0; i < size; ++i) {
            const uint32_t byte = bytes_.at(at + static_cast<size_t>(i));
            value |= big_ ? byte << (8 * (size - 1 - i)) : byte << (8 * i);
        }
        return value;
    }
    uint32_t FirstDirectory() const { return Get(4, 4); }
    uint32_t NextDirectory(uint32_t directory) const { return Get(directory + 2 + 12 * Get(directory, 2), 4); }
    // The type and first number of a short or long entry.
    std::optional<std::pair<uint16_t, uint32_t>> Entry(uint32_t directory, uint16_t tag) const {
        for (uint32_t i = 0; i < Get(directory, 2); ++i) {
            const size_t at = directory + 2 + 12 * i;
            if (Get(at, 2) != tag) continue;
            const auto type = static_cast<uint16_t>(Get(at + 2, 2));
            return std::pair{type, Get(at + 8, type == 3 ? 2 : 4)};
        }
        return std::nullopt;
    }
    // The directory an entry of the first directory points to; 0 when there is none.
    uint32_t SubDirectory(uint16_t tag) const {
        const auto entry = Entry(FirstDirectory(), tag);
        return entry ? entry->second : 0;
    }

private:
    std::vector<uint8_t> bytes_;
    bool big_;
};

}  // namespace varnel::test

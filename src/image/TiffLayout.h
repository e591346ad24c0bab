// What every reader of a TIFF structure (a TIFF file, an EXIF block) needs: the sizes of its
// field types, and its byte order, with its numbers read and written under bounds checks.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace varnel {

// Bytes of one value of a TIFF field type; 0 for a type not known.
constexpr uint64_t TiffTypeSize(uint16_t type) {
    switch (type) {
        case 1: case 2: case 6: case 7: return 1;
        case 3: case 8: return 2;
        case 4: case 9: case 11: case 13: return 4;
        case 5: case 10: case 12: return 8;
        default: return 0;
    }
}

class TTiffByteOrder {
public:
    // The order the structure's first bytes give ("II" or "MM", then 42); none when they are
    // not a TIFF header.
    static std::optional<TTiffByteOrder> Of(std::span<const uint8_t> bytes) {
        if (bytes.size() < 8 || (bytes[0] != 'I' && bytes[0] != 'M') || bytes[0] != bytes[1]) return std::nullopt;
        const TTiffByteOrder order(bytes[0] == 'M');
        if (order.Get(bytes, 2, 2) != 42) return std::nullopt;
        return order;
    }
    bool BigEndian() const { return bigEndian_; }
    // The number of size bytes at `at`; 0 when they are not all there.
    uint64_t Get(std::span<const uint8_t> bytes, uint64_t at, int size) const {
        if (at > bytes.size() || static_cast<uint64_t>(size) > bytes.size() - at) return 0;
        uint64_t value = 0;
        for (int i = 0; i < size; ++i) {
            const uint64_t byte = bytes[at + static_cast<uint64_t>(i)];
            value |= bigEndian_ ? byte << (8 * (size - 1 - i)) : byte << (8 * i);
        }
        return value;
    }
    // Writes the number where all its bytes fit; nothing otherwise.
    void Put(std::vector<uint8_t>& out, uint64_t at, uint64_t value, int size) const {
        if (at > out.size() || static_cast<uint64_t>(size) > out.size() - at) return;
        for (int i = 0; i < size; ++i)
            out[at + static_cast<uint64_t>(i)] =
                static_cast<uint8_t>(bigEndian_ ? value >> (8 * (size - 1 - i)) : value >> (8 * i));
    }

private:
    explicit TTiffByteOrder(bool bigEndian) : bigEndian_(bigEndian) {}
    bool bigEndian_;
};

}  // namespace varnel

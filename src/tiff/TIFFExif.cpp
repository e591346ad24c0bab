#include "tiff/TIFFExif.h"

namespace varnel {

namespace {

constexpr uint16_t kExifDirectoryTag = 0x8769;
constexpr uint16_t kInteroperabilityTag = 0xA005;
constexpr uint16_t kLongType = 4;
constexpr size_t kMaxEntries = 4096;

// Bytes of one value of a TIFF field type; 0 for a type not known.
size_t TypeSize(uint16_t type) {
    switch (type) {
        case 1: case 2: case 6: case 7: return 1;
        case 3: case 8: return 2;
        case 4: case 9: case 11: case 13: return 4;
        case 5: case 10: case 12: return 8;
        default: return 0;
    }
}

class TByteOrder {
public:
    explicit TByteOrder(bool bigEndian) : bigEndian_(bigEndian) {}
    uint32_t Get(std::span<const uint8_t> bytes, size_t at, int size) const {
        uint32_t value = 0;
        for (int i = 0; i < size; ++i) {
            const uint32_t byte = bytes[at + static_cast<size_t>(i)];
            value |= bigEndian_ ? byte << (8 * (size - 1 - i)) : byte << (8 * i);
        }
        return value;
    }
    void Put(std::vector<uint8_t>& out, size_t at, uint32_t value, int size) const {
        for (int i = 0; i < size; ++i)
            out[at + static_cast<size_t>(i)] =
                static_cast<uint8_t>(bigEndian_ ? value >> (8 * (size - 1 - i)) : value >> (8 * i));
    }

private:
    bool bigEndian_;
};

}  // namespace

std::vector<uint8_t> ExifBlockOfDirectory(std::span<const uint8_t> file, uint64_t offset) {
    if (file.size() < 8 || (file[0] != 'I' && file[0] != 'M') || file[0] != file[1]) return {};
    const TByteOrder order(file[0] == 'M');
    if (order.Get(file, 2, 2) != 42) return {};
    if (offset + 2 > file.size()) return {};
    const size_t count = order.Get(file, offset, 2);
    if (count == 0 || count > kMaxEntries || offset + 2 + count * 12 > file.size()) return {};

    struct TEntry {
        size_t At;  // in the file
        size_t Bytes;
    };
    std::vector<TEntry> entries;
    for (size_t i = 0; i < count; ++i) {
        const size_t at = offset + 2 + i * 12;
        const uint16_t tag = static_cast<uint16_t>(order.Get(file, at, 2));
        const size_t size = TypeSize(static_cast<uint16_t>(order.Get(file, at + 2, 2)));
        const uint64_t bytes = uint64_t{order.Get(file, at + 4, 4)} * size;
        if (size == 0 || tag == kInteroperabilityTag || bytes > file.size()) continue;
        if (bytes > 4 && order.Get(file, at + 8, 4) + bytes > file.size()) continue;
        entries.push_back({at, static_cast<size_t>(bytes)});
    }
    if (entries.empty()) return {};

    // Header, a first directory of one entry pointing to the EXIF directory, then that directory
    // and the values that do not fit in their entries.
    constexpr size_t kExifAt = 8 + 2 + 12 + 4;
    std::vector<uint8_t> block(kExifAt + 2 + entries.size() * 12 + 4, 0);
    block[0] = block[1] = file[0];
    order.Put(block, 2, 42, 2);
    order.Put(block, 4, 8, 4);
    order.Put(block, 8, 1, 2);
    order.Put(block, 10, kExifDirectoryTag, 2);
    order.Put(block, 12, kLongType, 2);
    order.Put(block, 14, 1, 4);
    order.Put(block, 18, kExifAt, 4);
    order.Put(block, kExifAt, static_cast<uint32_t>(entries.size()), 2);
    for (size_t i = 0; i < entries.size(); ++i) {
        const TEntry& entry = entries[i];
        const size_t at = kExifAt + 2 + i * 12;
        std::copy(file.begin() + static_cast<std::ptrdiff_t>(entry.At),
                  file.begin() + static_cast<std::ptrdiff_t>(entry.At + 12), block.begin() + static_cast<std::ptrdiff_t>(at));
        if (entry.Bytes <= 4) continue;
        if (block.size() % 2 != 0) block.push_back(0);
        const size_t valueAt = order.Get(file, entry.At + 8, 4);
        order.Put(block, at + 8, static_cast<uint32_t>(block.size()), 4);
        block.insert(block.end(), file.begin() + static_cast<std::ptrdiff_t>(valueAt),
                     file.begin() + static_cast<std::ptrdiff_t>(valueAt + entry.Bytes));
    }
    return block;
}

}  // namespace varnel

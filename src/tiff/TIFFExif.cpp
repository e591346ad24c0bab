#include "tiff/TIFFExif.h"

#include <optional>

namespace varnel {

namespace {

constexpr uint16_t kInteroperabilityTag = 0xA005;
constexpr uint16_t kLongType = 4;
constexpr size_t kMaxEntries = 4096;

// Bytes of one value of a TIFF field type, and of the numbers it is made of (a rational is two
// longs); 0 for a type not known.
size_t TypeSize(uint16_t type) {
    switch (type) {
        case 1: case 2: case 6: case 7: return 1;
        case 3: case 8: return 2;
        case 4: case 9: case 11: case 13: return 4;
        case 5: case 10: case 12: return 8;
        default: return 0;
    }
}
size_t NumberSize(uint16_t type) { return type == 5 || type == 10 ? 4 : TypeSize(type); }

// The byte order of a TIFF structure, from its first bytes, with bounds-checked access.
class TOrder {
public:
    static std::optional<TOrder> Of(std::span<const uint8_t> bytes) {
        if (bytes.size() < 8 || (bytes[0] != 'I' && bytes[0] != 'M') || bytes[0] != bytes[1]) return std::nullopt;
        const TOrder order(bytes[0] == 'M');
        if (order.Get(bytes, 2, 2) != 42) return std::nullopt;
        return order;
    }
    bool BigEndian() const { return bigEndian_; }
    uint64_t Get(std::span<const uint8_t> bytes, uint64_t at, int size) const {
        if (at + static_cast<uint64_t>(size) > bytes.size()) return 0;
        uint64_t value = 0;
        for (int i = 0; i < size; ++i) {
            const uint64_t byte = bytes[at + static_cast<size_t>(i)];
            value |= bigEndian_ ? byte << (8 * (size - 1 - i)) : byte << (8 * i);
        }
        return value;
    }
    void Put(std::vector<uint8_t>& out, size_t at, uint64_t value, int size) const {
        for (int i = 0; i < size; ++i)
            out[at + static_cast<size_t>(i)] =
                static_cast<uint8_t>(bigEndian_ ? value >> (8 * (size - 1 - i)) : value >> (8 * i));
    }

private:
    explicit TOrder(bool bigEndian) : bigEndian_(bigEndian) {}
    bool bigEndian_;
};

// The position of that entry's value field in the directory at offset; 0 when there is none.
size_t EntryValueAt(std::span<const uint8_t> bytes, const TOrder& order, uint64_t offset, uint16_t tag) {
    const uint64_t count = order.Get(bytes, offset, 2);
    for (uint64_t i = 0; i < count && offset + 2 + i * 12 + 12 <= bytes.size(); ++i)
        if (order.Get(bytes, offset + 2 + i * 12, 2) == tag) return static_cast<size_t>(offset + 2 + i * 12 + 8);
    return 0;
}

// The value of that entry (a long or an offset); 0 when there is none.
uint64_t EntryValue(std::span<const uint8_t> bytes, const TOrder& order, uint64_t offset, uint16_t tag) {
    const size_t at = EntryValueAt(bytes, order, offset, tag);
    return at == 0 ? 0 : order.Get(bytes, at, 4);
}

// Copies the directory at offset of source to the end of target (word-aligned), its values in
// target's byte order; where the copy starts, or 0 when no entry could be copied.
size_t AppendDirectory(std::span<const uint8_t> source, const TOrder& from, uint64_t offset, std::vector<uint8_t>& target,
                       const TOrder& to) {
    const uint64_t count = from.Get(source, offset, 2);
    if (count == 0 || count > kMaxEntries || offset + 2 + count * 12 + 4 > source.size()) return 0;
    struct TEntry {
        uint64_t At;  // in source
        uint16_t Type;
        uint64_t Bytes;
    };
    std::vector<TEntry> entries;
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t at = offset + 2 + i * 12;
        const auto tag = static_cast<uint16_t>(from.Get(source, at, 2));
        const auto type = static_cast<uint16_t>(from.Get(source, at + 2, 2));
        const uint64_t bytes = from.Get(source, at + 4, 4) * TypeSize(type);
        if (TypeSize(type) == 0 || tag == kInteroperabilityTag || bytes > source.size()) continue;
        if (bytes > 4 && from.Get(source, at + 8, 4) + bytes > source.size()) continue;
        entries.push_back({at, type, bytes});
    }
    if (entries.empty()) return 0;

    if (target.size() % 2 != 0) target.push_back(0);
    const size_t start = target.size();
    target.resize(start + 2 + entries.size() * 12 + 4, 0);
    to.Put(target, start, entries.size(), 2);
    for (size_t i = 0; i < entries.size(); ++i) {
        const TEntry& entry = entries[i];
        const size_t at = start + 2 + i * 12;
        to.Put(target, at, from.Get(source, entry.At, 2), 2);
        to.Put(target, at + 2, entry.Type, 2);
        to.Put(target, at + 4, from.Get(source, entry.At + 4, 4), 4);
        uint64_t valueAt = entry.At + 8;
        size_t copyAt = at + 8;
        if (entry.Bytes > 4) {
            valueAt = from.Get(source, entry.At + 8, 4);
            if (target.size() % 2 != 0) target.push_back(0);
            copyAt = target.size();
            to.Put(target, at + 8, copyAt, 4);
            target.resize(copyAt + entry.Bytes);
        }
        // Number by number, so that each is turned to target's byte order.
        const int size = static_cast<int>(NumberSize(entry.Type));
        for (uint64_t b = 0; b < entry.Bytes; b += static_cast<uint64_t>(size))
            to.Put(target, copyAt + b, from.Get(source, valueAt + b, size), size);
    }
    return start;
}

}  // namespace

std::vector<uint8_t> ExifBlockOfDirectory(std::span<const uint8_t> file, uint64_t offset) {
    const std::optional<TOrder> order = TOrder::Of(file);
    if (!order) return {};
    // Header and a first directory of one entry, pointing to the EXIF directory after it.
    std::vector<uint8_t> block(8 + 2 + 12 + 4, 0);
    block[0] = block[1] = file[0];
    order->Put(block, 2, 42, 2);
    order->Put(block, 4, 8, 4);
    order->Put(block, 8, 1, 2);
    order->Put(block, 10, kExifDirectoryTag, 2);
    order->Put(block, 12, kLongType, 2);
    order->Put(block, 14, 1, 4);
    const size_t at = AppendDirectory(file, *order, offset, block, *order);
    if (at == 0) return {};
    order->Put(block, 18, at, 4);
    return block;
}

bool HoldsExifDirectory(std::span<const uint8_t> exif, uint16_t pointerTag) {
    const std::optional<TOrder> order = TOrder::Of(exif);
    if (!order) return false;
    const uint64_t directory = EntryValue(exif, *order, order->Get(exif, 4, 4), pointerTag);
    std::vector<uint8_t> copy(8, 0);
    return directory != 0 && AppendDirectory(exif, *order, directory, copy, *order) != 0;
}

bool AppendExifDirectory(std::span<const uint8_t> exif, std::vector<uint8_t>& file, uint16_t pointerTag) {
    const std::optional<TOrder> from = TOrder::Of(exif);
    const std::optional<TOrder> to = TOrder::Of(file);
    if (!from || !to) return false;
    const uint64_t directory = EntryValue(exif, *from, from->Get(exif, 4, 4), pointerTag);
    const size_t pointer = EntryValueAt(file, *to, to->Get(file, 4, 4), pointerTag);
    if (directory == 0 || pointer == 0) return false;
    const size_t size = file.size();
    const size_t at = AppendDirectory(exif, *from, directory, file, *to);
    if (at == 0 || at > UINT32_MAX) {
        file.resize(size);
        return false;
    }
    to->Put(file, pointer, at, 4);
    return true;
}

}  // namespace varnel

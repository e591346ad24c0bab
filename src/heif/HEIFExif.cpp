/*
 * Cuts the TIFF block out of an Exif item and rewrites its orientation entries in place. Both
 * steps check offsets from the file against the data's length before reading through them.
 */
#include "heif/HEIFExif.h"

namespace varnel {

namespace {

constexpr uint16_t kOrientationTag = 0x0112;
constexpr uint16_t kShortType = 3;
constexpr size_t kEntryBytes = 12;

struct TTiffReader {
    std::span<const uint8_t> Bytes;
    bool BigEndian = false;

    // Subtracts instead of adding, so a huge offset from the file cannot wrap round and pass. U16
    // and U32 check nothing themselves; callers ask Has first.
    bool Has(size_t at, size_t count) const { return at <= Bytes.size() && count <= Bytes.size() - at; }
    uint16_t U16(size_t at) const {
        return BigEndian ? static_cast<uint16_t>(Bytes[at] << 8 | Bytes[at + 1])
                         : static_cast<uint16_t>(Bytes[at + 1] << 8 | Bytes[at]);
    }
    uint32_t U32(size_t at) const {
        return BigEndian ? (uint32_t{U16(at)} << 16 | U16(at + 2)) : (uint32_t{U16(at + 2)} << 16 | U16(at));
    }
};

}  // namespace

std::vector<uint8_t> ExifOfHeifItem(std::span<const uint8_t> item) {
    if (item.size() < 4) return {};
    const uint32_t offset = uint32_t{item[0]} << 24 | uint32_t{item[1]} << 16 | uint32_t{item[2]} << 8 | item[3];
    // The offset counts from behind its own four bytes: an offset of 6 makes the block start at
    // byte 10. At least one byte must remain.
    if (offset >= item.size() - 4) return {};
    return {item.begin() + 4 + offset, item.end()};
}

bool ResetExifOrientation(std::vector<uint8_t>& exif) {
    TTiffReader tiff{exif};
    if (!tiff.Has(0, 8)) return false;
    if (exif[0] == 'M' && exif[1] == 'M') tiff.BigEndian = true;
    else if (exif[0] != 'I' || exif[1] != 'I') return false;
    if (tiff.U16(2) != 42) return false;
    const size_t directory = tiff.U32(4);
    if (!tiff.Has(directory, 2)) return false;
    const size_t entries = tiff.U16(directory);
    bool changed = false;
    for (size_t i = 0; i < entries; ++i) {
        const size_t entry = directory + 2 + i * kEntryBytes;
        // A directory cut short ends the walk, but entries already changed stay changed and are
        // reported.
        if (!tiff.Has(entry, kEntryBytes)) break;
        if (tiff.U16(entry) != kOrientationTag || tiff.U16(entry + 2) != kShortType || tiff.U32(entry + 4) != 1)
            continue;
        // A single SHORT sits in the first two bytes of the value field.
        const size_t value = entry + 8;
        if (tiff.U16(value) == 1) continue;
        // The value 1 is stored as 00 01 in big-endian files and 01 00 in little-endian ones.
        exif[value] = tiff.BigEndian ? 0 : 1;
        exif[value + 1] = tiff.BigEndian ? 1 : 0;
        changed = true;
    }
    return changed;
}

}  // namespace varnel

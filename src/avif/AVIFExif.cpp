/*
 * Works on an EXIF block as a TIFF structure: one function cuts the block out of its payload, the
 * other walks the first directory and rewrites orientation values in place. The block's length
 * does not change.
 */
#include "avif/AVIFExif.h"

#include <algorithm>
#include <array>

namespace varnel {

namespace {

constexpr uint16_t kOrientationTag = 0x0112;
constexpr uint16_t kShortType = 3;
constexpr size_t kEntryBytes = 12;
constexpr std::array<uint8_t, 6> kExifPrefix = {'E', 'x', 'i', 'f', 0, 0};

struct TTiffReader {
    std::span<const uint8_t> Bytes;
    bool BigEndian = false;

    // Written as a subtraction after the first test, so that a huge offset from the file cannot
    // overflow the sum. U16 and U32 do not check; callers ask here first.
    bool Has(size_t at, size_t count) const { return at <= Bytes.size() && count <= Bytes.size() - at; }
    uint16_t U16(size_t at) const {
        return BigEndian ? static_cast<uint16_t>(Bytes[at] << 8 | Bytes[at + 1])
                         : static_cast<uint16_t>(Bytes[at + 1] << 8 | Bytes[at]);
    }
    uint32_t U32(size_t at) const {
        return BigEndian ? (uint32_t{U16(at)} << 16 | U16(at + 2)) : (uint32_t{U16(at + 2)} << 16 | U16(at));
    }
};

bool StartsWithByteOrder(std::span<const uint8_t> bytes) {
    return bytes.size() >= 4 && ((bytes[0] == 'I' && bytes[1] == 'I' && bytes[2] == 42 && bytes[3] == 0) ||
                                 (bytes[0] == 'M' && bytes[1] == 'M' && bytes[2] == 0 && bytes[3] == 42));
}

}  // namespace

std::vector<uint8_t> ExifFromPayload(std::span<const uint8_t> payload) {
    if (payload.size() >= kExifPrefix.size() && std::equal(kExifPrefix.begin(), kExifPrefix.end(), payload.begin()))
        payload = payload.subspan(kExifPrefix.size());
    // Checked after the prefix is cut, so a payload with or without it must then start with II or
    // MM and 42.
    if (!StartsWithByteOrder(payload)) return {};
    return {payload.begin(), payload.end()};
}

bool ResetExifOrientation(std::vector<uint8_t>& exif) {
    TTiffReader tiff{exif};
    if (!StartsWithByteOrder(exif) || !tiff.Has(0, 8)) return false;
    tiff.BigEndian = exif[0] == 'M';
    const size_t directory = tiff.U32(4);
    if (!tiff.Has(directory, 2)) return false;
    const size_t entries = tiff.U16(directory);
    bool changed = false;
    for (size_t i = 0; i < entries; ++i) {
        // A two-byte count precedes the entries: for a directory at 8, entry 0 is at 10 and entry
        // 1 at 22.
        const size_t entry = directory + 2 + i * kEntryBytes;
        // A count larger than the block ends the walk here; entries already changed stay changed.
        if (!tiff.Has(entry, kEntryBytes)) break;
        if (tiff.U16(entry) != kOrientationTag || tiff.U16(entry + 2) != kShortType || tiff.U32(entry + 4) != 1)
            continue;
        // A single SHORT sits in the first two bytes of the value field.
        const size_t value = entry + 8;
        if (tiff.U16(value) == 1) continue;
        // Stores 1 in the block's own byte order: a big-endian 00 06 becomes 00 01, a
        // little-endian 06 00 becomes 01 00.
        exif[value] = tiff.BigEndian ? 0 : 1;
        exif[value + 1] = tiff.BigEndian ? 1 : 0;
        changed = true;
    }
    return changed;
}

}  // namespace varnel

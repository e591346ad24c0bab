/*
 * Copies TIFF directories from one block of bytes to another, turning each number to the byte
 * order of its new place. AppendDirectory does the copying for both directions: ExifBlockOfFile
 * builds a new block around the copies, and AppendExifDirectory adds a copy to an existing file
 * and redirects its pointer. Offsets count from the start of their block, and 0 stands for none,
 * which works because the header lies there. Whether a directory is usable is found out by copying
 * it to a scratch vector.
 */
#include "tiff/TIFFExif.h"

#include <algorithm>
#include <optional>

#include "image/TiffLayout.h"

namespace varnel {

namespace {

// The value of this entry is an offset to a further directory in the source, which would point at
// unrelated bytes in the copy, so the entry is dropped.
constexpr uint16_t kInteroperabilityTag = 0xA005;
constexpr uint16_t kAsciiType = 2;
constexpr uint16_t kLongType = 4;
constexpr size_t kMaxEntries = 4096;

// Bytes of the numbers a value is made of (a rational is two longs).
size_t NumberSize(uint16_t type) { return type == 5 || type == 10 ? 4 : TiffTypeSize(type); }

// The position of that entry's value field in the directory at offset; 0 when there is none.
size_t EntryValueAt(std::span<const uint8_t> bytes, const TTiffByteOrder& order, uint64_t offset, uint16_t tag) {
    const uint64_t count = order.Get(bytes, offset, 2);
    // An entry takes 12 bytes: tag 2, type 2, count 4, value 4. In a directory at 8, the second
    // entry's value is thus at 8 + 2 + 12 + 8 = 30. The bound ends the search where the data ends,
    // whatever the count claims.
    for (uint64_t i = 0; i < count && offset + 2 + i * 12 + 12 <= bytes.size(); ++i)
        if (order.Get(bytes, offset + 2 + i * 12, 2) == tag) return static_cast<size_t>(offset + 2 + i * 12 + 8);
    return 0;
}

// The value of that entry (a long or an offset); 0 when there is none.
uint64_t EntryValue(std::span<const uint8_t> bytes, const TTiffByteOrder& order, uint64_t offset, uint16_t tag) {
    const size_t at = EntryValueAt(bytes, order, offset, tag);
    return at == 0 ? 0 : order.Get(bytes, at, 4);
}

// Copies the directory at offset of source to the end of target (word-aligned), its values in
// target's byte order; where the copy starts, or 0 when no entry could be copied.
size_t AppendDirectory(std::span<const uint8_t> source, const TTiffByteOrder& from, uint64_t offset, std::vector<uint8_t>& target,
                       const TTiffByteOrder& to) {
    const uint64_t count = from.Get(source, offset, 2);
    // The whole table must lie in source, with the 4-byte link to the next directory: three
    // entries need 2 + 36 + 4 = 42 bytes.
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
        const uint64_t bytes = from.Get(source, at + 4, 4) * TiffTypeSize(type);
        // A type of size 0 must not get through: its number size would be the step of the copying
        // loop below, which would never end.
        if (TiffTypeSize(type) == 0 || tag == kInteroperabilityTag || bytes > source.size()) continue;
        // Up to 4 bytes sit in the entry itself; a longer value, such as a rational's 8, lies at
        // the offset the field holds and must end within source.
        if (bytes > 4 && from.Get(source, at + 8, 4) + bytes > source.size()) continue;
        entries.push_back({at, type, bytes});
    }
    // Up to here target is untouched, so a result of 0 means that nothing was appended.
    if (entries.empty()) return 0;

    if (target.size() % 2 != 0) target.push_back(0);
    const size_t start = target.size();
    // The table takes its full room before any value is appended behind it. The zeros left in the
    // last 4 bytes say that no directory follows. Growing target may move its storage, so source
    // must not be a view of it.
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
            // The old offset means nothing in target, so the entry gets the place where its value
            // is about to be copied.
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

std::vector<uint8_t> ExifBlockOfFile(std::span<const uint8_t> file, const TExifSources& sources) {
    const std::optional<TTiffByteOrder> order = TTiffByteOrder::Of(file);
    if (!order) return {};
    const auto copies = [&](uint64_t directory) {
        // The 8 bytes stand in for a header, so that a successful copy starts at 8 and differs
        // from the 0 of a failure.
        std::vector<uint8_t> scratch(8, 0);
        return directory != 0 && AppendDirectory(file, *order, directory, scratch, *order) != 0;
    };
    const bool exif = copies(sources.ExifDirectory);
    const bool gps = copies(sources.GpsDirectory);
    if (!exif && !gps) return {};

    // Header and a first directory of the texts and the links, the linked directories after it.
    const size_t count = sources.Texts.size() + (exif ? 1 : 0) + (gps ? 1 : 0);
    // Two texts and the EXIF link make 8 + 2 + 36 + 4 = 50 bytes, so the first value too long for
    // its entry goes to 50.
    std::vector<uint8_t> block(8 + 2 + 12 * count + 4, 0);
    // The byte-order mark is one letter twice, so the file's first byte gives both.
    block[0] = block[1] = file[0];
    order->Put(block, 2, 42, 2);
    order->Put(block, 4, 8, 4);
    order->Put(block, 8, count, 2);
    size_t entryAt = 10;
    // Writes an entry's tag, type and count; where its value goes.
    const auto entry = [&](uint16_t tag, uint16_t type, size_t values) {
        order->Put(block, entryAt, tag, 2);
        order->Put(block, entryAt + 2, type, 2);
        order->Put(block, entryAt + 4, values, 4);
        entryAt += 12;
        // The position has already moved on by 12, so 4 back is the value field of the entry just
        // written: 10 becomes 22, and the value goes to 18.
        return entryAt - 4;
    };
    for (const auto& [tag, text] : sources.Texts) {
        size_t valueAt = entry(tag, kAsciiType, text.size() + 1);
        // The count includes the closing zero, which the zero-filled block supplies: three
        // characters still fit in the entry, four need 5 bytes and go to the end.
        if (text.size() + 1 > 4) {
            if (block.size() % 2 != 0) block.push_back(0);
            order->Put(block, valueAt, block.size(), 4);
            valueAt = block.size();
            block.resize(valueAt + text.size() + 1, 0);
        }
        std::copy(text.begin(), text.end(), block.begin() + static_cast<std::ptrdiff_t>(valueAt));
    }
    // A directory's tags must ascend: both links are above the highest tag in kExifTextTags, and
    // EXIF comes before GPS. Their values wait until the directories have been appended, since
    // only then are the offsets known.
    const size_t exifLink = exif ? entry(kExifDirectoryTag, kLongType, 1) : 0;
    const size_t gpsLink = gps ? entry(kGpsDirectoryTag, kLongType, 1) : 0;
    // The trial copy of the same bytes succeeded, so this one does not return 0.
    if (exif) order->Put(block, exifLink, AppendDirectory(file, *order, sources.ExifDirectory, block, *order), 4);
    if (gps) order->Put(block, gpsLink, AppendDirectory(file, *order, sources.GpsDirectory, block, *order), 4);
    return block;
}

bool HoldsExifDirectory(std::span<const uint8_t> exif, uint16_t pointerTag) {
    const std::optional<TTiffByteOrder> order = TTiffByteOrder::Of(exif);
    if (!order) return false;
    const uint64_t directory = EntryValue(exif, *order, order->Get(exif, 4, 4), pointerTag);
    std::vector<uint8_t> copy(8, 0);
    return directory != 0 && AppendDirectory(exif, *order, directory, copy, *order) != 0;
}

bool AppendExifDirectory(std::span<const uint8_t> exif, std::vector<uint8_t>& file, uint16_t pointerTag) {
    const std::optional<TTiffByteOrder> from = TTiffByteOrder::Of(exif);
    const std::optional<TTiffByteOrder> to = TTiffByteOrder::Of(file);
    if (!from || !to) return false;
    const uint64_t directory = EntryValue(exif, *from, from->Get(exif, 4, 4), pointerTag);
    // The file must already have the pointer entry, whose value alone is replaced; no entry is
    // added. Its position stays valid below, because the copy only goes to the end.
    const size_t pointer = EntryValueAt(file, *to, to->Get(file, 4, 4), pointerTag);
    if (directory == 0 || pointer == 0) return false;
    const size_t size = file.size();
    const size_t at = AppendDirectory(exif, *from, directory, file, *to);
    // The pointer field holds 32 bits, so a copy that starts beyond them cannot be linked and is
    // cut off again.
    if (at == 0 || at > UINT32_MAX) {
        file.resize(size);
        return false;
    }
    to->Put(file, pointer, at, 4);
    return true;
}

}  // namespace varnel

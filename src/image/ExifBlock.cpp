/*
 * Looks up single entries in an EXIF block and rewrites or clears them where they lie. Each public
 * function first builds a TExifView over the block and gives up, or returns its default, when no
 * byte order can be made out. It then walks a directory's entries for a tag and, where needed,
 * follows a link to a further directory. The functions that change the block write to the same
 * bytes the view reads, so whatever is needed from an entry has to be read before it is
 * overwritten. DropExifThumbnail alone changes the block's length, as its last step.
 */
#include "image/ExifBlock.h"

#include <algorithm>
#include <optional>

#include "image/TiffLayout.h"

namespace varnel {

namespace {

constexpr uint16_t kOrientationTag = 0x0112;
constexpr uint16_t kExifDirectoryTag = 0x8769;
constexpr uint16_t kGpsDirectoryTag = 0x8825;
constexpr uint16_t kInteroperabilityTag = 0xA005;
constexpr uint16_t kPixelXDimensionTag = 0xA002;
constexpr uint16_t kPixelYDimensionTag = 0xA003;
constexpr uint16_t kStripOffsetsTag = 0x0111;
constexpr uint16_t kStripByteCountsTag = 0x0117;
constexpr uint16_t kThumbnailOffsetTag = 0x0201;
constexpr uint16_t kThumbnailLengthTag = 0x0202;
constexpr uint16_t kShortType = 3;
constexpr uint16_t kLongType = 4;
constexpr uint64_t kEntrySize = 12;

// One directory entry: where it lies, and where its values lie (inside the entry when they
// take four bytes or fewer).
struct TEntry {
    uint64_t At = 0;
    uint16_t Tag = 0;
    uint16_t Type = 0;
    uint64_t Count = 0;
    // Taken from the entry unchecked when it is an offset, so callers test it with Holds before
    // they touch the bytes.
    uint64_t ValuesAt = 0;
    uint64_t ValueBytes = 0;
};

// The block with its byte order; every access is bounds-checked, reads past the end give 0.
class TExifView {
public:
    static std::optional<TExifView> Of(std::span<const uint8_t> bytes) {
        const std::optional<TTiffByteOrder> order = TTiffByteOrder::Of(bytes);
        if (!order) return std::nullopt;
        return TExifView(bytes, *order);
    }

    // Compares count with what is left after at instead of adding the two, so a huge sum cannot
    // wrap round and pass.
    bool Holds(uint64_t at, uint64_t count) const { return at <= bytes_.size() && count <= bytes_.size() - at; }
    uint64_t Get(uint64_t at, int size) const { return order_.Get(bytes_, at, size); }
    void Put(std::vector<uint8_t>& out, uint64_t at, uint64_t value, int size) const { order_.Put(out, at, value, size); }

    uint64_t FirstDirectory() const { return Get(4, 4); }
    // Whether a directory of entries and its next-directory link lie inside the block.
    bool DirectoryFits(uint64_t offset) const {
        // The header fills the first eight bytes, so a smaller offset, the 0 of an absent link
        // included, is no directory. One at 8 with 2 entries needs 2 + 2 × 12 + 4 = 30 bytes, so a
        // block of at least 38.
        if (offset < 8 || !Holds(offset, 2)) return false;
        return Holds(offset + 2, Get(offset, 2) * kEntrySize + 4);
    }
    // A directory that does not fit counts as empty, which is why the loops over entries need no
    // check of their own.
    uint64_t EntryCount(uint64_t offset) const { return DirectoryFits(offset) ? Get(offset, 2) : 0; }
    uint64_t NextLinkAt(uint64_t offset) const { return offset + 2 + EntryCount(offset) * kEntrySize; }

    TEntry EntryAt(uint64_t at) const {
        TEntry entry;
        entry.At = at;
        entry.Tag = static_cast<uint16_t>(Get(at, 2));
        entry.Type = static_cast<uint16_t>(Get(at + 2, 2));
        entry.Count = Get(at + 4, 4);
        entry.ValueBytes = entry.Count * TiffTypeSize(entry.Type);  // 32-bit count × 8 at most: no overflow
        // Two shorts take 4 bytes and lie at at + 8 itself; two longs take 8, so the field there
        // holds their offset instead.
        entry.ValuesAt = entry.ValueBytes <= 4 ? at + 8 : Get(at + 8, 4);
        return entry;
    }
    // Scans from the start without relying on the entries being sorted; of two entries with the
    // same tag the first is returned.
    std::optional<TEntry> Find(uint64_t directory, uint16_t tag) const {
        const uint64_t count = EntryCount(directory);
        for (uint64_t i = 0; i < count; ++i) {
            const TEntry entry = EntryAt(directory + 2 + i * kEntrySize);
            if (entry.Tag == tag) return entry;
        }
        return std::nullopt;
    }
    // The directory a link entry of that directory points to; 0 when there is none that fits.
    uint64_t Linked(uint64_t directory, uint16_t tag) const {
        const std::optional<TEntry> entry = Find(directory, tag);
        if (!entry || entry->Count != 1 || (entry->Type != kLongType && entry->Type != 13)) return 0;
        const uint64_t offset = Get(entry->At + 8, 4);
        // 0 can stand for none because DirectoryFits refuses it. A link back to the same directory
        // is refused as well, so clearing the linked one cannot wipe the one it was reached from.
        return offset != directory && DirectoryFits(offset) ? offset : 0;
    }
    // A single whole number of a short or long entry.
    std::optional<uint64_t> Number(const TEntry& entry) const {
        if (entry.Count != 1) return std::nullopt;
        // A short fills the first half of the four-byte field, so its width matters: in a
        // big-endian block the bytes 00 06 00 00 give 6 here, where a 4-byte read would give
        // 393216.
        if (entry.Type == kShortType) return Get(entry.At + 8, 2);
        if (entry.Type == kLongType) return Get(entry.At + 8, 4);
        return std::nullopt;
    }
    // The end of the directory and of every value it keeps outside its entries.
    uint64_t DirectoryEnd(uint64_t directory) const {
        // A directory at 8 with one entry ends at 26, or at 120 when that entry keeps 20 bytes at
        // 100. Values that do not fit in the block are passed over, so they cannot push the end
        // beyond it.
        uint64_t end = NextLinkAt(directory) + 4;
        const uint64_t count = EntryCount(directory);
        for (uint64_t i = 0; i < count; ++i) {
            const TEntry entry = EntryAt(directory + 2 + i * kEntrySize);
            if (entry.ValueBytes > 4 && Holds(entry.ValuesAt, entry.ValueBytes))
                end = std::max(end, entry.ValuesAt + entry.ValueBytes);
        }
        return end;
    }

private:
    TExifView(std::span<const uint8_t> bytes, TTiffByteOrder order) : bytes_(bytes), order_(order) {}
    std::span<const uint8_t> bytes_;
    TTiffByteOrder order_;
};

void Clear(std::vector<uint8_t>& bytes, uint64_t at, uint64_t count) {
    // Returning here keeps the subtraction below from wrapping; a count that runs too far is cut
    // to the block's end.
    if (at >= bytes.size()) return;
    count = std::min<uint64_t>(count, bytes.size() - at);
    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), count, uint8_t{0});
}

// Clears the directory's entries and the values they keep outside themselves.
void ClearDirectory(const TExifView& view, std::vector<uint8_t>& bytes, uint64_t directory) {
    const uint64_t count = view.EntryCount(directory);
    for (uint64_t i = 0; i < count; ++i) {
        const TEntry entry = view.EntryAt(directory + 2 + i * kEntrySize);
        if (entry.ValueBytes > 4 && view.Holds(entry.ValuesAt, entry.ValueBytes))
            Clear(bytes, entry.ValuesAt, entry.ValueBytes);
    }
    // Has to come last, because the loop above reads from these same bytes where each value lies.
    Clear(bytes, directory, 2 + count * kEntrySize + 4);
}

// Sets a single short or long entry, widening a short to a long when the value needs it.
void SetNumber(const TExifView& view, std::vector<uint8_t>& bytes, const TEntry& entry, uint64_t value) {
    if (entry.Count != 1 || (entry.Type != kShortType && entry.Type != kLongType)) return;
    // 70000 turns a short entry into a long, while 4000 leaves it a short; a long stays a long.
    // Both forms fit the entry's own field, so nothing else in the block moves.
    const bool asShort = entry.Type == kShortType && value <= 0xFFFF;
    view.Put(bytes, entry.At + 2, asShort ? kShortType : kLongType, 2);
    // Blanks the whole field first, so that a short leaves no old bytes in the half it does not
    // fill.
    view.Put(bytes, entry.At + 8, 0, 4);
    view.Put(bytes, entry.At + 8, value, asShort ? 2 : 4);
}

}  // namespace

int ExifOrientation(std::span<const uint8_t> exif) {
    const std::optional<TExifView> view = TExifView::Of(exif);
    if (!view) return 1;
    const std::optional<TEntry> entry = view->Find(view->FirstDirectory(), kOrientationTag);
    if (!entry || entry->Type != kShortType || entry->Count < 1) return 1;
    const uint64_t value = view->Get(entry->At + 8, 2);
    return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
}

std::string ExifText(std::span<const uint8_t> exif, uint16_t tag) {
    constexpr uint16_t kAsciiType = 2;
    const std::optional<TExifView> view = TExifView::Of(exif);
    if (!view) return {};
    const std::optional<TEntry> entry = view->Find(view->FirstDirectory(), tag);
    if (!entry || entry->Type != kAsciiType || !view->Holds(entry->ValuesAt, entry->ValueBytes)) return {};
    std::string text(exif.begin() + static_cast<std::ptrdiff_t>(entry->ValuesAt),
                     exif.begin() + static_cast<std::ptrdiff_t>(entry->ValuesAt + entry->ValueBytes));
    // Without a NUL find gives npos, the larger of the two, and the text keeps its full length.
    text.resize(std::min(text.size(), text.find('\0')));
    return text;
}

void SetExifOrientation(std::vector<uint8_t>& exif, int orientation) {
    const std::optional<TExifView> view = TExifView::Of(exif);
    if (!view || orientation < 1 || orientation > 8) return;
    const std::optional<TEntry> entry = view->Find(view->FirstDirectory(), kOrientationTag);
    if (entry && entry->Type == kShortType && entry->Count >= 1)
        view->Put(exif, entry->At + 8, static_cast<uint64_t>(orientation), 2);
}

void SetExifPixelSize(std::vector<uint8_t>& exif, uint32_t width, uint32_t height) {
    const std::optional<TExifView> view = TExifView::Of(exif);
    if (!view) return;
    const uint64_t directory = view->Linked(view->FirstDirectory(), kExifDirectoryTag);
    if (directory == 0) return;
    // The two entries are handled apart, so a missing width does not keep the height from being
    // set.
    if (const std::optional<TEntry> entry = view->Find(directory, kPixelXDimensionTag))
        SetNumber(*view, exif, *entry, width);
    if (const std::optional<TEntry> entry = view->Find(directory, kPixelYDimensionTag))
        SetNumber(*view, exif, *entry, height);
}

void DropExifThumbnail(std::vector<uint8_t>& exif) {
    const std::optional<TExifView> view = TExifView::Of(exif);
    if (!view) return;
    const uint64_t first = view->FirstDirectory();
    if (!view->DirectoryFits(first)) return;
    const uint64_t linkAt = view->NextLinkAt(first);
    // Read before the link is zeroed, since the view would see the 0 afterwards.
    const uint64_t thumbnail = view->Get(linkAt, 4);
    view->Put(exif, linkAt, 0, 4);
    // The link is already gone at this point, even if the directory it named does not fit. A link
    // back to the first directory stops here, or the first directory's entries would be cleared as
    // the thumbnail's.
    if (thumbnail == first || !view->DirectoryFits(thumbnail)) return;

    // Where the thumbnail's picture lies: a JPEG stream, or one strip of samples.
    uint64_t pictureAt = 0;
    uint64_t pictureBytes = 0;
    // Sets both values or neither: each entry must hold a single number, and the range they give
    // must lie inside the block.
    const auto locate = [&](uint16_t offsetTag, uint16_t lengthTag) {
        const std::optional<TEntry> offset = view->Find(thumbnail, offsetTag);
        const std::optional<TEntry> length = view->Find(thumbnail, lengthTag);
        if (!offset || !length) return;
        const std::optional<uint64_t> at = view->Number(*offset);
        const std::optional<uint64_t> bytes = view->Number(*length);
        if (at && bytes && view->Holds(*at, *bytes)) {
            pictureAt = *at;
            pictureBytes = *bytes;
        }
    };
    locate(kThumbnailOffsetTag, kThumbnailLengthTag);
    if (pictureBytes == 0) locate(kStripOffsetsTag, kStripByteCountsTag);

    // The thumbnail may be cut off only when nothing that stays lies after it.
    uint64_t keptEnd = view->DirectoryEnd(first);
    for (const uint16_t tag : {kExifDirectoryTag, kGpsDirectoryTag}) {
        const uint64_t directory = view->Linked(first, tag);
        if (directory == 0) continue;
        keptEnd = std::max(keptEnd, view->DirectoryEnd(directory));
        if (tag == kExifDirectoryTag)
            if (const uint64_t interop = view->Linked(directory, kInteroperabilityTag))
                keptEnd = std::max(keptEnd, view->DirectoryEnd(interop));
    }
    // The picture may lie before its directory, so the lower offset counts. With no picture found
    // pictureAt is still 0, which would make dropStart 0 and prevent the cut.
    const uint64_t dropStart = pictureBytes > 0 ? std::min(thumbnail, pictureAt) : thumbnail;
    ClearDirectory(*view, exif, thumbnail);
    Clear(exif, pictureAt, pictureBytes);
    // If what stays ends at 400, the directory is at 400 and the picture at 520, the block shrinks
    // to 400 bytes. If what stays ends at 600, the length is kept and the cleared bytes remain as
    // zeros. The view still spans the old length after the cut, so it must not be used from here
    // on.
    if (dropStart >= keptEnd) exif.resize(static_cast<size_t>(dropStart));
}

// Asks only for the entry, the same test by which DropExifLocation decides to act; the directory
// it links to need not fit.
bool HasExifLocation(std::span<const uint8_t> exif) {
    const std::optional<TExifView> view = TExifView::Of(exif);
    return view && view->Find(view->FirstDirectory(), kGpsDirectoryTag).has_value();
}

void DropExifLocation(std::vector<uint8_t>& exif) {
    const std::optional<TExifView> view = TExifView::Of(exif);
    if (!view) return;
    const uint64_t first = view->FirstDirectory();
    const std::optional<TEntry> entry = view->Find(first, kGpsDirectoryTag);
    if (!entry) return;
    // Resolved while the entry is still in place, because Linked could not find it after the move.
    const uint64_t gps = view->Linked(first, kGpsDirectoryTag);
    // The entries after it move up by one; the freed entry's bytes at the end are cleared.
    const uint64_t count = view->EntryCount(first);
    // Takes in the next-directory link, whose place depends on the entry count. With first at 8
    // and 3 entries, end is 50: dropping the entry at 22 moves bytes 34 to 49 down to 22, the link
    // goes from 46 to 34, and bytes 38 to 49 are cleared.
    const uint64_t end = first + 2 + count * kEntrySize + 4;
    const auto from = exif.begin() + static_cast<std::ptrdiff_t>(entry->At + kEntrySize);
    std::copy(from, exif.begin() + static_cast<std::ptrdiff_t>(end),
              exif.begin() + static_cast<std::ptrdiff_t>(entry->At));
    Clear(exif, end - kEntrySize, kEntrySize);
    // Cannot wrap below 0, as an entry was found and count is therefore at least 1.
    view->Put(exif, first, count - 1, 2);
    if (gps != 0) ClearDirectory(*view, exif, gps);
}

}  // namespace varnel

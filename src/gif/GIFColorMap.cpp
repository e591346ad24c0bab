/*
 * Keeps a GIF colour table of up to 256 entries, converts it from and to palettes, DIB colours and
 * streams, and can reorder it by use. The base class holds the entries and the algorithms; the
 * global and local tables supply the hooks that reach the pixels and the owner. SortByUsage drives
 * these hooks in order: CountUsage gathers the counts, RemapPixels rewrites the pixels, and
 * TableChanged discards the owner's palette once the entries are in place. Only the first count_
 * entries are in use; the storage behind them may be larger.
 */
#include "gif/GIFColorMap.h"

#include <algorithm>
#include <cstring>

#include "gif/GIFException.h"
#include "gif/GIFHeader.h"
#include "gif/GIFImage.h"
#include "gif/GIFStreamIO.h"
#include "gif/GIFSubImage.h"

namespace varnel {

namespace {

// A TColor holds red in its lowest byte, so 0x0000FF becomes {255, 0, 0}.
TGIFColor SplitColor(TColor color) { return {GetRValue(color), GetGValue(color), GetBValue(color)}; }

// The ordering pass of the usage sort: largest count first. The partitioning is kept exactly
// as it is because it decides the order of entries with equal counts, and with it the bytes
// of every file written after an optimisation.
void SortPairs(TUsageRecord& pairs, int lo, int hi) {
    // Sorts lo..hi, both included: it recurses into the left part and loops on the right one.
    // Counts 1, 5, 3 become 5, 1, 3 after the first partition and 5, 3, 1 after the second.
    int i = 0;
    do {
        i = lo;
        int j = hi;
        // A copy, because the swaps below can move the pivot's record.
        const uint64_t pivot = pairs[static_cast<size_t>((lo + hi) / 2)].UseCount;
        do {
            while (pairs[static_cast<size_t>(i)].UseCount > pivot) ++i;
            while (pairs[static_cast<size_t>(j)].UseCount < pivot) --j;
            // Records equal to the pivot are swapped too, so two entries with the same count
            // change places.
            if (i <= j) {
                std::swap(pairs[static_cast<size_t>(i)], pairs[static_cast<size_t>(j)]);
                ++i;
                --j;
            }
        } while (i <= j);
        if (lo < j) SortPairs(pairs, lo, j);
        lo = i;
    } while (i < hi);
}

}  // namespace

// The smallest number of bits that can index count entries, but at least 1 for a table that is not
// empty: 1 and 2 give 1, 3 gives 2, 256 gives 8.
int BitsForColors(int count) {
    if (count <= 0) return 0;
    int bits = 1;
    while ((1 << bits) < count) ++bits;
    return bits;
}

// Defaults for a table without an owner: there are no pixels to count or remap and nobody to
// notify.
void TGIFColorMap::ReportWarning(int, const std::string&) {}
void TGIFColorMap::CountUsage(TUsageRecord&) {}
void TGIFColorMap::RemapPixels(const TRemapTable&) {}
bool TGIFColorMap::OptimizeTable() { return false; }
void TGIFColorMap::TableChanged() {}

void TGIFColorMap::ClearTable() {
    entries_.clear();
    entries_.shrink_to_fit();
    count_ = 0;
    sorted_ = false;
}

void TGIFColorMap::EnsureCapacity(int count) {
    if (count < Allocated()) return;
    // Grows to 16 entries first, then in blocks of 32: 17 gives 48 / 32 * 32 = 32, and 33 gives
    // 64. Requests above 256 are cut to 256, so callers check the limit themselves.
    int allocated = count <= 16 ? 16 : (count + 31) / 32 * 32;
    allocated = std::min(allocated, kMaxGIFColors);
    entries_.resize(static_cast<size_t>(allocated));
}

int TGIFColorMap::AppendColor(TColor color) {
    if (count_ >= kMaxGIFColors) throw GIFException(sColorTableOverflow);
    if (count_ >= Allocated()) EnsureCapacity(count_ + 1);
    entries_[static_cast<size_t>(count_)] = SplitColor(color);
    ++count_;
    sorted_ = false;
    TableChanged();
    return count_ - 1;
}

int TGIFColorMap::AppendUniqueColor(TColor color) {
    const int index = FindColor(color);
    return index >= 0 ? index : AppendColor(color);
}

void TGIFColorMap::RemoveColor(int index) {
    if (index < 0 || index >= count_) throw GIFException(sBadColorIndex);
    // Later entries move down by one, so their indices change. Pixels are not remapped here.
    std::copy(entries_.begin() + index + 1, entries_.begin() + count_, entries_.begin() + index);
    --count_;
    sorted_ = false;
    TableChanged();
}

void TGIFColorMap::KeepFirstEntries(int count) {
    // A count that is negative or would not shorten the table changes nothing. Cutting the end
    // keeps the order, so sorted_ stays as it is.
    if (count < 0 || count >= count_) return;
    count_ = count;
    TableChanged();
}

int TGIFColorMap::FindColor(TColor color) const {
    const TGIFColor wanted = SplitColor(color);
    // A table sorted by use has its most used colours in front, so the search starts there;
    // otherwise it starts at the newest entries. With duplicate colours the result is therefore
    // the lowest index in a sorted table and the highest in an unsorted one.
    if (sorted_) {
        for (int i = 0; i < count_; ++i)
            if (entries_[static_cast<size_t>(i)] == wanted) return i;
    } else {
        for (int i = count_ - 1; i >= 0; --i)
            if (entries_[static_cast<size_t>(i)] == wanted) return i;
    }
    return -1;
}

TColor TGIFColorMap::ColorAt(int index) {
    // A bad index gives a warning and the colour of entry 0; only an empty table, which has no
    // entry to fall back on, throws.
    if (index < 0 || index >= count_) {
        ReportWarning(kGIFWarningSeverity, sBadColorIndex);
        if (count_ == 0) throw GIFException(sColorTableEmpty);
        index = 0;
    }
    const TGIFColor& c = entries_[static_cast<size_t>(index)];
    return RGB(c.Red, c.Green, c.Blue);
}

void TGIFColorMap::LoadFromPalette(HPALETTE palette) {
    ClearTable();
    TPaletteEntry entries[kMaxGIFColors];
    const int count = GetPaletteEntries(palette, 0, kMaxGIFColors, entries);
    if (count <= 0) return;
    EnsureCapacity(count);
    for (int i = 0; i < count; ++i)
        entries_[static_cast<size_t>(i)] = {entries[i].peRed, entries[i].peGreen, entries[i].peBlue};
    count_ = count;
    TableChanged();
}

void TGIFColorMap::LoadFromRGBQuads(std::span<const TRGBQuad> quads) {
    ClearTable();
    // Quads beyond the first 256 are ignored.
    const int count = static_cast<int>(std::min<size_t>(quads.size(), kMaxGIFColors));
    if (count == 0) return;
    EnsureCapacity(count);
    for (int i = 0; i < count; ++i) {
        const TRGBQuad& q = quads[static_cast<size_t>(i)];
        entries_[static_cast<size_t>(i)] = {q.rgbRed, q.rgbGreen, q.rgbBlue};
    }
    count_ = count;
    TableChanged();
}

void TGIFColorMap::LoadFromDIBSection(const TPixelStorage& storage) {
    ClearTable();
    const std::vector<TRGBQuad>& table = storage.ColorTable();
    LoadFromRGBQuads(std::span<const TRGBQuad>(table.data(), std::min<size_t>(table.size(), kMaxGIFColors)));
    // Covers an empty colour table too, for which LoadFromRGBQuads returns before it notifies.
    TableChanged();
}

HPALETTE TGIFColorMap::MakePalette() const {
    if (count_ == 0) return nullptr;
    std::vector<TPaletteEntry> entries(static_cast<size_t>(count_));
    for (int i = 0; i < count_; ++i) {
        const TGIFColor& c = entries_[static_cast<size_t>(i)];
        entries[static_cast<size_t>(i)] = {c.Red, c.Green, c.Blue, 4};  // no-collapse
    }
    return CreatePalette(entries);
}

void TGIFColorMap::SaveToStream(TStream& stream) const {
    if (count_ == 0) return;
    // GIF states a table's size as a power of two from 2 to 256, so even a single colour is
    // written as two entries.
    SaveToStreamPadded(stream, 1 << std::max(1, IndexBits()));
}

void TGIFColorMap::SaveToStreamPadded(TStream& stream, int entries) const {
    if (count_ == 0) return;
    // A smaller request is raised to count_, so no colour is lost. Five colours padded to 8
    // entries give 24 bytes, the last 9 of them zero.
    entries = std::max(entries, count_);
    std::vector<uint8_t> bytes(static_cast<size_t>(entries) * 3, 0);
    // The raw copy needs TGIFColor to be exactly three bytes in the order red, green, blue;
    // LoadFromStream relies on the same layout.
    std::memcpy(bytes.data(), entries_.data(), static_cast<size_t>(count_) * 3);
    WriteBytes(stream, bytes);
}

void TGIFColorMap::LoadFromStream(TStream& stream, int count) {
    ClearTable();
    if (count <= 0) return;
    if (count > kMaxGIFColors) throw GIFException(sColorTableOverflow);
    EnsureCapacity(count);
    ReadExact(stream, entries_.data(), int64_t{count} * 3);
    // Set only after the read, so the table stays empty if reading throws.
    count_ = count;
}

void TGIFColorMap::Assign(const TGIFColorMap& source) {
    // Without this test, ClearTable would empty the source as well.
    if (&source == this) return;
    ClearTable();
    entries_.assign(source.entries_.size(), TGIFColor{});
    std::copy(source.entries_.begin(), source.entries_.begin() + source.count_, entries_.begin());
    count_ = source.count_;
    sorted_ = source.sorted_;
    TableChanged();
}

bool TGIFColorMap::SortByUsage() {
    if (count_ <= 1) return false;
    sorted_ = true;

    TUsageRecord pairs{};
    // EntryIndex remembers each record's old place while the records are being sorted.
    for (int i = 0; i < kMaxGIFColors; ++i) pairs[static_cast<size_t>(i)] = {0, static_cast<uint32_t>(i)};
    CountUsage(pairs);
    SortPairs(pairs, 0, count_ - 1);

    bool unchanged = true;
    for (int i = 0; i < count_; ++i)
        if (pairs[static_cast<size_t>(i)].EntryIndex != static_cast<uint32_t>(i)) unchanged = false;
    if (unchanged) return true;

    // Pixel values beyond the table keep their value.
    TRemapTable map{};
    for (int i = 0; i < kMaxGIFColors; ++i) map[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    // The sorted records lead from new index to old; the map needs the reverse. Counts 1, 5, 3
    // sort to entries 1, 2, 0, so map[1] = 0, map[2] = 1 and map[0] = 2.
    for (int i = 0; i < count_; ++i) map[pairs[static_cast<size_t>(i)].EntryIndex] = static_cast<uint8_t>(i);
    RemapPixels(map);

    // Moving entries in place would overwrite some that are still to be moved, so they are read
    // from a copy.
    const std::vector<TGIFColor> old(entries_.begin(), entries_.begin() + count_);
    for (int i = 0; i < count_; ++i) entries_[map[static_cast<size_t>(i)]] = old[static_cast<size_t>(i)];
    int newCount = count_;
    // Counts now fall from front to back, so everything from the first unused entry on is unused
    // and can be cut off.
    for (int i = 0; i < count_; ++i)
        if (pairs[static_cast<size_t>(i)].UseCount == 0) {
            newCount = i;
            break;
        }
    count_ = newCount;
    TableChanged();
    return true;
}

// Tables of an image.

void CountFramePixels(const TGIFSubImage& frame, TUsageRecord& usage) {
    // A pixel is one byte and so stays within the 256 records, even when its value lies beyond the
    // table; SortByUsage leaves those records out of the sort.
    for (const uint8_t p : frame.Pixels()) ++usage[p].UseCount;
}

void RemapFramePixels(TGIFSubImage& frame, const TRemapTable& map) {
    for (uint8_t& p : frame.Pixels()) p = map[p];
    TGIFGraphicControlExtension* control = frame.ControlExtension();
    // The transparent index is a pixel value as well; unless it moves with the pixels, a different
    // colour would become transparent.
    if (frame.HasTransparentIndex() && control != nullptr)
        control->SetTransparentIndex(map[control->TransparentIndex()]);
}

void TGIFGlobalColorMap::ReportWarning(int severity, const std::string& message) {
    if (TGIFImage* image = header_.OwnerImage()) image->ReportWarning(this, severity, message);
}

void TGIFGlobalColorMap::CountUsage(TUsageRecord& usage) {
    for (int i = 0; i < kMaxGIFColors; ++i) usage[static_cast<size_t>(i)] = {0, static_cast<uint32_t>(i)};
    TGIFImage* image = header_.OwnerImage();
    if (image == nullptr) return;
    for (int i = 0; i < image->FrameCount(); ++i) {
        TGIFSubImage& frame = *image->FrameAt(i);
        // Frames drawn with another table are passed over, since their pixel values index other
        // colours. RemapPixels must select the same frames.
        if (&frame.ActiveTable() == this) CountFramePixels(frame, usage);
    }
}

void TGIFGlobalColorMap::RemapPixels(const TRemapTable& map) {
    TGIFImage* image = header_.OwnerImage();
    if (image == nullptr) return;
    for (int i = 0; i < image->FrameCount(); ++i) {
        TGIFSubImage& frame = *image->FrameAt(i);
        if (&frame.ActiveTable() == this) RemapFramePixels(frame, map);
    }
}

bool TGIFGlobalColorMap::OptimizeTable() {
    TGIFImage* image = header_.OwnerImage();
    // Without frames every count would be 0, and SortByUsage could cut the whole table away.
    if (image == nullptr || image->FrameCount() == 0) return false;
    return SortByUsage();
}

void TGIFGlobalColorMap::TableChanged() {
    // Drops the image's palette so that one made from the old entries does not stay in use; the
    // local table does the same for its frame.
    if (TGIFImage* image = header_.OwnerImage()) image->SetPalette(nullptr);
}

void TGIFLocalColorMap::ReportWarning(int severity, const std::string& message) {
    if (TGIFImage* image = frame_.OwnerImage()) image->ReportWarning(this, severity, message);
}

void TGIFLocalColorMap::CountUsage(TUsageRecord& usage) {
    for (int i = 0; i < kMaxGIFColors; ++i) usage[static_cast<size_t>(i)] = {0, static_cast<uint32_t>(i)};
    CountFramePixels(frame_, usage);
}

void TGIFLocalColorMap::RemapPixels(const TRemapTable& map) { RemapFramePixels(frame_, map); }

bool TGIFLocalColorMap::OptimizeTable() { return SortByUsage(); }

void TGIFLocalColorMap::TableChanged() { frame_.ReplacePalette(nullptr); }

}  // namespace varnel

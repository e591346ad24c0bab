// GIF colour tables: TGIFColorMap holds up to 256 RGB entries with the growth, search and
// usage-sort rules of the codec; TGIFGlobalColorMap belongs to the screen header and works
// over every frame that uses it, TGIFLocalColorMap belongs to one frame.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/Palette.h"
#include "platform/PixelStorage.h"
#include "platform/Stream.h"
#include "platform/Types.h"

namespace varnel {

class TGIFHeader;
class TGIFSubImage;

inline constexpr int kMaxGIFColors = 256;

// One table entry in file order.
struct TGIFColor {
    uint8_t Red = 0;
    uint8_t Green = 0;
    uint8_t Blue = 0;
    friend bool operator==(const TGIFColor&, const TGIFColor&) = default;
};

// How often each entry is used, and which entry a pair stands for while it is being sorted.
// Counted in 64 bits: an image may hold more than 2^32 pixels of one colour.
struct TUsagePair {
    uint64_t UseCount = 0;
    uint32_t EntryIndex = 0;
};
using TUsageRecord = std::array<TUsagePair, kMaxGIFColors>;
// New index by old index.
using TRemapTable = std::array<uint8_t, kMaxGIFColors>;

// 0 for no colours, otherwise the smallest B >= 1 with 2^B >= count.
int BitsForColors(int count);

class TGIFColorMap {
public:
    TGIFColorMap() = default;
    virtual ~TGIFColorMap() = default;
    TGIFColorMap(const TGIFColorMap&) = delete;
    TGIFColorMap& operator=(const TGIFColorMap&) = delete;

    // Hooks of the owner; a free-standing table has no owner and they do nothing.
    virtual void ReportWarning(int severity, const std::string& message);
    virtual void CountUsage(TUsageRecord& usage);
    virtual void RemapPixels(const TRemapTable& map);
    virtual bool OptimizeTable();
    virtual void TableChanged();

    int EntryCount() const { return count_; }
    int Allocated() const { return static_cast<int>(entries_.size()); }
    bool Sorted() const { return sorted_; }
    int IndexBits() const { return BitsForColors(count_); }
    std::span<const TGIFColor> Entries() const { return {entries_.data(), static_cast<size_t>(count_)}; }

    // Frees the storage; does not signal a change.
    void ClearTable();
    void EnsureCapacity(int count);
    // Raises "Color table overflow" when 256 entries are present.
    int AppendColor(TColor color);
    int AppendUniqueColor(TColor color);
    // Raises "Invalid color index" for a missing entry.
    void RemoveColor(int index);
    // Drops every entry from count on (nothing when there are no more).
    void KeepFirstEntries(int count);
    // Sorted tables answer the first match, unsorted ones the last; -1 when absent.
    int FindColor(TColor color) const;
    // A missing index warns "Invalid color index" and answers entry 0; an empty table raises
    // "Color table is empty".
    TColor ColorAt(int index);

    void LoadFromPalette(HPALETTE palette);
    void LoadFromRGBQuads(std::span<const TRGBQuad> quads);
    // Takes the colour table (up to 256 entries) of a device-independent bitmap.
    void LoadFromDIBSection(const TPixelStorage& storage);
    // A new palette (the caller owns it) with one no-collapse entry per colour; null when empty.
    HPALETTE MakePalette() const;

    // The entries, padded with black to 2^IndexBits entries (at least 2); nothing when empty.
    void SaveToStream(TStream& stream) const;
    // Writes the table padded to exactly `entries` entries (a power of two that the file
    // declares, not below the table's own size).
    void SaveToStreamPadded(TStream& stream, int entries) const;
    // Reads exactly count entries ("Premature end of data").
    void LoadFromStream(TStream& stream, int count);

    void Assign(const TGIFColorMap& source);
    bool SortByUsage();

private:
    std::vector<TGIFColor> entries_;  // Allocated() entries, EntryCount() of them in use
    int count_ = 0;
    bool sorted_ = false;
};

class TGIFGlobalColorMap : public TGIFColorMap {
public:
    explicit TGIFGlobalColorMap(TGIFHeader& header) : header_(header) {}

    void ReportWarning(int severity, const std::string& message) override;
    void CountUsage(TUsageRecord& usage) override;
    void RemapPixels(const TRemapTable& map) override;
    bool OptimizeTable() override;
    void TableChanged() override;

    TGIFHeader& Header() const { return header_; }

private:
    TGIFHeader& header_;
};

class TGIFLocalColorMap : public TGIFColorMap {
public:
    explicit TGIFLocalColorMap(TGIFSubImage& frame) : frame_(frame) {}

    void ReportWarning(int severity, const std::string& message) override;
    void CountUsage(TUsageRecord& usage) override;
    void RemapPixels(const TRemapTable& map) override;
    bool OptimizeTable() override;
    void TableChanged() override;

    TGIFSubImage& Frame() const { return frame_; }

private:
    TGIFSubImage& frame_;
};

// Counting and remapping over one frame's pixels (shared by both table kinds).
void CountFramePixels(const TGIFSubImage& frame, TUsageRecord& usage);
void RemapFramePixels(TGIFSubImage& frame, const TRemapTable& map);

}  // namespace varnel

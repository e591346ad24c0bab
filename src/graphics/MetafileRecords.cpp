/*
 * Recognises a metafile by its signature, checks its header, derives the size in pixels and walks
 * the records once before handing the data out. The two walkers take the same kind of visitor but
 * read sizes differently: bytes in the enhanced format, 16-bit words in the Windows one.
 * ParseMetafile passes a visitor that accepts everything, just to check the structure.
 * ForEachRecord repeats the walk over the stored bytes and ignores its result, so it relies on
 * data that came from ParseMetafile.
 */
#include "graphics/MetafileRecords.h"

#include <algorithm>

#include "graphics/MetafileEnums.h"
#include "platform/Exceptions.h"

namespace varnel {

namespace {

constexpr uint32_t kEmfMinHeaderBytes = 88;
constexpr uint32_t kPlaceableHeaderBytes = 22;
constexpr uint32_t kMetaHeaderBytes = 18;
constexpr uint32_t kWmfMinRecordWords = 3;

[[noreturn]] void Invalid() { throw EInvalidGraphic(SInvalidMetafile); }

// A size from two edges, in 64 bits, converted from units to 96-dpi pixels with MulDiv rounding;
// anything not positive or beyond 32 bits makes the file unusable.
int32_t PixelSize(int64_t lowEdge, int64_t highEdge, int64_t unitsPerInch) {
    const int64_t units = highEdge - lowEdge;
    if (units <= 0) Invalid();
    // Adding half the divisor rounds to nearest: 100 units at 2540 per inch give (9600 + 1270) /
    // 2540 = 4, where plain division gives 3. A tiny extent can still round to 0, as 13 units do,
    // and is refused below.
    const int64_t pixels = (units * 96 + unitsPerInch / 2) / unitsPerInch;
    if (pixels <= 0 || pixels > INT32_MAX) Invalid();
    return static_cast<int32_t>(pixels);
}

TRect ReadRectL(TByteReader b, uint64_t at) { return TRect{b.S32(at), b.S32(at + 4), b.S32(at + 8), b.S32(at + 12)}; }

// Steps through the records; visit sees each record that lies wholly inside the file. Returns
// false when a record's size is impossible or reaches past the end.
bool WalkEnhanced(TByteReader file, const std::function<bool(const TMetafileRecord&)>& visit) {
    uint64_t at = 0;
    while (at < file.Size()) {
        if (!file.Has(at, 8)) return false;
        const uint32_t type = file.U32(at), size = file.U32(at + 4);
        // A size under 8 could not hold the type and size fields themselves, and a size of 0 would
        // keep the loop on the same record forever.
        if (size < 8 || size % 4 != 0 || !file.Has(at, size)) return false;
        // A visitor that stops early is not an error, so the result is still true.
        if (!visit(TMetafileRecord{type, file.Sub(at, size)})) return true;
        if (type == static_cast<uint32_t>(TEmfRecord::EMR_EOF)) return true;
        at += size;
    }
    // Data that ends exactly on a record boundary counts as complete even without an end record.
    return true;
}

bool WalkWindows(TByteReader file, uint64_t first, const std::function<bool(const TMetafileRecord&)>& visit) {
    uint64_t at = first;
    while (at < file.Size()) {
        // Six bytes hold the size and the function. With fewer left, one or two bytes are accepted
        // as the end, three to five are refused.
        if (!file.Has(at, 6)) return at + 2 >= file.Size();  // a stray padding word ends some files
        // Widened before doubling: a size of 0x80000003 words would wrap to 6 bytes in 32 bits and
        // pass the checks below.
        const uint64_t bytes = uint64_t{file.U32(at)} * 2;
        const uint16_t function = file.U16(at + 4);
        if (bytes < kWmfMinRecordWords * 2 || !file.Has(at, bytes)) return false;
        if (!visit(TMetafileRecord{function, file.Sub(at, bytes)})) return true;
        if (function == static_cast<uint16_t>(TWmfFunction::META_EOF)) return true;
        at += bytes;
    }
    return true;
}

}  // namespace

TMetafileData ParseMetafile(std::vector<uint8_t> bytes) {
    TMetafileData data;
    const TByteReader file(bytes);
    // The 88-byte minimum covers each fixed field read in this branch, the last of which starts at
    // offset 84.
    if (file.Has(0, kEmfMinHeaderBytes) && file.U32(40) == kEnhancedSignature) {
        const uint32_t headerSize = file.U32(4);
        if (file.U32(0) != static_cast<uint32_t>(TEmfRecord::EMR_HEADER) || headerSize < kEmfMinHeaderBytes ||
            !file.Has(0, headerSize))
            Invalid();
        data.Kind = TMetafileKind::Enhanced;
        data.Bounds = ReadRectL(file, 8);
        data.Frame = ReadRectL(file, 24);
        data.Handles = file.U16(48);
        data.DevicePixelsX = file.S32(72);
        data.DevicePixelsY = file.S32(76);
        data.DeviceMillimetersX = file.S32(80);
        data.DeviceMillimetersY = file.S32(84);
        // Frame in 0.01 mm: 2540 units per inch.
        data.Width = PixelSize(data.Frame.Left, data.Frame.Right, 2540);
        data.Height = PixelSize(data.Frame.Top, data.Frame.Bottom, 2540);
        if (!WalkEnhanced(file, [](const TMetafileRecord&) { return true; })) Invalid();
    } else if (file.Has(0, kPlaceableHeaderBytes) && file.U32(0) == kPlaceableKey) {
        uint16_t checksum = 0;
        // The checksum is the XOR of the first ten 16-bit words and is stored in the word right
        // after them.
        for (uint64_t i = 0; i < 20; i += 2) checksum ^= file.U16(i);
        if (checksum != file.U16(20)) Invalid();
        data.Kind = TMetafileKind::Placeable;
        data.Box = TRect{file.S16(6), file.S16(8), file.S16(10), file.S16(12)};
        // PixelSize divides by this value, so 0 must be replaced before the sizes are worked out.
        data.UnitsPerInch = file.U16(14) == 0 ? 96 : file.U16(14);
        data.Width = PixelSize(data.Box.Left, data.Box.Right, data.UnitsPerInch);
        data.Height = PixelSize(data.Box.Top, data.Box.Bottom, data.UnitsPerInch);
        // The metafile header: type 1 (memory) or 2 (disk), 9 words long.
        const uint64_t header = kPlaceableHeaderBytes;
        if (!file.Has(header, kMetaHeaderBytes)) Invalid();
        const uint16_t type = file.U16(header), headerWords = file.U16(header + 2);
        if ((type != 1 && type != 2) || headerWords != kMetaHeaderBytes / 2) Invalid();
        data.Objects = file.U16(header + 10);
        data.FirstRecord = kPlaceableHeaderBytes + kMetaHeaderBytes;
        if (!WalkWindows(file, data.FirstRecord, [](const TMetafileRecord&) { return true; })) Invalid();
    } else {
        Invalid();
    }
    // Moved last, once the header reads and the walk through the reader made from these bytes are
    // done.
    data.Bytes = std::move(bytes);
    return data;
}

void ForEachRecord(const TMetafileData& data, const std::function<bool(const TMetafileRecord&)>& visit) {
    const TByteReader file(data.Bytes);
    if (data.Kind == TMetafileKind::Enhanced)
        WalkEnhanced(file, visit);
    else
        WalkWindows(file, data.FirstRecord, visit);
}

}  // namespace varnel

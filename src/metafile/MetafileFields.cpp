/*
 * Turns raw record bytes into points, fonts and colours at offsets the caller gives. Point lists
 * are all or nothing, so a caller compares the size with its count to notice a short record. The
 * font reader takes what is there, and the palette reader leaves the length check to its caller.
 */
#include "metafile/MetafileFields.h"

namespace varnel {

std::vector<QPointF> Points32(TByteReader r, uint64_t at, uint64_t count) {
    std::vector<QPointF> pts;
    // Tested before the reserve, so a count larger than the record's data cannot ask for memory.
    if (!r.Has(at, count * 8)) return pts;
    pts.reserve(count);
    for (uint64_t i = 0; i < count; ++i) pts.emplace_back(r.S32(at + i * 8), r.S32(at + i * 8 + 4));
    return pts;
}

std::vector<QPointF> Points16(TByteReader r, uint64_t at, uint64_t count) {
    std::vector<QPointF> pts;
    if (!r.Has(at, count * 4)) return pts;
    pts.reserve(count);
    for (uint64_t i = 0; i < count; ++i) pts.emplace_back(r.S16(at + i * 4), r.S16(at + i * 4 + 2));
    return pts;
}

TFontObject LogFont(TByteReader r, uint64_t at, bool wide) {
    TFontObject f;
    if (!wide) {
        f.Height = r.S16(at);
        f.Width = r.S16(at + 2);
        f.Escapement = r.S16(at + 4);
        f.Weight = r.S16(at + 8);
        // Both layouts skip the number before the weight; from here the offsets are the same,
        // counted from the first flag byte.
        at += 10;
    } else {
        f.Height = r.S32(at);
        f.Width = r.S32(at + 4);
        f.Escapement = r.S32(at + 8);
        f.Weight = r.S32(at + 16);
        at += 20;
    }
    f.Italic = r.U8(at) != 0;
    f.Underline = r.U8(at + 1) != 0;
    f.Strikeout = r.U8(at + 2) != 0;
    f.Charset = r.U8(at + 3);
    f.PitchAndFamily = r.U8(at + 7);
    at += 8;
    QString face;
    for (int i = 0; i < 32; ++i) {
        const uint16_t c = wide ? r.U16(at + 2 * i) : r.U8(at + i);
        if (c == 0 || !r.Has(at + (wide ? 2 * i : i), wide ? 2 : 1)) break;
        face.append(QChar(char16_t(c)));
    }
    f.Face = face.trimmed();
    // Ridiculous numbers would only make the rasteriser work in vain.
    if (f.Height == INT32_MIN) f.Height = 0;
    if (f.Width == INT32_MIN) f.Width = 0;
    return f;
}

std::vector<uint32_t> PaletteEntries(TByteReader r, uint64_t at, uint16_t count) {
    std::vector<uint32_t> colors;
    for (uint16_t i = 0; i < count; ++i) {
        const uint64_t entry = at + uint64_t{i} * 4;
        // Bytes 10 20 30 00 (hex) become 0x102030; the fourth byte is ignored.
        colors.push_back(static_cast<uint32_t>(r.U8(entry)) << 16 | r.U8(entry + 1) << 8 | r.U8(entry + 2));
    }
    return colors;
}

}  // namespace varnel

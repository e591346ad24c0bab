/*
 * Plays one Windows metafile record by finding its function number in a sorted table and calling
 * the handler listed there. The handler takes its parameters from the record at fixed byte offsets
 * and then changes the canvas's state, adds or selects an object, or draws. Handlers keep nothing
 * between records: mapping, colours, clip, position and selected objects live behind the canvas,
 * so records must be played in their stored order for shapes, text and bitmaps to see what earlier
 * ones set. Where the words a handler requires are missing, the record is dropped without an
 * effect.
 */
#include "metafile/MetafileWindows.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "metafile/MetafileBitmaps.h"
#include "metafile/MetafileFields.h"
#include "metafile/MetafileGeometry.h"
#include "metafile/MetafileLimits.h"
#include "metafile/MetafileText.h"

namespace varnel {

namespace {

using enum TWmfFunction;

// ---- fields ----

// A record's parameters are 16-bit words after its size and function, stored in the reverse
// order of the call's arguments: P(r, 0) is the last argument.
int16_t P(TByteReader r, int i) { return r.S16(6 + 2 * static_cast<uint64_t>(i)); }
// True when the record holds at least that many parameter words.
bool HasWords(TByteReader r, int words) { return r.Size() >= 6 + 2 * static_cast<uint64_t>(words); }

// The point of parameters i + 1 (x) and i (y); the box of parameters i + 3 down to i.
QPointF PointAt(TByteReader r, int i) { return QPointF(P(r, i + 1), P(r, i)); }
// The stored words run bottom, right, top, left, so the left edge is the highest index. Box puts
// swapped edges in order, which lets handlers pass mirrored boxes on unchecked.
QRectF BoxAt(TByteReader r, int i) { return Box(P(r, i + 3), P(r, i + 2), P(r, i + 1), P(r, i)); }

// A region object: scans of horizontal bands, each a list of left/right pairs.
TRegionObject Region(TByteReader r) {
    // The scan count sits at byte 16 and the first scan at byte 28. A scan that does not fit ends
    // the loop, and the rectangles gathered before it are kept.
    TRegionObject region;
    const uint16_t scans = r.U16(6 + 10);
    uint64_t at = 6 + 22;
    for (uint16_t s = 0; s < scans && region.Rects.size() < kMaxRegionRects; ++s) {
        if (!r.Has(at, 6)) break;
        const uint16_t count = r.U16(at);
        const int16_t top = r.S16(at + 2), bottom = r.S16(at + 4);
        // The count is of single coordinates, two bytes apiece, not of pairs. The two bytes added
        // in the test below are a word that closes the scan.
        const uint64_t pairsBytes = uint64_t{count} * 2;
        if (!r.Has(at + 6, pairsBytes + 2)) break;
        // Stepping by two with i + 1 < count leaves out an odd last coordinate, which has no
        // partner.
        for (uint16_t i = 0; i + 1 < count; i += 2) {
            const int16_t left = r.S16(at + 6 + uint64_t{i} * 2), right = r.S16(at + 8 + uint64_t{i} * 2);
            // QRect built from two points includes both corners, hence the - 1: left 10 and right
            // 20 give columns 10 to 19. Empty or inverted spans are skipped.
            if (right > left && bottom > top)
                region.Rects.push_back(QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)));
        }
        // Three header words, the coordinates and the closing word: a scan of 4 coordinates takes
        // 6 + 8 + 2 = 16 bytes, so one at byte 28 is followed by the next at byte 44.
        at += 6 + pairsBytes + 2;
    }
    return region;
}

// A blit record that carries no bitmap is exactly as long as its function number says.
bool WithBitmap(TWmfFunction function, TByteReader r) {
    // The high byte of a function number is its parameter count in words. META_DIBBITBLT is
    // 0x0940, so 9 words and the 6-byte header make 24 bytes; META_DIBSTRETCHBLT is 0x0B41, which
    // makes 28. Any other length is taken to mean that a bitmap follows.
    return r.Size() != (uint64_t{static_cast<uint16_t>(function)} >> 8) * 2 + 6;
}

// ---- mapping and state ----

void SaveDC(TMetafileCanvas& c, TWmfFunction, TByteReader) { c.DC().Save(); }
// The level is read as a signed word, so a negative one reaches Restore as negative.
void RestoreDC(TMetafileCanvas& c, TWmfFunction, TByteReader r) {
    if (HasWords(r, 1)) c.DC().Restore(P(r, 0));
}
void SetMapMode(TMetafileCanvas& c, TWmfFunction, TByteReader r) {
    if (HasWords(r, 1)) c.DC().SetMapMode(P(r, 0));
}
void SetWindowOrg(TMetafileCanvas& c, TWmfFunction, TByteReader r) {
    if (HasWords(r, 2)) c.State().WindowOrg = PointAt(r, 0);
}
void SetWindowExt(TMetafileCanvas& c, TWmfFunction, TByteReader r) {
    if (HasWords(r, 2)) c.DC().SetWindowExt(P(r, 1), P(r, 0));
}
void SetViewportOrg(TMetafileCanvas& c, TWmfFunction, TByteReader r) {
    if (HasWords(r, 2)) c.State().ViewportOrg = PointAt(r, 0);
}
void SetViewportExt(TMetafileCanvas& c, TWmfFunction, TByteReader r) {
    if (HasWords(r, 2)) c.DC().SetViewportExt(P(r, 1), P(r, 0));
}
void OffsetWindowOrg(TMetafileCanvas& c, TWmfFunction, TByteReader r) {
    if (HasWords(r, 2)) c.State().WindowOrg += PointAt(r, 0);
}
void OffsetViewportOrg(TMetafileCanvas& c, TWmfFunction, TByteReader r) {
    if (HasWords(r, 2)) c.State().ViewportOrg += PointAt(r, 0);
}
// Each axis has a multiplier and a divisor. Counting down from P(r, 3) turns the reversed words
// back into call order, x before y.
void ScaleWindowExt(TMetafileCanvas& c, TWmfFunction, TByteReader r) {
    if (HasWords(r, 4)) c.DC().ScaleWindowExt(P(r, 3), P(r, 2), P(r, 1), P(r, 0));
}
void ScaleViewportExt(TMetafileCanvas& c, TWmfFunction, TByteReader r) {
    if (HasWords(r, 4)) c.DC().ScaleViewportExt(P(r, 3), P(r, 2), P(r, 1), P(r, 0));
}
// A colour fills two words and is read as one 32-bit value. It is stored as the raw reference, red
// in the low byte, without going through ColorRef; the text, pen and brush colours below are
// stored the same way.
void SetBkColor(TMetafileCanvas& c, TWmfFunction, TByteReader r) {
    if (HasWords(r, 2)) c.State().BkColor = r.U32(6);
}
void SetBkMode(TMetafileCanvas& c, TWmfFunction, TByteReader r) {
    if (HasWords(r, 1)) c.State().BkMode = static_cast<TBkMode>(P(r, 0));
}
void SetRop2(TMetafileCanvas& c, TWmfFunction, TByteReader r) {
    if (HasWords(r, 1)) c.State().Rop2 = static_cast<TRop2>(P(r, 0));
}
void SetPolyFillMode(TMetafileCanvas& c, TWmfFunction, TByteReader r) {
    if (HasWords(r, 1)) c.State().PolyFillMode = static_cast<TPolyFillMode>(P(r, 0));
}
void SetTextColor(TMetafileCanvas& c, TWmfFunction, TByteReader r) {
    if (HasWords(r, 2)) c.State().TextColor = r.U32(6);
}
void SetTextAlign(TMetafileCanvas& c, TWmfFunction, TByteReader r) {
    if (HasWords(r, 1)) c.State().TextAlign = r.U16(6);
}

// ---- clipping ----

void ExcludeClipRect(TMetafileCanvas& c, TWmfFunction, TByteReader r) {
    if (HasWords(r, 4)) c.DC().ExcludeClip(BoxAt(r, 0));
}
void IntersectClipRect(TMetafileCanvas& c, TWmfFunction, TByteReader r) {
    if (HasWords(r, 4)) c.DC().IntersectClip(BoxAt(r, 0));
}
void OffsetClipRgn(TMetafileCanvas& c, TWmfFunction, TByteReader r) {
    if (HasWords(r, 2)) c.DC().OffsetClip(P(r, 1), P(r, 0));
}
// The new clip replaces the old one instead of being intersected with it. The object keeps its
// rectangles in logical units, and they are converted with the transform in force at this record.
// A number that yields no region leaves the clip as it was.
void SelectClipRegion(TMetafileCanvas& c, TWmfFunction, TByteReader r) {
    if (!HasWords(r, 1)) return;
    if (const auto* region = c.DC().Object<TRegionObject>(r.U16(6)))
        c.State().Clip = c.DC().RegionFromRects(region->Rects, c.DC().Total());
}
// Fill region with a brush object, or paint it with the selected brush.
void FillOrPaintRegion(TMetafileCanvas& c, TWmfFunction function, TByteReader r) {
    if (!HasWords(r, 1)) return;
    const auto* region = c.DC().Object<TRegionObject>(r.U16(6));
    if (region == nullptr) return;
    // Working on a copy lets a fill use another brush without changing the selected one.
    TBrushObject brush = c.State().Brush;
    if (function == META_FILLREGION) {
        // The region's number is at byte 6 and the brush's at byte 8. Without that second word,
        // slot 0xFFFF is looked up, and nothing is drawn unless a brush is found there.
        const auto* chosen = c.DC().Object<TBrushObject>(HasWords(r, 2) ? r.U16(8) : 0xFFFF);
        if (chosen == nullptr) return;
        brush = *chosen;
    }
    c.FillRegion(c.DC().RegionFromRects(region->Rects, c.DC().Total()), brush);
}

// ---- shapes ----

void MoveTo(TMetafileCanvas& c, TWmfFunction, TByteReader r) {
    if (HasWords(r, 2)) c.State().Position = PointAt(r, 0);
}
void LineTo(TMetafileCanvas& c, TWmfFunction, TByteReader r) {
    if (HasWords(r, 2)) c.LineTo({PointAt(r, 0)}, false);
}
void Ellipse(TMetafileCanvas& c, TWmfFunction, TByteReader r) {
    if (HasWords(r, 4)) c.Ellipse(BoxAt(r, 0));
}
void Rectangle(TMetafileCanvas& c, TWmfFunction, TByteReader r) {
    if (HasWords(r, 4)) c.Rectangle(BoxAt(r, 0));
}
// The corner size comes last in the call and so first in the record: height in word 0, width in
// word 1, with the box in words 2 to 5.
void RoundRect(TMetafileCanvas& c, TWmfFunction, TByteReader r) {
    if (HasWords(r, 6)) c.RoundRect(BoxAt(r, 2), P(r, 1), P(r, 0));
}
// Arc, chord and pie: a box and the points that fix the start and end angles.
void ArcFamily(TMetafileCanvas& c, TWmfFunction function, TByteReader r) {
    if (!HasWords(r, 8)) return;
    // A function that is neither chord nor pie is drawn as an arc, so another one routed here in
    // the table needs its own case.
    const TArcKind kind = function == META_CHORD ? TArcKind::Chord
                          : function == META_PIE ? TArcKind::Pie
                                                 : TArcKind::Arc;
    c.Arc(BoxAt(r, 4), PointAt(r, 2), PointAt(r, 0), kind);
}
// The colour is the call's last argument and takes the first two words, which moves the point to
// words 2 (y) and 3 (x).
void SetPixel(TMetafileCanvas& c, TWmfFunction, TByteReader r) {
    if (HasWords(r, 4)) c.SetPixel(PointAt(r, 2), r.U32(6));
}
void PolygonOrPolyline(TMetafileCanvas& c, TWmfFunction function, TByteReader r) {
    if (!HasWords(r, 1)) return;
    const uint16_t count = r.U16(6);
    const std::vector<QPointF> pts = Points16(r, 8, count);
    // Points16 gives an empty list when the record is cut short, so comparing sizes drops the
    // whole shape instead of drawing part of it.
    if (pts.size() == count) c.Polyline(pts, function == META_POLYGON);
}
// A count of polygons, each one's point count, then the points of all.
void PolyPolygon(TMetafileCanvas& c, TWmfFunction, TByteReader r) {
    if (!HasWords(r, 1)) return;
    const uint16_t polys = r.U16(6);
    if (!r.Has(8, uint64_t{polys} * 2)) return;
    // Points start after the table of counts. With 2 polygons of 3 and 4 points, the counts end at
    // byte 12, the first polygon takes bytes 12 to 23 and the second starts at 24.
    uint64_t at = 8 + uint64_t{polys} * 2;
    std::vector<std::vector<QPointF>> list;
    for (uint16_t i = 0; i < polys; ++i) {
        const uint16_t n = r.U16(8 + uint64_t{i} * 2);
        std::vector<QPointF> pts = Points16(r, at, n);
        // One incomplete polygon drops the whole record; nothing has been drawn yet, since the
        // canvas gets the list only after the loop.
        if (pts.size() != n) return;
        list.push_back(std::move(pts));
        at += uint64_t{n} * 4;
    }
    c.PolyPolygon(list);
}

// ---- text ----

// A count, the padded string, then the reference point.
void TextOut(TMetafileCanvas& c, TWmfFunction, TByteReader r) {
    if (!HasWords(r, 1)) return;
    const uint16_t count = r.U16(6);
    // Strings are padded to a whole word: 5 characters take 6 bytes, so y is at byte 14, x at byte
    // 16, and the record needs 18 bytes.
    const uint64_t padded = (uint64_t{count} + 1) & ~uint64_t{1};
    if (!r.Has(8, padded + 4)) return;
    // The selected font decides how the bytes become characters (symbol letters or Windows-1252),
    // so it must be selected before the text record plays.
    const QString text = DecodeAnsi(r.Span().subspan(8, count), c.State().Font);
    c.Text(QPointF(r.S16(8 + padded + 2), r.S16(8 + padded)), text, {}, 0, std::nullopt);
}

// The reference point, count and options; a box when the options ask for one; the padded
// string; the advances when all are there.
void ExtTextOut(TMetafileCanvas& c, TWmfFunction, TByteReader r) {
    if (!HasWords(r, 4)) return;
    const QPointF reference = PointAt(r, 0);
    const uint16_t count = r.U16(10), options = r.U16(12);
    uint64_t at = 14;
    std::optional<QRectF> rect;
    // Either option brings the box into the record and moves the string from byte 14 to byte 22.
    // The box is stored left, top, right, bottom, not reversed like the parameters of other
    // records.
    if (options & (ETO_OPAQUE | ETO_CLIPPED)) {
        if (!r.Has(at, 8)) return;
        rect = Box(r.S16(at), r.S16(at + 2), r.S16(at + 4), r.S16(at + 6));
        at += 8;
    }
    // Only the characters themselves are required here, so a record that ends without the padding
    // byte still shows its text.
    if (!r.Has(at, count)) return;
    const QString text = DecodeAnsi(r.Span().subspan(at, count), c.State().Font);
    at += (uint64_t{count} + 1) & ~uint64_t{1};
    std::vector<double> dx;
    // Advances are all or nothing: 5 characters from byte 14 put them at byte 20, and they need 10
    // bytes there. If they do not fit, the text is passed on with an empty list.
    if (count > 0 && r.Has(at, uint64_t{count} * 2)) {
        for (uint16_t i = 0; i < count; ++i) dx.push_back(r.S16(at + uint64_t{i} * 2));
    }
    c.Text(reference, text, dx, options, rect);
}

// ---- objects ----

void SelectObject(TMetafileCanvas& c, TWmfFunction, TByteReader r) {
    if (HasWords(r, 1)) c.DC().SelectObject(r.U16(6));
}
void DeleteObject(TMetafileCanvas& c, TWmfFunction, TByteReader r) {
    if (HasWords(r, 1)) c.DC().DeleteObject(r.U16(6), true);
}
// The words follow the pen structure's own order, not a reversed argument list: style at byte 6,
// width at 8, colour at 12. The word at byte 10 is the second half of the width point and is not
// used.
void CreatePenIndirect(TMetafileCanvas& c, TWmfFunction, TByteReader r) {
    if (!HasWords(r, 5)) return;
    TPenObject pen;
    pen.Style = r.U16(6);
    pen.Width = P(r, 1);
    pen.Color = r.U32(12);
    c.DC().AddObjectLowest(pen);
}
void CreateBrushIndirect(TMetafileCanvas& c, TWmfFunction, TByteReader r) {
    if (!HasWords(r, 3)) return;
    TBrushObject brush;
    brush.Style = static_cast<TLogBrushStyle>(r.U16(6));
    brush.Color = r.U32(8);
    // Style and colour are enough to make a brush; a record that ends after them gets hatch 0.
    brush.Hatch = HasWords(r, 4) ? r.U16(12) : 0;
    if (brush.Style == TLogBrushStyle::BS_PATTERN || brush.Style == TLogBrushStyle::BS_DIBPATTERN ||
        brush.Style == TLogBrushStyle::BS_DIBPATTERNPT)
        brush.Style = TLogBrushStyle::BS_SOLID;  // such brushes need a bitmap this record cannot carry
    c.DC().AddObjectLowest(brush);
}
void CreateFontIndirect(TMetafileCanvas& c, TWmfFunction, TByteReader r) {
    c.DC().AddObjectLowest(LogFont(r, 6, false));
}
// The palette is made even when its entries are missing.
void CreatePalette(TMetafileCanvas& c, TWmfFunction, TByteReader r) {
    TPaletteObject palette;
    const uint16_t count = r.U16(8);
    // Entries take 4 bytes each from byte 10, so a count of 16 needs 74 bytes. If they do not fit,
    // an empty palette is still added: later records name objects by number, and leaving one out
    // would shift the numbers after it.
    if (r.Has(10, uint64_t{count} * 4)) palette.Colors = PaletteEntries(r, 10, count);
    c.DC().AddObjectLowest(palette);
}
// The bitmap starts at byte 10, after the usage word at byte 8, and is read with the palette
// selected at this moment. The decoding result goes to PatternBrush as it is, so an object is
// added even when no image came out.
void DibCreatePatternBrush(TMetafileCanvas& c, TWmfFunction, TByteReader r) {
    const uint16_t usage = r.U16(8);
    c.DC().AddObjectLowest(PatternBrush(PackedDib(c.Context(), r.From(10), usage, c.State().Palette.Colors)));
}
// A pattern brush from a device bitmap is kept as a grey fill.
void CreatePatternBrush(TMetafileCanvas& c, TWmfFunction, TByteReader) {
    TBrushObject brush;
    // Grey has equal red, green and blue, so its value is the same in either byte order.
    brush.Color = 0x808080;
    c.DC().AddObjectLowest(brush);
}
void CreateRegion(TMetafileCanvas& c, TWmfFunction, TByteReader r) { c.DC().AddObjectLowest(Region(r)); }

// ---- bitmaps ----

void PatBlt(TMetafileCanvas& c, TWmfFunction, TByteReader r) {
    // The raster operation fills words 0 and 1, followed by height, width, y and x. The null image
    // stands for a blit without a source.
    if (HasWords(r, 6)) c.Blit(QImage(), {}, QRectF(P(r, 5), P(r, 4), P(r, 3), P(r, 2)), r.U32(6));
}
// After the operation (words 0 and 1) and the usage (word 2) come the source in words 3 to 6 and
// the destination in words 7 to 10, which puts the bitmap at byte 6 + 22 = 28. An image that
// cannot be decoded draws nothing.
void StretchDib(TMetafileCanvas& c, TWmfFunction, TByteReader r) {
    if (!HasWords(r, 11)) return;
    const uint16_t usage = r.U16(10);
    const std::optional<QImage> image = PackedDib(c.Context(), r.From(28), usage, c.State().Palette.Colors);
    if (image)
        c.Blit(*image, DibSource(*image, P(r, 6), P(r, 5), P(r, 4), P(r, 3)),
               QRectF(P(r, 10), P(r, 9), P(r, 8), P(r, 7)), r.U32(6));
}
// Without a bitmap a reserved word stands before the destination.
void DibStretchBlt(TMetafileCanvas& c, TWmfFunction function, TByteReader r) {
    const TRasterOp rop = r.U32(6);
    if (!WithBitmap(function, r)) {
        // The reserved word is word 6, which shifts the destination from words 6 to 9 up to words
        // 7 to 10.
        if (HasWords(r, 11)) c.Blit(QImage(), {}, QRectF(P(r, 10), P(r, 9), P(r, 8), P(r, 7)), rop);
        return;
    }
    if (!HasWords(r, 10)) return;
    // Ten parameter words put the bitmap at byte 26. This record has no usage word, so 0 (colours
    // held as RGB) is passed.
    const std::optional<QImage> image = PackedDib(c.Context(), r.From(26), 0, c.State().Palette.Colors);
    if (image)
        c.Blit(*image, DibSource(*image, P(r, 5), P(r, 4), P(r, 3), P(r, 2)),
               QRectF(P(r, 9), P(r, 8), P(r, 7), P(r, 6)), rop);
}
void DibBitBlt(TMetafileCanvas& c, TWmfFunction function, TByteReader r) {
    const TRasterOp rop = r.U32(6);
    if (!WithBitmap(function, r)) {
        // Here the reserved word is word 4, so height, width, y and x stand in words 5 to 8, one
        // higher than when a bitmap is present.
        if (HasWords(r, 9)) c.Blit(QImage(), {}, QRectF(P(r, 8), P(r, 7), P(r, 6), P(r, 5)), rop);
        return;
    }
    if (!HasWords(r, 8)) return;
    const std::optional<QImage> image = PackedDib(c.Context(), r.From(22), 0, c.State().Palette.Colors);
    if (!image) return;
    // One size serves both source and destination, because this record copies without scaling.
    const double w = P(r, 5), h = P(r, 4);
    c.Blit(*image, DibSource(*image, P(r, 3), P(r, 2), w, h), QRectF(P(r, 7), P(r, 6), w, h), rop);
}
void SetDibToDev(TMetafileCanvas& c, TWmfFunction, TByteReader r) {
    if (!HasWords(r, 9)) return;
    const uint16_t usage = r.U16(6);
    const std::optional<QImage> image = PackedDib(c.Context(), r.From(24), usage, c.State().Palette.Colors);
    if (!image) return;
    const double w = P(r, 6), h = P(r, 5);
    // The record carries no raster operation, so the pixels are copied plainly.
    c.Blit(*image, DibSource(*image, P(r, 4), P(r, 3), w, h), QRectF(P(r, 8), P(r, 7), w, h), SRCCOPY);
}

// ---- dispatch ----

using THandler = void (*)(TMetafileCanvas&, TWmfFunction, TByteReader);
// Handlers share one signature so that the table can hold them. They receive the function number
// too, which lets one handler serve several functions, as ArcFamily and FillOrPaintRegion do.
struct THandlerEntry {
    TWmfFunction Function;
    THandler Handle;
};

// By function number. Escapes, palette animation and the other functions change no pixel.
constexpr THandlerEntry kHandlers[] = {
    {META_SAVEDC, SaveDC},
    {META_CREATEPALETTE, CreatePalette},
    {META_SETBKMODE, SetBkMode},
    {META_SETMAPMODE, SetMapMode},
    {META_SETROP2, SetRop2},
    {META_SETPOLYFILLMODE, SetPolyFillMode},
    {META_RESTOREDC, RestoreDC},
    {META_PAINTREGION, FillOrPaintRegion},
    {META_SELECTCLIPREGION, SelectClipRegion},
    {META_SELECTOBJECT, SelectObject},
    {META_SETTEXTALIGN, SetTextAlign},
    {META_DIBCREATEPATTERNBRUSH, DibCreatePatternBrush},
    {META_DELETEOBJECT, DeleteObject},
    {META_CREATEPATTERNBRUSH, CreatePatternBrush},
    {META_SETBKCOLOR, SetBkColor},
    {META_SETTEXTCOLOR, SetTextColor},
    {META_SETWINDOWORG, SetWindowOrg},
    {META_SETWINDOWEXT, SetWindowExt},
    {META_SETVIEWPORTORG, SetViewportOrg},
    {META_SETVIEWPORTEXT, SetViewportExt},
    {META_OFFSETWINDOWORG, OffsetWindowOrg},
    {META_OFFSETVIEWPORTORG, OffsetViewportOrg},
    {META_LINETO, LineTo},
    {META_MOVETO, MoveTo},
    {META_OFFSETCLIPRGN, OffsetClipRgn},
    {META_FILLREGION, FillOrPaintRegion},
    {META_SELECTPALETTE, SelectObject},
    {META_CREATEPENINDIRECT, CreatePenIndirect},
    {META_CREATEFONTINDIRECT, CreateFontIndirect},
    {META_CREATEBRUSHINDIRECT, CreateBrushIndirect},
    {META_POLYGON, PolygonOrPolyline},
    {META_POLYLINE, PolygonOrPolyline},
    {META_SCALEWINDOWEXT, ScaleWindowExt},
    {META_SCALEVIEWPORTEXT, ScaleViewportExt},
    {META_EXCLUDECLIPRECT, ExcludeClipRect},
    {META_INTERSECTCLIPRECT, IntersectClipRect},
    {META_ELLIPSE, Ellipse},
    {META_RECTANGLE, Rectangle},
    {META_SETPIXEL, SetPixel},
    {META_TEXTOUT, TextOut},
    {META_POLYPOLYGON, PolyPolygon},
    {META_ROUNDRECT, RoundRect},
    {META_PATBLT, PatBlt},
    {META_CREATEREGION, CreateRegion},
    {META_ARC, ArcFamily},
    {META_PIE, ArcFamily},
    {META_CHORD, ArcFamily},
    {META_DIBBITBLT, DibBitBlt},
    {META_EXTTEXTOUT, ExtTextOut},
    {META_DIBSTRETCHBLT, DibStretchBlt},
    {META_SETDIBTODEV, SetDibToDev},
    {META_STRETCHDIB, StretchDib},
};
// Sorted and without repeats, so that a binary search finds each function.
static_assert(std::ranges::adjacent_find(kHandlers, std::ranges::greater_equal{}, &THandlerEntry::Function) ==
              std::ranges::end(kHandlers));

}  // namespace

void PlayWindowsRecord(TMetafileCanvas& canvas, uint32_t function, TByteReader record) {
    // Keys are 16 bits wide, and the cast below would cut a larger number down to a wrong match:
    // 0x10201 would play as 0x0201, META_SETBKCOLOR.
    if (function > UINT16_MAX) return;
    const auto key = static_cast<TWmfFunction>(function);
    const auto* entry = std::ranges::lower_bound(kHandlers, key, {}, &THandlerEntry::Function);
    // The search yields the first entry not below the key, which may be the end or a different
    // function. The equality test makes functions missing from the table do nothing.
    if (entry != std::ranges::end(kHandlers) && entry->Function == key) entry->Handle(canvas, key, record);
}

}  // namespace varnel

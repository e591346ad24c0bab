/*
 * Plays the records of an enhanced metafile one at a time: the record's type picks a handler from
 * a sorted table, and the handler decodes the bytes and calls the canvas or its device context.
 * Offsets count from the start of the record, whose first 8 bytes are its type and size, so the
 * fields begin at 8. Handlers pass data to one another only through the canvas: state records
 * change the drawing state, object records fill numbered slots, and drawing records use what is
 * current. Records must therefore be played in file order.
 */
#include "metafile/MetafileEnhanced.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>
#include <vector>

#include "metafile/MetafileBitmaps.h"
#include "metafile/MetafileFields.h"
#include "metafile/MetafileGeometry.h"
#include "metafile/MetafileLimits.h"
#include "metafile/MetafileText.h"

namespace varnel {

namespace {

using enum TEmfRecord;

// ---- fields ----

QPointF PointL(TByteReader r, uint64_t at) { return QPointF(r.S32(at), r.S32(at + 4)); }
QRectF RectL(TByteReader r, uint64_t at) { return Box(r.S32(at), r.S32(at + 4), r.S32(at + 8), r.S32(at + 12)); }

// The record stores the six numbers in the order QTransform takes them: two rows of the matrix,
// then the shift. With 2, 0, 0, 2, 10, 0 the point (3, 4) becomes (16, 8). NaN and infinity are
// not filtered here, so callers test the result with FiniteTransform before storing it.
QTransform XForm(TByteReader r, uint64_t at) {
    return QTransform(r.F32(at), r.F32(at + 4), r.F32(at + 8), r.F32(at + 12), r.F32(at + 16), r.F32(at + 20));
}

// The 16 forms of the point records store their points as 16-bit pairs.
bool Points16Form(TEmfRecord type) { return type >= EMR_POLYBEZIER16 && type <= EMR_POLYDRAW16; }

// The points of a poly record (bounds, count, points); none when they are not all there.
std::vector<QPointF> PolyPoints(TEmfRecord type, TByteReader r) {
    // The bounds fill bytes 8 to 23, which puts the count at 24 and the points at 28 in both the
    // 16-bit and the 32-bit form.
    const uint32_t count = r.U32(24);
    std::vector<QPointF> pts = Points16Form(type) ? Points16(r, 28, count) : Points32(r, 28, count);
    // A short list is emptied rather than drawn in part. Callers treat empty as nothing to draw,
    // which also covers a count of 0.
    if (pts.size() != count) pts.clear();
    return pts;
}

// The figures of a poly-poly record (bounds, figure count, point count, each figure's point
// count, the points); nothing when the counts do not add up.
std::optional<std::vector<std::vector<QPointF>>> PolyPolyPoints(TEmfRecord type, TByteReader r) {
    const uint32_t polys = r.U32(24), total = r.U32(28);
    // The table of counts must lie inside the record before the loop reads it; this also bounds
    // the number of figures. The product is taken in 64 bits because four times a large 32-bit
    // count would wrap. With 2 figures the counts lie at 32 and 36 and the points start at 40.
    if (!r.Has(32, uint64_t{polys} * 4)) return std::nullopt;
    const uint64_t pointsAt = 32 + uint64_t{polys} * 4;
    const std::vector<QPointF> pts = Points16Form(type) ? Points16(r, pointsAt, total) : Points32(r, pointsAt, total);
    if (pts.size() != total) return std::nullopt;
    std::vector<std::vector<QPointF>> list;
    uint64_t used = 0;
    for (uint32_t i = 0; i < polys; ++i) {
        const uint32_t n = r.U32(32 + uint64_t{i} * 4);
        // The sum so far never exceeds the total, so the subtraction cannot wrap. With 5 points,
        // counts of 3 and 2 pass, while 3 and 3 fail because 3 is more than the 2 left. Points
        // left over after the last figure are ignored.
        if (n > total - used) return std::nullopt;
        list.emplace_back(pts.begin() + static_cast<ptrdiff_t>(used), pts.begin() + static_cast<ptrdiff_t>(used + n));
        used += n;
    }
    return list;
}

// Region data: a header of at least 32 bytes (its size, type, count, size of the
// rectangles, bounds), then the rectangles. Nothing when the rectangles are not all there.
std::optional<std::vector<QRect>> RegionRects(TByteReader data) {
    std::vector<QRect> rects;
    const uint32_t headerSize = data.U32(0), count = data.U32(8);
    // The count is tested against the limit and the data's size before the reserve, so a false
    // count cannot ask for a huge allocation. The rectangles are found through the stored header
    // size, so a header longer than 32 bytes is stepped over.
    if (headerSize < 32 || count > kMaxRegionRects || !data.Has(headerSize, uint64_t{count} * 16)) return std::nullopt;
    rects.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t at = headerSize + uint64_t{i} * 16;
        // Kept within the coordinate limit: a rectangle's width must fit an int.
        const auto edge = [&](uint64_t offset) { return static_cast<int>(Clamp(data.S32(at + offset))); };
        const int l = edge(0), t = edge(4), r = edge(8), b = edge(12);
        // The stored right and bottom edges are exclusive, while this QRect constructor takes the
        // last pixel inside, hence the minus 1: edges 10 and 20 give columns 10 to 19, a width of
        // 10. Rectangles without area are dropped, so the result may be an empty list, which
        // callers still act on, unlike nothing.
        if (r > l && b > t) rects.push_back(QRect(QPoint(l, t), QPoint(r - 1, b - 1)));
    }
    return rects;
}

// ---- shapes ----

void PolyBezier(TMetafileCanvas& c, TEmfRecord type, TByteReader r) {
    const std::vector<QPointF> pts = PolyPoints(type, r);
    if (!pts.empty()) c.Polyline(pts, false, true);
}
void Polygon(TMetafileCanvas& c, TEmfRecord type, TByteReader r) {
    const std::vector<QPointF> pts = PolyPoints(type, r);
    if (!pts.empty()) c.Polyline(pts, true);
}
void Polyline(TMetafileCanvas& c, TEmfRecord type, TByteReader r) {
    const std::vector<QPointF> pts = PolyPoints(type, r);
    if (!pts.empty()) c.Polyline(pts, false);
}
// The "to" forms go through LineTo instead of Polyline because they continue from the current
// position rather than starting a figure of their own at the first point.
void PolyBezierTo(TMetafileCanvas& c, TEmfRecord type, TByteReader r) {
    const std::vector<QPointF> pts = PolyPoints(type, r);
    if (!pts.empty()) c.LineTo(pts, true);
}
void PolylineTo(TMetafileCanvas& c, TEmfRecord type, TByteReader r) {
    const std::vector<QPointF> pts = PolyPoints(type, r);
    if (!pts.empty()) c.LineTo(pts, false);
}
void PolyPolyline(TMetafileCanvas& c, TEmfRecord type, TByteReader r) {
    if (const auto list = PolyPolyPoints(type, r))
        for (const auto& line : *list) c.Polyline(line, false);
}
// All figures go over in one call, unlike the polylines above, because the fill rule works across
// them: an inner figure can cut a hole in an outer one only when they are filled together.
void PolyPolygon(TMetafileCanvas& c, TEmfRecord type, TByteReader r) {
    if (const auto list = PolyPolyPoints(type, r)) c.PolyPolygon(*list);
}

// Points with a type byte each: move, line, Bézier (three points), and a flag closing the figure.
void PolyDraw(TMetafileCanvas& c, TEmfRecord type, TByteReader r) {
    const uint32_t count = r.U32(24);
    const bool small = Points16Form(type);
    const std::vector<QPointF> pts = small ? Points16(r, 28, count) : Points32(r, 28, count);
    // The type bytes follow directly after the points, so their place depends on the point size: 3
    // points put them at 28 + 12 = 40 in the 16-bit form and at 28 + 24 = 52 in the 32-bit form.
    const uint64_t typesAt = 28 + uint64_t{count} * (small ? 4 : 8);
    if (pts.size() != count || !r.Has(typesAt, count)) return;
    QPainterPath path;
    // Without this start a first line or curve would begin at the origin, since that is where an
    // empty QPainterPath starts.
    path.moveTo(c.State().Position);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t t = r.U8(typesAt + i);
        // The mask drops the close flag so that the rest can be compared. PT_MOVETO has both the
        // line and the Bézier bit set, so the kinds must be compared for equality and not tested
        // bit by bit.
        const uint8_t kind = t & (PT_LINETO | PT_BEZIERTO);
        if (kind == PT_MOVETO) {
            path.moveTo(pts[i]);
        } else if (kind == PT_BEZIERTO && i + 2 < count) {
            path.cubicTo(pts[i], pts[i + 1], pts[i + 2]);
            i += 2;
        } else {
            path.lineTo(pts[i]);
        }
        if (t & PT_CLOSEFIGURE) path.closeSubpath();
    }
    // The path is built in logical coordinates, so its end can be stored directly as the new
    // current position.
    c.State().Position = path.currentPosition();
    c.Shape(path, false);
}

void LineTo(TMetafileCanvas& c, TEmfRecord, TByteReader r) {
    if (r.Size() >= 16) c.LineTo({PointL(r, 8)}, false);
}
// The current position is kept in logical units, but the recorded path holds device pixels. The
// point is therefore mapped at once, with the transform in force now; a later change of mapping
// does not move it.
void MoveToEx(TMetafileCanvas& c, TEmfRecord, TByteReader r) {
    if (r.Size() >= 16) c.State().Position = PointL(r, 8);
    // An open figure ends here even when the record is too short to move.
    if (c.DC().Recording()) c.DC().Path().moveTo(c.DC().ToDevice(c.State().Position));
}
void SetPixelV(TMetafileCanvas& c, TEmfRecord, TByteReader r) {
    if (r.Size() >= 20) c.SetPixel(PointL(r, 8), r.U32(16));
}
void Ellipse(TMetafileCanvas& c, TEmfRecord, TByteReader r) {
    if (r.Size() >= 24) c.Ellipse(RectL(r, 8));
}
void Rectangle(TMetafileCanvas& c, TEmfRecord, TByteReader r) {
    if (r.Size() >= 24) c.Rectangle(RectL(r, 8));
}
// The two numbers after the box are the width and height of the ellipse that rounds the corners.
void RoundRect(TMetafileCanvas& c, TEmfRecord, TByteReader r) {
    if (r.Size() >= 32) c.RoundRect(RectL(r, 8), r.S32(24), r.S32(28));
}

// Arc, chord, pie and arc-to: a box and the points that fix the start and end angles.
void ArcFamily(TMetafileCanvas& c, TEmfRecord type, TByteReader r) {
    if (r.Size() < 40) return;
    // Arc and arc-to share one kind. What sets arc-to apart is the last argument of the call
    // below, which concerns the current position.
    const TArcKind kind = type == EMR_CHORD ? TArcKind::Chord : type == EMR_PIE ? TArcKind::Pie : TArcKind::Arc;
    c.Arc(RectL(r, 8), PointL(r, 24), PointL(r, 32), kind, type == EMR_ARCTO);
}

// A line from the current position to a circle's arc, given by centre, radius and angles.
void AngleArc(TMetafileCanvas& c, TEmfRecord, TByteReader r) {
    if (r.Size() < 28) return;
    const QPointF centre = PointL(r, 8);
    const double radius = r.U32(16), start = r.F32(20), sweep = r.F32(24);
    // The angles are tested before the clamp further down because std::clamp lets NaN through, and
    // a NaN would spoil both the path and the current position. The radius is read as unsigned, so
    // only its upper end needs a test.
    if (!std::isfinite(start) || !std::isfinite(sweep) || radius > kCoordinateLimit) return;
    QPainterPath path;
    path.moveTo(c.State().Position);
    const QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    // QPainterPath::arcTo draws the joining line itself, from the current position to the start of
    // the arc. With centre (100, 100), radius 50 and start angle 0 the box runs from 50 to 150
    // both ways and the line ends at (150, 100). The sweep is cut to four turns either way.
    path.arcTo(box, start, std::clamp(sweep, -360.0 * 4, 360.0 * 4));
    c.State().Position = path.currentPosition();
    c.Shape(path, false);
}

// ---- path bracket ----

void BeginPath(TMetafileCanvas& c, TEmfRecord, TByteReader) { c.DC().BeginPath(); }
void EndPath(TMetafileCanvas& c, TEmfRecord, TByteReader) { c.DC().EndPath(); }
// Outside a bracket there is no open figure to close, so a finished path waiting to be drawn is
// left as it is.
void CloseFigure(TMetafileCanvas& c, TEmfRecord, TByteReader) {
    if (c.DC().Recording()) c.DC().Path().closeSubpath();
}
// The two flags are fill and stroke; this record and the two after it differ in nothing else.
void FillPath(TMetafileCanvas& c, TEmfRecord, TByteReader) { c.DrawPath(true, false); }
void StrokeAndFillPath(TMetafileCanvas& c, TEmfRecord, TByteReader) { c.DrawPath(true, true); }
void StrokePath(TMetafileCanvas& c, TEmfRecord, TByteReader) { c.DrawPath(false, true); }
void FlattenPath(TMetafileCanvas& c, TEmfRecord, TByteReader) { c.DC().FlattenPath(); }
void WidenPath(TMetafileCanvas& c, TEmfRecord, TByteReader) { c.DC().WidenPath(); }
void SelectClipPath(TMetafileCanvas& c, TEmfRecord, TByteReader r) {
    if (r.Size() >= 12) c.DC().SelectClipPath(static_cast<TRegionMode>(r.S32(8)));
}
void AbortPath(TMetafileCanvas& c, TEmfRecord, TByteReader) { c.DC().AbortPath(); }

// ---- mapping and state ----

void SetWindowExtEx(TMetafileCanvas& c, TEmfRecord, TByteReader r) { c.DC().SetWindowExt(r.S32(8), r.S32(12)); }
// Origins can be written straight into the state because the device context keeps no combined
// transform: Total builds it on request, so the next drawing record sees the change.
void SetWindowOrgEx(TMetafileCanvas& c, TEmfRecord, TByteReader r) { c.State().WindowOrg = PointL(r, 8); }
void SetViewportExtEx(TMetafileCanvas& c, TEmfRecord, TByteReader r) { c.DC().SetViewportExt(r.S32(8), r.S32(12)); }
void SetViewportOrgEx(TMetafileCanvas& c, TEmfRecord, TByteReader r) { c.State().ViewportOrg = PointL(r, 8); }
void ScaleViewportExtEx(TMetafileCanvas& c, TEmfRecord, TByteReader r) {
    if (r.Size() >= 24) c.DC().ScaleViewportExt(r.S32(8), r.S32(12), r.S32(16), r.S32(20));
}
void ScaleWindowExtEx(TMetafileCanvas& c, TEmfRecord, TByteReader r) {
    if (r.Size() >= 24) c.DC().ScaleWindowExt(r.S32(8), r.S32(12), r.S32(16), r.S32(20));
}
// The mode goes through the device context rather than straight into the state, because the number
// must first be brought into the range of mapping modes.
void SetMapMode(TMetafileCanvas& c, TEmfRecord, TByteReader r) {
    if (r.Size() >= 12) c.DC().SetMapMode(r.S32(8));
}
void SetBkMode(TMetafileCanvas& c, TEmfRecord, TByteReader r) {
    if (r.Size() >= 12) c.State().BkMode = static_cast<TBkMode>(r.S32(8));
}
void SetPolyFillMode(TMetafileCanvas& c, TEmfRecord, TByteReader r) {
    if (r.Size() >= 12) c.State().PolyFillMode = static_cast<TPolyFillMode>(r.S32(8));
}
void SetRop2(TMetafileCanvas& c, TEmfRecord, TByteReader r) {
    if (r.Size() >= 12) c.State().Rop2 = static_cast<TRop2>(r.S32(8));
}
void SetTextAlign(TMetafileCanvas& c, TEmfRecord, TByteReader r) {
    if (r.Size() >= 12) c.State().TextAlign = r.U32(8);
}
void SetTextColor(TMetafileCanvas& c, TEmfRecord, TByteReader r) {
    if (r.Size() >= 12) c.State().TextColor = r.U32(8);
}
void SetBkColor(TMetafileCanvas& c, TEmfRecord, TByteReader r) {
    if (r.Size() >= 12) c.State().BkColor = r.U32(8);
}
// Any value other than AD_CLOCKWISE selects counter-clockwise, which is also the state's default.
void SetArcDirection(TMetafileCanvas& c, TEmfRecord, TByteReader r) {
    if (r.Size() >= 12) c.State().ArcClockwise = r.S32(8) == AD_CLOCKWISE;
}
void SaveDC(TMetafileCanvas& c, TEmfRecord, TByteReader) { c.DC().Save(); }
void RestoreDC(TMetafileCanvas& c, TEmfRecord, TByteReader r) {
    if (r.Size() >= 12) c.DC().Restore(r.S32(8));
}
void SetWorldTransform(TMetafileCanvas& c, TEmfRecord, TByteReader r) {
    if (r.Size() < 32) return;
    const QTransform t = XForm(r, 8);
    // A matrix with NaN or infinity is ignored and the earlier world transform stays, since a
    // single such value would spread to each point mapped afterwards.
    if (FiniteTransform(t)) c.State().World = t;
}
void ModifyWorldTransform(TMetafileCanvas& c, TEmfRecord, TByteReader r) {
    if (r.Size() < 36) return;
    const QTransform t = XForm(r, 8);
    if (!FiniteTransform(t)) return;
    QTransform world = c.State().World;
    switch (static_cast<TWorldTransformMode>(r.U32(32))) {
        case TWorldTransformMode::MWT_IDENTITY: world = QTransform(); break;
        // Qt multiplies row vectors, so the left factor acts first. Take a world that shifts x by
        // 10 and a matrix that doubles it: the left product sends 1 to 2 and then 12, the right
        // product sends 1 to 11 and then 22.
        case TWorldTransformMode::MWT_LEFTMULTIPLY: world = t * world; break;
        case TWorldTransformMode::MWT_RIGHTMULTIPLY: world = world * t; break;
        case TWorldTransformMode::MWT_SET: world = t; break;
        default: return;
    }
    // The product is tested again because two finite matrices can still overflow when multiplied.
    if (FiniteTransform(world)) c.State().World = world;
}

// ---- clipping ----

void OffsetClipRgn(TMetafileCanvas& c, TEmfRecord, TByteReader r) {
    if (r.Size() >= 16) c.DC().OffsetClip(r.S32(8), r.S32(12));
}
void ExcludeClipRect(TMetafileCanvas& c, TEmfRecord, TByteReader r) {
    if (r.Size() >= 24) c.DC().ExcludeClip(RectL(r, 8));
}
void IntersectClipRect(TMetafileCanvas& c, TEmfRecord, TByteReader r) {
    if (r.Size() >= 24) c.DC().IntersectClip(RectL(r, 8));
}
// The region comes in device units; an empty one with the copy mode removes the clipping.
void ExtSelectClipRgn(TMetafileCanvas& c, TEmfRecord, TByteReader r) {
    if (r.Size() < 16) return;
    const uint32_t cb = r.U32(8);
    const auto mode = static_cast<TRegionMode>(r.S32(12));
    // No region data at all differs from a region without rectangles: only the copy mode acts on
    // it, by removing the clip, and the other modes leave the clip alone.
    if (cb == 0) {
        if (mode == TRegionMode::RGN_COPY) c.State().Clip.reset();
        return;
    }
    // The device transform alone is used here because a clip region bypasses the world and page
    // mapping. The two region-drawing handlers below pass Total instead, as their rectangles are
    // logical.
    if (const auto rects = RegionRects(r.Sub(16, cb)))
        c.DC().CombineClip(c.DC().RegionFromRects(*rects, c.DC().Device()), mode);
}
// Fill region with a brush object.
void FillRgn(TMetafileCanvas& c, TEmfRecord, TByteReader r) {
    if (r.Size() < 32) return;
    const uint32_t cb = r.U32(24);
    const auto* brush = c.DC().Object<TBrushObject>(r.U32(28));
    // The lookup gives null both for a slot beyond the table and for one holding another kind of
    // object, and then nothing is painted.
    if (brush == nullptr) return;
    if (const auto rects = RegionRects(r.Sub(32, cb)))
        c.FillRegion(c.DC().RegionFromRects(*rects, c.DC().Total()), *brush);
}
// Paint region with the selected brush.
void PaintRgn(TMetafileCanvas& c, TEmfRecord, TByteReader r) {
    if (r.Size() < 28) return;
    if (const auto rects = RegionRects(r.Sub(28, r.U32(24))))
        c.FillRegion(c.DC().RegionFromRects(*rects, c.DC().Total()), c.State().Brush);
}

// ---- objects ----

void SelectObject(TMetafileCanvas& c, TEmfRecord, TByteReader r) {
    // Serves the palette selection record too: both name a slot at the same offset, and the type
    // of the object found there decides what is replaced.
    if (r.Size() >= 12) c.DC().SelectObject(r.U32(8));
}
// The slot is not offered for reuse, because enhanced metafiles choose their slot numbers
// themselves and do not ask for the lowest free one.
void DeleteObject(TMetafileCanvas& c, TEmfRecord, TByteReader r) {
    if (r.Size() >= 12) c.DC().DeleteObject(r.U32(8), false);
}
void CreatePen(TMetafileCanvas& c, TEmfRecord, TByteReader r) {
    if (r.Size() < 28) return;
    TPenObject pen;
    pen.Style = r.U32(12);
    // The width is stored as a point, of which only x counts; the y part at 20 is skipped, so the
    // colour follows at 24.
    pen.Width = r.S32(16);
    pen.Color = r.U32(24);
    c.DC().SetObject(r.U32(8), pen);
}
void ExtCreatePen(TMetafileCanvas& c, TEmfRecord, TByteReader r) {
    if (r.Size() < 52) return;
    TPenObject pen;
    pen.Extended = true;
    pen.Style = r.U32(28);
    pen.Width = r.U32(32);
    pen.Color = r.U32(40);
    // Only geometric pens measure their width in logical units. Others get 0, so that the mapping
    // does not thicken them.
    if ((pen.Style & PS_TYPE_MASK) != PS_GEOMETRIC) pen.Width = 0;
    c.DC().SetObject(r.U32(8), pen);
}
void CreateBrushIndirect(TMetafileCanvas& c, TEmfRecord, TByteReader r) {
    if (r.Size() < 24) return;
    TBrushObject brush;
    brush.Style = static_cast<TLogBrushStyle>(r.S32(12));
    brush.Color = r.U32(16);
    brush.Hatch = r.S32(20);
    c.DC().SetObject(r.U32(8), brush);
}
// Mono or DIB pattern brush.
void CreatePatternBrush(TMetafileCanvas& c, TEmfRecord, TByteReader r) {
    if (r.Size() < 32) return;
    // The header and the rows are each given as an offset and a size within the record. The
    // colours are looked up in the palette selected now, so selecting another one later does not
    // change this brush.
    const uint32_t usage = r.U32(12);
    const auto image = DibImage(c.Context(), r.Sub(r.U32(16), r.U32(20)), r.Sub(r.U32(24), r.U32(28)), usage,
                                c.State().Palette.Colors);
    c.DC().SetObject(r.U32(8), PatternBrush(image));
}
void CreatePalette(TMetafileCanvas& c, TEmfRecord, TByteReader r) {
    if (r.Size() < 16) return;
    const uint16_t count = r.U16(14);
    // A palette is stored whole or not at all: each entry takes 4 bytes, so 16 entries need a
    // record of at least 80.
    if (!r.Has(16, uint64_t{count} * 4)) return;
    c.DC().SetObject(r.U32(8), TPaletteObject{PaletteEntries(r, 16, count)});
}
void ExtCreateFontIndirectW(TMetafileCanvas& c, TEmfRecord, TByteReader r) {
    // The slot number is at 8 and the wide font description fills the 92 bytes from 12, which
    // gives the minimum of 104.
    if (r.Size() >= 104) c.DC().SetObject(r.U32(8), LogFont(r, 12, true));
}

// ---- bitmaps ----

// The fields the blit records share: destination, raster operation, source rectangle, the
// bitmap's colour usage and where its header and rows lie in the record.
struct TBlitFields {
    QRectF Dest;
    TRasterOp Rop = 0;
    QRectF Source;
    uint32_t Usage = 0;
    bool HasBitmap = false;
    TByteReader Info, Bits;
};

// The bit-blit form has no source size (it is the destination's); the others store one.
std::optional<TBlitFields> ReadBlit(TEmfRecord type, TByteReader r) {
    if (r.Size() < 100) return std::nullopt;
    TBlitFields b;
    // The width and height are taken with their signs, unlike the boxes read by RectL, so the
    // canvas still sees which way a blit runs.
    b.Dest = QRectF(r.S32(24), r.S32(28), r.S32(32), r.S32(36));
    b.Rop = r.U32(40);
    double cxSrc = b.Dest.width(), cySrc = b.Dest.height();
    if (type != EMR_BITBLT) {
        // The longer forms add the source size after the shared 100 bytes, so they need a second
        // length test before it is read.
        if (r.Size() < 108) return std::nullopt;
        cxSrc = r.S32(100);
        cySrc = r.S32(104);
    }
    b.Source = QRectF(r.S32(44), r.S32(48), cxSrc, cySrc);
    b.Usage = r.U32(80);
    const uint32_t cbBmi = r.U32(88);
    b.HasBitmap = cbBmi != 0;
    b.Info = r.Sub(r.U32(84), cbBmi);
    b.Bits = r.Sub(r.U32(92), r.U32(96));
    return b;
}

// Bit-blit and stretch-blit; without a bitmap only the brush and the destination take part.
void BitBlt(TMetafileCanvas& c, TEmfRecord type, TByteReader r) {
    const std::optional<TBlitFields> b = ReadBlit(type, r);
    if (!b) return;
    if (!b->HasBitmap) {
        // An operation without a source can still paint, so the call is made with a null image. A
        // bitmap that is named but cannot be decoded draws nothing instead.
        c.Blit(QImage(), {}, b->Dest, b->Rop);
        return;
    }
    const std::optional<QImage> image = DibImage(c.Context(), b->Info, b->Bits, b->Usage, c.State().Palette.Colors);
    if (image) c.Blit(*image, b->Source, b->Dest, b->Rop);
}

// The raster-operation field holds the blend function: operation, flags, constant alpha, format.
void AlphaBlend(TMetafileCanvas& c, TEmfRecord type, TByteReader r) {
    const std::optional<TBlitFields> b = ReadBlit(type, r);
    // Blending needs source pixels, so unlike the plain blit there is nothing to do without a
    // bitmap.
    if (!b || !b->HasBitmap) return;
    const std::optional<QImage> image =
        DibImage(c.Context(), b->Info, b->Bits, b->Usage, c.State().Palette.Colors, true);
    // The constant alpha is the third byte of the field. For 0x01800000 the shift and mask give
    // 0x80, that is 128, and an opacity of about 0.5.
    if (image) c.AlphaBlend(*image, b->Source, b->Dest, ((b->Rop >> 16) & 0xFF) / 255.0);
}

// The colour in the raster-operation field is see-through.
void TransparentBlt(TMetafileCanvas& c, TEmfRecord type, TByteReader r) {
    const std::optional<TBlitFields> b = ReadBlit(type, r);
    if (!b || !b->HasBitmap) return;
    const std::optional<QImage> image = DibImage(c.Context(), b->Info, b->Bits, b->Usage, c.State().Palette.Colors);
    if (image) c.TransparentBlit(*image, b->Source, b->Dest, b->Rop);
}

// The record has one size for source and destination, so the same width and height serve both, and
// it stores no raster operation, so a plain copy is used. The source corner goes through
// DibSource, whereas the blit records above hand their source rectangle to the canvas unchanged.
void SetDIBitsToDevice(TMetafileCanvas& c, TEmfRecord, TByteReader r) {
    if (r.Size() < 76) return;
    const double xDest = r.S32(24), yDest = r.S32(28), xSrc = r.S32(32), ySrc = r.S32(36), cx = r.S32(40),
                 cy = r.S32(44);
    const std::optional<QImage> image = DibImage(c.Context(), r.Sub(r.U32(48), r.U32(52)), r.Sub(r.U32(56), r.U32(60)),
                                                 r.U32(64), c.State().Palette.Colors);
    if (image) c.Blit(*image, DibSource(*image, xSrc, ySrc, cx, cy), QRectF(xDest, yDest, cx, cy), SRCCOPY);
}

void StretchDIBits(TMetafileCanvas& c, TEmfRecord, TByteReader r) {
    if (r.Size() < 80) return;
    const double xSrc = r.S32(32), ySrc = r.S32(36), cxSrc = r.S32(40), cySrc = r.S32(44);
    const uint32_t cbBmi = r.U32(52), usage = r.U32(64), rop = r.U32(68);
    // The destination's size lies at the end of the record, apart from its corner, because the
    // source rectangle, the bitmap fields and the raster operation come between them.
    const QRectF dest(r.S32(24), r.S32(28), r.S32(72), r.S32(76));
    if (cbBmi == 0) {
        c.Blit(QImage(), {}, dest, rop);
        return;
    }
    const std::optional<QImage> image =
        DibImage(c.Context(), r.Sub(r.U32(48), cbBmi), r.Sub(r.U32(56), r.U32(60)), usage, c.State().Palette.Colors);
    if (image) c.Blit(*image, DibSource(*image, xSrc, ySrc, cxSrc, cySrc), dest, rop);
}

// ---- text ----

QString Utf16Text(TByteReader r, uint64_t at, uint32_t chars) {
    QString text;
    // The caller has checked that the characters lie inside the record, so the count is bounded
    // here. Units are appended one by one, and a surrogate pair simply arrives as two of them.
    text.reserve(chars);
    for (uint32_t i = 0; i < chars; ++i) text.append(QChar(char16_t(r.U16(at + uint64_t{i} * 2))));
    return text;
}

// Advances per character, every step bytes (8 when each also has a vertical advance); none
// when the record has none or not all of them.
std::vector<double> Advances(TByteReader r, uint32_t at, uint32_t chars, uint64_t step) {
    std::vector<double> dx;
    if (at != 0 && r.Has(at, uint64_t{chars} * step)) {
        dx.reserve(chars);
        // With a step of 8 only the first number of each pair is kept: for three characters the
        // reads are at the offset, 8 after it and 16 after it. The vertical advances are passed
        // over.
        for (uint32_t i = 0; i < chars; ++i) dx.push_back(r.S32(at + uint64_t{i} * step));
    }
    return dx;
}

// Text out with an 8-bit (A) or UTF-16 (W) string.
void ExtTextOut(TMetafileCanvas& c, TEmfRecord type, TByteReader r) {
    if (r.Size() < 76) return;
    const bool wide = type == EMR_EXTTEXTOUTW;
    const QPointF reference = PointL(r, 36);
    const uint32_t chars = r.U32(44), offString = r.U32(48), options = r.U32(52), offDx = r.U32(72);
    const QRectF rect = RectL(r, 56);
    // This test must come before the string is read: subspan has no bounds check of its own, and
    // the count also sizes the text and the advances.
    if (!r.Has(offString, uint64_t{chars} * (wide ? 2 : 1))) return;
    QString text = wide ? Utf16Text(r, offString, chars)
                        : DecodeAnsi(r.Span().subspan(offString, chars), c.State().Font);
    // The canvas is still called with the empty text, so the options and the rectangle reach it
    // even when the letters cannot be shown.
    if (options & ETO_GLYPH_INDEX) text.clear();  // glyph numbers of an unknown font
    const std::vector<double> dx = Advances(r, offDx, chars, (options & ETO_PDY) ? 8 : 4);
    // A rectangle without area is passed as none, so the canvas need not tell an unused field from
    // a real rectangle.
    const bool hasRect = rect.width() > 0 && rect.height() > 0;
    c.Text(reference, text, dx, options, hasRect ? std::optional<QRectF>(rect) : std::nullopt);
}

// ---- dispatch ----

using THandler = void (*)(TMetafileCanvas&, TEmfRecord, TByteReader);
// A handler also receives the type it was called for, so one function can serve several records,
// such as the 16-bit and 32-bit forms. A new entry must go at the place its number gives it, or
// the assertion below the table stops the build.
struct THandlerEntry {
    TEmfRecord Type;
    THandler Handle;
};

// By record type. Comments, colour management and the other types change no pixel.
constexpr THandlerEntry kHandlers[] = {
    {EMR_POLYBEZIER, PolyBezier},
    {EMR_POLYGON, Polygon},
    {EMR_POLYLINE, Polyline},
    {EMR_POLYBEZIERTO, PolyBezierTo},
    {EMR_POLYLINETO, PolylineTo},
    {EMR_POLYPOLYLINE, PolyPolyline},
    {EMR_POLYPOLYGON, PolyPolygon},
    {EMR_SETWINDOWEXTEX, SetWindowExtEx},
    {EMR_SETWINDOWORGEX, SetWindowOrgEx},
    {EMR_SETVIEWPORTEXTEX, SetViewportExtEx},
    {EMR_SETVIEWPORTORGEX, SetViewportOrgEx},
    {EMR_SETPIXELV, SetPixelV},
    {EMR_SETMAPMODE, SetMapMode},
    {EMR_SETBKMODE, SetBkMode},
    {EMR_SETPOLYFILLMODE, SetPolyFillMode},
    {EMR_SETROP2, SetRop2},
    {EMR_SETTEXTALIGN, SetTextAlign},
    {EMR_SETTEXTCOLOR, SetTextColor},
    {EMR_SETBKCOLOR, SetBkColor},
    {EMR_OFFSETCLIPRGN, OffsetClipRgn},
    {EMR_MOVETOEX, MoveToEx},
    {EMR_EXCLUDECLIPRECT, ExcludeClipRect},
    {EMR_INTERSECTCLIPRECT, IntersectClipRect},
    {EMR_SCALEVIEWPORTEXTEX, ScaleViewportExtEx},
    {EMR_SCALEWINDOWEXTEX, ScaleWindowExtEx},
    {EMR_SAVEDC, SaveDC},
    {EMR_RESTOREDC, RestoreDC},
    {EMR_SETWORLDTRANSFORM, SetWorldTransform},
    {EMR_MODIFYWORLDTRANSFORM, ModifyWorldTransform},
    {EMR_SELECTOBJECT, SelectObject},
    {EMR_CREATEPEN, CreatePen},
    {EMR_CREATEBRUSHINDIRECT, CreateBrushIndirect},
    {EMR_DELETEOBJECT, DeleteObject},
    {EMR_ANGLEARC, AngleArc},
    {EMR_ELLIPSE, Ellipse},
    {EMR_RECTANGLE, Rectangle},
    {EMR_ROUNDRECT, RoundRect},
    {EMR_ARC, ArcFamily},
    {EMR_CHORD, ArcFamily},
    {EMR_PIE, ArcFamily},
    {EMR_SELECTPALETTE, SelectObject},
    {EMR_CREATEPALETTE, CreatePalette},
    {EMR_LINETO, LineTo},
    {EMR_ARCTO, ArcFamily},
    {EMR_POLYDRAW, PolyDraw},
    {EMR_SETARCDIRECTION, SetArcDirection},
    {EMR_BEGINPATH, BeginPath},
    {EMR_ENDPATH, EndPath},
    {EMR_CLOSEFIGURE, CloseFigure},
    {EMR_FILLPATH, FillPath},
    {EMR_STROKEANDFILLPATH, StrokeAndFillPath},
    {EMR_STROKEPATH, StrokePath},
    {EMR_FLATTENPATH, FlattenPath},
    {EMR_WIDENPATH, WidenPath},
    {EMR_SELECTCLIPPATH, SelectClipPath},
    {EMR_ABORTPATH, AbortPath},
    {EMR_FILLRGN, FillRgn},
    {EMR_PAINTRGN, PaintRgn},
    {EMR_EXTSELECTCLIPRGN, ExtSelectClipRgn},
    {EMR_BITBLT, BitBlt},
    {EMR_STRETCHBLT, BitBlt},
    {EMR_SETDIBITSTODEVICE, SetDIBitsToDevice},
    {EMR_STRETCHDIBITS, StretchDIBits},
    {EMR_EXTCREATEFONTINDIRECTW, ExtCreateFontIndirectW},
    {EMR_EXTTEXTOUTA, ExtTextOut},
    {EMR_EXTTEXTOUTW, ExtTextOut},
    {EMR_POLYBEZIER16, PolyBezier},
    {EMR_POLYGON16, Polygon},
    {EMR_POLYLINE16, Polyline},
    {EMR_POLYBEZIERTO16, PolyBezierTo},
    {EMR_POLYLINETO16, PolylineTo},
    {EMR_POLYPOLYLINE16, PolyPolyline},
    {EMR_POLYPOLYGON16, PolyPolygon},
    {EMR_POLYDRAW16, PolyDraw},
    {EMR_CREATEMONOBRUSH, CreatePatternBrush},
    {EMR_CREATEDIBPATTERNBRUSHPT, CreatePatternBrush},
    {EMR_EXTCREATEPEN, ExtCreatePen},
    {EMR_ALPHABLEND, AlphaBlend},
    {EMR_TRANSPARENTBLT, TransparentBlt},
};
// Sorted and without repeats, so that a binary search finds each type.
static_assert(std::ranges::adjacent_find(kHandlers, std::ranges::greater_equal{}, &THandlerEntry::Type) ==
              std::ranges::end(kHandlers));

}  // namespace

// Plays one record on the canvas; a type without a handler is skipped silently. The record must
// begin with its type and size, since the handlers count their offsets from there.
void PlayEnhancedRecord(TMetafileCanvas& canvas, uint32_t type, TByteReader record) {
    const auto key = static_cast<TEmfRecord>(type);
    const auto* entry = std::ranges::lower_bound(kHandlers, key, {}, &THandlerEntry::Type);
    // The search gives the first entry not below the key, which for a type missing from the table
    // is the next larger one: type 13 lands on EMR_SETPIXELV, which is 15. Without the comparison
    // the wrong handler would run.
    if (entry != std::ranges::end(kHandlers) && entry->Type == key) entry->Handle(canvas, key, record);
}

}  // namespace varnel

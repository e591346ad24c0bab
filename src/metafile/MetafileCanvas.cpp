/*
 * Paints metafile operations onto a QImage, each one charged to a work limit before it touches the
 * picture. Shapes are built in logical coordinates and mapped by the device context's transform,
 * then either added to the open path bracket or sent to DrawDevice; bitmaps end in DrawImage or
 * FillBlit, and text in DrawGlyphs. Pen, brush, clip and mix mode come from the device context's
 * state at the time of painting. The one QPainter keeps its settings between calls, so operations
 * set the clip and composition mode they need. PrepareClip also resets the transform, so a drawing
 * transform must be set after it.
 */
#include "metafile/MetafileCanvas.h"

#include <QFontMetricsF>

#include <cmath>
#include <utility>

#include "metafile/MetafileGeometry.h"
#include "metafile/MetafileText.h"

namespace varnel {

TMetafileCanvas::TMetafileCanvas(const TMetafileData& data, QImage& image, const QTransform& device,
                                 const TDecodeContext& context)
    : image_(image), context_(context), painter_(&image), fonts_(FontsAvailable()), dc_(data, image.rect(), device) {
    painter_.setRenderHint(QPainter::Antialiasing, false);
    painter_.setRenderHint(QPainter::TextAntialiasing, false);
    painter_.setRenderHint(QPainter::SmoothPixmapTransform, false);
}

// ---- painting ----

namespace {

// A hatch or texture has to be worked out pixel by pixel, so it is charged more than a solid fill.
int64_t PixelWork(const QBrush& brush) {
    return brush.style() == Qt::NoBrush || brush.style() == Qt::SolidPattern ? 1 : kPatternPixelWork;
}

}  // namespace

bool TMetafileCanvas::Afford(const QRectF& deviceBounds, int64_t extraWork, int64_t pixelWork) {
    // A pixel's margin on every side: a line along an axis has bounds of no area.
    QRectF touched = deviceBounds.normalized().adjusted(-1, -1, 1, 1);
    const QRectF picture(image_.rect());
    // Bounds that are not numbers count as the whole picture.
    const bool finite = std::isfinite(touched.width()) && std::isfinite(touched.height());
    // Cutting to the picture first also keeps the area small enough for the cast to an integer
    // below, however far the shape reaches.
    touched = finite ? touched.intersected(picture) : picture;
    if (State().Clip) touched = touched.intersected(QRectF(State().Clip->boundingRect()));
    const double area = touched.isEmpty() ? 0 : std::ceil(touched.width()) * std::ceil(touched.height());
    work_ += static_cast<int64_t>(area) * pixelWork + extraWork;
    return !OverBudget();
}

// The clip region is in device pixels, but QPainter reads it through the transform in force when
// it is set. The reset therefore comes first, and callers that draw through a transform set theirs
// afterwards.
void TMetafileCanvas::PrepareClip() {
    painter_.resetTransform();
    if (State().Clip)
        painter_.setClipRegion(*State().Clip);
    else
        painter_.setClipping(false);
}

// Whenever it returns true, a composition mode has been set, so none is left over from the paint
// before. Black and white replace the caller's colours and are then painted plainly; the raster
// modes leave the colours alone and combine them with the destination bit by bit. Mixes without a
// case of their own paint as a plain copy.
bool TMetafileCanvas::PrepareMix(QColor& pen, QColor& brush) {
    switch (State().Rop2) {
        case TRop2::R2_BLACK: pen = brush = Qt::black; break;
        case TRop2::R2_WHITE: pen = brush = Qt::white; break;
        case TRop2::R2_NOP: return false;
        case TRop2::R2_NOT: painter_.setCompositionMode(QPainter::RasterOp_NotDestination); return true;
        case TRop2::R2_XORPEN: painter_.setCompositionMode(QPainter::RasterOp_SourceXorDestination); return true;
        case TRop2::R2_MASKPEN: painter_.setCompositionMode(QPainter::RasterOp_SourceAndDestination); return true;
        case TRop2::R2_MERGEPEN: painter_.setCompositionMode(QPainter::RasterOp_SourceOrDestination); return true;
        case TRop2::R2_NOTCOPYPEN: painter_.setCompositionMode(QPainter::RasterOp_NotSource); return true;
        case TRop2::R2_NOTXORPEN:
            painter_.setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
            return true;
        default: break;
    }
    painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
    return true;
}

// Takes a path already in device coordinates and draws it at once, even while a path bracket is
// open. Pen, brush, mix mode and background are read from the current state, so a caller that
// wants others swaps them there and puts them back.
void TMetafileCanvas::DrawDevice(const QPainterPath& path, bool fill, bool stroke) {
    QPen pen = stroke ? dc_.DevicePen() : QPen(Qt::NoPen);
    QBrush brush = fill ? dc_.DeviceBrush() : QBrush(Qt::NoBrush);
    if (pen.style() == Qt::NoPen && brush.style() == Qt::NoBrush) return;
    QColor penColor = pen.color(), brushColor = brush.color();
    if (!PrepareMix(penColor, brushColor)) return;
    if (State().Rop2 == TRop2::R2_BLACK || State().Rop2 == TRop2::R2_WHITE) {
        // Black and white mixes paint patterns in one plain colour.
        pen.setColor(penColor);
        // A texture takes its colours from its image, so it gives way to a solid brush; a hatch
        // keeps its style and changes only its colour.
        if (brush.style() != Qt::NoBrush)
            brush = QBrush(brushColor, brush.style() == Qt::TexturePattern ? Qt::SolidPattern : brush.style());
    }
    PrepareClip();
    painter_.setBackgroundMode(State().BkMode == TBkMode::OPAQUE ? Qt::OpaqueMode : Qt::TransparentMode);
    painter_.setBackground(QBrush(ToQColor(dc_.Resolve(State().BkColor))));
    painter_.setPen(pen);
    painter_.setBrush(brush);
    QPainterPath p = SafePath(path);
    p.setFillRule(dc_.FillRule());
    // A pen reaches half its width beyond the path: one 3 pixels wide adds 1.5, and one more pixel
    // allows for rounding.
    const double margin = pen.style() == Qt::NoPen ? 0 : pen.widthF() / 2 + 1;
    // The control points enclose every curve, so their rectangle is a cheap outer bound that needs
    // no curve to be solved.
    if (!Afford(p.controlPointRect().adjusted(-margin, -margin, margin, margin), p.elementCount() * kPathPointWork,
                PixelWork(brush)))
        return;
    painter_.drawPath(p);
}

// ---- shapes ----

void TMetafileCanvas::Shape(const QPainterPath& logical, bool fill, bool stroke) {
    // Points are mapped as they are recorded, so a transform changed later in the bracket leaves
    // the earlier figures where they were.
    const QPainterPath device = dc_.Total().map(logical);
    if (dc_.Recording()) {
        dc_.Path().addPath(device);
        return;
    }
    DrawDevice(device, fill, stroke);
}

void TMetafileCanvas::LineTo(std::vector<QPointF> points, bool bezier) {
    // Curves take their points in threes; a short remainder is no curve.
    if (bezier) points.resize(points.size() / 3 * 3);
    if (points.empty()) return;
    QPainterPath logical;
    logical.moveTo(State().Position);
    if (bezier) {
        for (size_t i = 0; i + 2 < points.size(); i += 3) logical.cubicTo(points[i], points[i + 1], points[i + 2]);
    } else {
        for (const QPointF& p : points) logical.lineTo(p);
    }
    // The position moves whether the line is recorded or drawn, and is kept in logical units, so
    // the next line starts from it under the transform then in force.
    State().Position = points.back();
    const QPainterPath device = dc_.Total().map(logical);
    if (!dc_.Recording()) {
        DrawDevice(device, false, true);
        return;
    }
    // Kept open in the path bracket: a figure goes on where the last one stopped.
    QPainterPath& path = dc_.Path();
    // A new figure starts only when the recorded path does not already end at this line's start.
    // Consecutive lines thus stay one figure, which can be filled as a whole; an extra move would
    // split it.
    if (path.elementCount() == 0 || path.currentPosition() != device.elementAt(0)) path.moveTo(device.elementAt(0));
    for (int i = 1; i < device.elementCount(); ++i) {
        const QPainterPath::Element e = device.elementAt(i);
        if (e.isLineTo()) {
            path.lineTo(e);
        } else if (e.isCurveTo() && i + 2 < device.elementCount()) {
            // QPainterPath stores a cubic as three elements, the first marked as the curve and two
            // holding data. All three are used here, and the loop index skips the other two.
            path.cubicTo(e, device.elementAt(i + 1), device.elementAt(i + 2));
            i += 2;
        }
    }
}

// Works from its own points alone and leaves the current position as it is. As curves, the first
// point is the start and each three after it make one curve, so 7 points give two and a short
// remainder is dropped. A closed line is also filled.
void TMetafileCanvas::Polyline(const std::vector<QPointF>& pts, bool closed, bool bezier) {
    if (pts.size() < 2) return;
    QPainterPath path;
    path.moveTo(pts[0]);
    if (bezier) {
        for (size_t i = 1; i + 2 < pts.size(); i += 3) path.cubicTo(pts[i], pts[i + 1], pts[i + 2]);
    } else {
        for (size_t i = 1; i < pts.size(); ++i) path.lineTo(pts[i]);
    }
    if (closed) path.closeSubpath();
    Shape(path, closed);
}

// All polygons go into one path, so where they overlap the fill rule decides what is a hole; drawn
// one by one, they would cover each other.
void TMetafileCanvas::PolyPolygon(const std::vector<std::vector<QPointF>>& polys) {
    QPainterPath path;
    for (const auto& pts : polys) {
        if (pts.size() < 2) continue;
        path.moveTo(pts[0]);
        for (size_t i = 1; i < pts.size(); ++i) path.lineTo(pts[i]);
        path.closeSubpath();
    }
    Shape(path, true);
}

void TMetafileCanvas::Rectangle(const QRectF& box) {
    QPainterPath p;
    p.addRect(box);
    Shape(p, true);
}

void TMetafileCanvas::Ellipse(const QRectF& box) {
    QPainterPath p;
    p.addEllipse(box);
    Shape(p, true);
}

// The width and height are those of the whole corner ellipse, while Qt takes radii: 20 gives a
// radius of 10. Their sign has no effect.
void TMetafileCanvas::RoundRect(const QRectF& box, double w, double h) {
    QPainterPath p;
    p.addRoundedRect(box, std::abs(w) / 2, std::abs(h) / 2);
    Shape(p, true);
}

void TMetafileCanvas::Arc(const QRectF& box, QPointF start, QPointF end, TArcKind kind, bool continueFromPosition) {
    // The radii are divisors below, so a flat or inverted box has to leave here.
    if (box.width() <= 0 || box.height() <= 0) return;
    const QPointF c = box.center();
    const double rx = box.width() / 2, ry = box.height() / 2;
    // Dividing by the radii turns a point on a ray into the ellipse angle that arcTo expects, and
    // y is negated because Qt's angles run counterclockwise while y grows downwards. In a box 200
    // by 100 at the origin, the point (200, 50) gives 0 degrees and (100, 0) gives 90.
    const auto angle = [&](QPointF p) { return std::atan2(-(p.y() - c.y()) / ry, (p.x() - c.x()) / rx) * 180 / M_PI; };
    const double a0 = angle(start), a1 = angle(end);
    bool clockwise = State().ArcClockwise;
    if (dc_.Total().determinant() < 0) clockwise = !clockwise;  // a flipped axis turns the picture over
    // The difference of two angles lies between -360 and 360, so adding 720 keeps fmod's argument
    // positive. From 0 to 90 degrees the sweep is 90 counterclockwise or -270 clockwise; equal
    // angles mean the full ellipse, not an empty arc.
    double sweep = std::fmod(a1 - a0 + 720, 360.0);
    if (clockwise) sweep = sweep == 0 ? -360 : sweep - 360;
    else if (sweep == 0) sweep = 360;
    QPainterPath path;
    // arcTo joins the path's current point to the arc with a line. From the centre that line is
    // the pie's first radius, and closing the figure adds the second; otherwise the path must
    // start on the arc itself, or a stray line would lead to it.
    if (kind == TArcKind::Pie) path.moveTo(c);
    else if (continueFromPosition) path.moveTo(State().Position);
    else {
        const double r = a0 * M_PI / 180;
        path.moveTo(c.x() + rx * std::cos(r), c.y() - ry * std::sin(r));
    }
    path.arcTo(box, a0, sweep);
    if (kind != TArcKind::Arc) path.closeSubpath();
    if (continueFromPosition) State().Position = path.currentPosition();
    Shape(path, kind != TArcKind::Arc);
}

// Paints straight onto the picture, outside any path bracket and without the mix mode. The
// coordinates are rounded down, so a device point of (10.7, 3.2) colours the pixel at (10, 3).
void TMetafileCanvas::SetPixel(QPointF logical, uint32_t colorRef) {
    const QPointF p = dc_.ToDevice(logical);
    PrepareClip();
    painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
    const QRectF pixel(std::floor(Clamp(p.x())), std::floor(Clamp(p.y())), 1, 1);
    if (!Afford(pixel, 0)) return;
    painter_.fillRect(pixel, ToQColor(dc_.Resolve(colorRef)));
}

// ---- device coordinates ----

void TMetafileCanvas::FillRegion(const QRegion& region, const TBrushObject& brush) {
    // DrawDevice takes its brush from the state, so the given one is put there for the call; the
    // mix mode in force still applies.
    const TBrushObject saved = State().Brush;
    const TPenObject savedPen = State().Pen;
    State().Brush = brush;
    QPainterPath p;
    p.addRegion(region);
    DrawDevice(p, true, false);
    State().Brush = saved;
    State().Pen = savedPen;
}

void TMetafileCanvas::DrawPath(bool fill, bool stroke) {
    if (!dc_.HasPath()) return;
    // The path was mapped to device coordinates while it was recorded, so it must not go through
    // the transform again.
    DrawDevice(dc_.TakePath(), fill, stroke);
}

// ---- bitmaps ----

namespace {

// Operations that combine the brush or nothing with the destination: a missing bitmap does not
// stop them.
bool UsesNoSource(uint8_t code) {
    return code == RopCode(PATCOPY) || code == RopCode(PATINVERT) || code == RopCode(BLACKNESS) ||
           code == RopCode(WHITENESS) || code == RopCode(DSTINVERT);
}

// The case is chosen by the operation's code alone; a code without a case copies the source.
QPainter::CompositionMode SourceComposition(uint8_t code) {
    switch (code) {
        case RopCode(SRCAND): return QPainter::RasterOp_SourceAndDestination;
        case RopCode(SRCPAINT): return QPainter::RasterOp_SourceOrDestination;
        case RopCode(SRCINVERT): return QPainter::RasterOp_SourceXorDestination;
        case RopCode(SRCERASE): return QPainter::RasterOp_SourceAndNotDestination;
        case RopCode(NOTSRCCOPY): return QPainter::RasterOp_NotSource;
        case RopCode(NOTSRCERASE): return QPainter::RasterOp_NotSourceAndNotDestination;
        case RopCode(MERGEPAINT): return QPainter::RasterOp_NotSourceOrDestination;
        default: return QPainter::CompositionMode_SourceOver;
    }
}

}  // namespace

void TMetafileCanvas::Blit(const QImage& source, QRectF src, QRectF dest, TRasterOp rop) {
    const uint8_t code = RopCode(rop);
    const QTransform total = dc_.Total();
    PrepareClip();
    if (code == RopCode(KEEPDEST)) return;
    // An operation that needs no source takes this way even when a bitmap is given. The last
    // argument is true only when the operation needed the bitmap that is missing.
    if (source.isNull() || UsesNoSource(code)) {
        FillBlit(dest, code, total, source.isNull() && !UsesNoSource(code));
        return;
    }
    painter_.setCompositionMode(SourceComposition(code));
    DrawImage(source, src, dest, total);
    painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

// The painter is set up for the operation even when the missing source leaves nothing to draw.
void TMetafileCanvas::FillBlit(QRectF dest, uint8_t code, const QTransform& total, bool sourceMissing) {
    QPainterPath p;
    p.addRect(dest);
    const QPainterPath device = SafePath(total.map(p));
    painter_.setPen(Qt::NoPen);
    switch (code) {
        case RopCode(BLACKNESS): painter_.setBrush(Qt::black); break;
        case RopCode(WHITENESS): painter_.setBrush(Qt::white); break;
        case RopCode(DSTINVERT):
            // White has every colour bit set, so the exclusive or turns each bit of the
            // destination over: 0x30 becomes 0xCF.
            painter_.setBrush(Qt::white);
            painter_.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
            break;
        default:
            painter_.setBrush(dc_.DeviceBrush());
            if (code == RopCode(PATINVERT)) painter_.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
            break;
    }
    if (code != RopCode(DSTINVERT) && code != RopCode(PATINVERT))
        painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (sourceMissing ||
        !Afford(device.controlPointRect(), device.elementCount() * kPathPointWork, PixelWork(painter_.brush())))
        return;
    painter_.drawPath(device);
    painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void TMetafileCanvas::DrawImage(const QImage& source, QRectF src, QRectF dest, const QTransform& total) {
    if (src.width() == 0 || src.height() == 0 || dest.width() == 0 || dest.height() == 0) return;
    // Negative sizes mirror the picture.
    QTransform mirror;
    // Only a difference in sign mirrors: when source and destination are both negative, the two
    // flips cancel out.
    if ((dest.width() < 0) != (src.width() < 0)) mirror.scale(-1, 1);
    if ((dest.height() < 0) != (src.height() < 0)) mirror.scale(1, -1);
    src = src.normalized();
    dest = dest.normalized();
    const QRectF deviceBounds = total.mapRect(dest);
    // Leaving here spares the copy of a mirrored bitmap that would not show, and keeps unusable
    // transforms away from the painter.
    if (!deviceBounds.intersects(QRectF(image_.rect())) || !FiniteTransform(total)) return;
    // A mirrored picture is copied first.
    if (!Afford(deviceBounds, mirror.isIdentity() ? 0 : int64_t{source.width()} * source.height())) return;
    QImage picture = mirror.isIdentity() ? source : source.transformed(mirror);
    // The mirrored copy has its columns reversed, so the source rectangle moves to the other side:
    // in a bitmap 100 wide, columns 10 to 40 are found at 60 to 70 plus 20, that is from 100 - 40
    // = 60 to 90.
    if (mirror.m11() < 0) src.moveLeft(source.width() - src.right());
    if (mirror.m22() < 0) src.moveTop(source.height() - src.bottom());
    // Set only now, after the caller's PrepareClip, so that the clip stays in device pixels.
    painter_.setTransform(total);
    painter_.drawImage(dest, picture, src);
    painter_.resetTransform();
}

// The opacity multiplies the alpha the bitmap already has. It must go back to 1 at the end,
// because no other operation sets it and they would all turn translucent.
void TMetafileCanvas::AlphaBlend(const QImage& source, QRectF src, QRectF dest, double opacity) {
    painter_.setOpacity(opacity);
    PrepareClip();
    painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
    DrawImage(source, src, dest, dc_.Total());
    painter_.setOpacity(1);
}

void TMetafileCanvas::TransparentBlit(const QImage& source, QRectF src, QRectF dest, uint32_t keyColorRef) {
    // The key is taken out of a copy of the whole bitmap.
    if (!Afford(QRectF(), int64_t{source.width()} * source.height())) return;
    QImage keyed = source.convertToFormat(QImage::Format_ARGB32);
    // The reference's top byte is dropped before the conversion, and full alpha is added because
    // the comparison covers all 32 bits. Only opaque pixels of exactly this colour match; they
    // become fully transparent, so the destination shows through.
    const uint32_t key = ColorRef(keyColorRef & 0xFFFFFF) | 0xFF000000u;
    for (int y = 0; y < keyed.height(); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(keyed.scanLine(y));
        for (int x = 0; x < keyed.width(); ++x)
            if (row[x] == key) row[x] = 0;
    }
    PrepareClip();
    painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
    DrawImage(keyed, src, dest, dc_.Total());
}

// ---- text ----

// Where the characters go, in font pixels along the baseline before the stretch.
struct TMetafileCanvas::TTextLayout {
    QFont Font;
    double Stretch = 1;
    double Ascent = 0, Descent = 0;
    std::vector<double> Positions;  // one per character when the record gives advances
    double Width = 0;
    double X = 0, Y = 0;  // the text's start relative to the reference point, by the alignment
};

// The box is filled with the background colour under a plain copy mix, whatever mix is current. It
// goes to DrawDevice directly and so is never recorded in a path bracket.
void TMetafileCanvas::OpaqueTextBox(const QRectF& rect, const QTransform& total) {
    const TBrushObject saved = State().Brush;
    const TRop2 savedRop = State().Rop2;
    State().Brush = TBrushObject{TLogBrushStyle::BS_SOLID, State().BkColor, 0, {}};
    State().Rop2 = TRop2::R2_COPYPEN;
    QPainterPath p;
    p.addRect(rect);
    DrawDevice(total.map(p), true, false);
    State().Brush = saved;
    State().Rop2 = savedRop;
}

TMetafileCanvas::TTextLayout TMetafileCanvas::LayOutText(const QString& text, const std::vector<double>& dx) const {
    TTextLayout l;
    // DeviceFont also fills in the stretch, so this must come before the scale below is worked
    // out.
    l.Font = DeviceFont(dc_.State().Font, dc_.ScaleX(), dc_.ScaleY(), l.Stretch);
    const QFontMetricsF metrics(l.Font);
    l.Ascent = metrics.ascent();
    l.Descent = metrics.descent();
    // The stretch is divided out here because Text's transform multiplies it in again. With a
    // scale of 2 and a stretch of 0.5, an advance of 10 is 40 font pixels and ends as 20 on the
    // surface.
    const double scaleX = dc_.ScaleX() / l.Stretch;
    if (!dx.empty()) {
        l.Positions.reserve(static_cast<size_t>(text.size()));
        for (qsizetype i = 0; i < text.size(); ++i) {
            l.Positions.push_back(l.Width);
            // Characters beyond the end of the advances count as zero wide, so they share one
            // position.
            l.Width += (static_cast<size_t>(i) < dx.size() ? dx[static_cast<size_t>(i)] : 0) * scaleX;
        }
    } else {
        l.Width = metrics.horizontalAdvance(text);
    }
    const uint32_t align = dc_.State().TextAlign;
    // TA_CENTER contains the bit of TA_RIGHT, so the masked value is compared as a whole; testing
    // single bits would take centred text for right-aligned. TA_BASELINE and TA_BOTTOM overlap in
    // the same way.
    switch (align & TA_CENTER) {
        case TA_RIGHT: l.X = -l.Width; break;
        case TA_CENTER: l.X = -l.Width / 2; break;
        default: break;
    }
    switch (align & TA_BASELINE) {
        case TA_BASELINE: break;
        case TA_BOTTOM: l.Y = -l.Descent; break;
        // Y places the baseline. With an ascent of 12, top-aligned text has it 12 pixels below the
        // reference point; with a descent of 3, bottom-aligned text has it 3 above.
        default: l.Y = l.Ascent; break;
    }
    return l;
}

void TMetafileCanvas::Text(QPointF reference, const QString& text, const std::vector<double>& dx, uint32_t options,
                           std::optional<QRectF> rect) {
    const QTransform total = dc_.Total();
    // The box comes before the checks on text and fonts, so a record with an empty string can
    // still fill a rectangle.
    if (rect && (options & ETO_OPAQUE)) OpaqueTextBox(*rect, total);
    if (text.isEmpty() || !fonts_) return;
    const bool updateCP = State().TextAlign & TA_UPDATECP;
    const QPointF origin = total.map(updateCP ? State().Position : reference);
    const TTextLayout layout = LayOutText(text, dx);
    if (!std::isfinite(origin.x()) || !std::isfinite(origin.y()) || !std::isfinite(layout.Width)) return;

    // Only the colour change and the refusal to draw are taken from the mix: the next line
    // replaces any raster mode, so glyphs are laid over the picture plainly.
    QColor penColor = ToQColor(dc_.Resolve(State().TextColor)), unused;
    if (!PrepareMix(penColor, unused)) return;
    painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
    PrepareClip();
    // With no clip in the state there is nothing to intersect, so the rectangle becomes the clip
    // by itself.
    if (rect && (options & ETO_CLIPPED))
        painter_.setClipRect(DeviceRect(total.mapRect(*rect)), State().Clip ? Qt::IntersectClip : Qt::ReplaceClip);
    const double angle = State().Font.Escapement / 10.0;
    // Qt applies the leftmost factor first: the stretch works along the baseline, then the text is
    // turned, then moved to its origin. Escapement is in tenths of a degree counterclockwise while
    // Qt turns clockwise, hence the minus: 900 makes the text run upwards.
    QTransform place = QTransform::fromScale(layout.Stretch, 1);
    place = place * QTransform().rotate(-angle) * QTransform::fromTranslate(Clamp(origin.x()), Clamp(origin.y()));
    DrawGlyphs(layout, text, place, penColor);
    // This happens even when the glyphs were over the limit and left out. A transform that cannot
    // be inverted leaves the position as it was.
    if (updateCP) {
        // The current position moves on by the text's advance, back in logical units.
        bool invertible = false;
        const QTransform inverse = total.inverted(&invertible);
        const QPointF end = place.map(QPointF(layout.X + layout.Width, 0));
        if (invertible) State().Position = inverse.map(end);
    }
}

void TMetafileCanvas::DrawGlyphs(const TTextLayout& layout, const QString& text, const QTransform& place,
                                 const QColor& color) {
    const QRectF box(layout.X, layout.Y - layout.Ascent, layout.Width, layout.Ascent + layout.Descent);
    if (!Afford(place.mapRect(box), text.size() * kPathPointWork)) return;
    painter_.setTransform(place);
    painter_.setFont(layout.Font);
    painter_.setPen(color);
    painter_.setBackgroundMode(State().BkMode == TBkMode::OPAQUE ? Qt::OpaqueMode : Qt::TransparentMode);
    painter_.setBackground(QBrush(ToQColor(dc_.Resolve(State().BkColor))));
    // Each character at its own position when the record gives advances.
    std::vector<std::pair<QPointF, QString>> pieces;
    if (layout.Positions.empty()) {
        // Without advances the text stays in one piece, so the font's own spacing and joining of
        // characters apply.
        pieces.emplace_back(QPointF(layout.X, layout.Y), text);
    } else {
        for (qsizetype i = 0; i < text.size(); ++i) {
            // A character outside the basic plane takes two QChars, which must be drawn together
            // at the first one's position; apart, neither half is a character.
            const qsizetype n = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
            pieces.emplace_back(QPointF(layout.X + layout.Positions[static_cast<size_t>(i)], layout.Y), text.mid(i, n));
            i += n - 1;
        }
    }
    // Turned or stretched glyphs are filled as outlines: their cached images would be
    // resampled with in-between shades. So are large ones (see kMaxCachedGlyphPixels).
    if (place.type() > QTransform::TxTranslate || layout.Font.pixelSize() > kMaxCachedGlyphPixels) {
        // drawText paints the opaque background itself, but fillPath does not, so the outline way
        // fills the box first.
        if (State().BkMode == TBkMode::OPAQUE)
            painter_.fillRect(box, ToQColor(dc_.Resolve(State().BkColor)));
        QPainterPath glyphs;
        for (const auto& [at, piece] : pieces) glyphs.addText(at, layout.Font, piece);
        painter_.fillPath(glyphs, color);
    } else {
        for (const auto& [at, piece] : pieces) painter_.drawText(at, piece);
    }
    painter_.resetTransform();
}

}  // namespace varnel

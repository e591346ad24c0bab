/*
 * Holds the state a metafile builds up as it is played, and turns it into the transforms, clip
 * regions, pens and brushes that painting needs. A logical point passes through the world
 * transform, the page mapping and the device transform. The clip and the path bracket are kept in
 * device pixels, so later mapping changes do not move them. Selecting an object copies it into the
 * state, so deleting its table slot afterwards leaves the selection intact; saving copies that
 * whole state, but not the object table or the path.
 */
#include "metafile/MetafileDC.h"

#include <algorithm>
#include <cmath>

#include "metafile/MetafileGeometry.h"
#include "metafile/MetafileLimits.h"

namespace varnel {

namespace {

// The modes whose scale comes from the window and viewport extents; in the others the extent
// setters have no effect.
bool Scalable(TMapMode mode) { return mode == TMapMode::MM_ISOTROPIC || mode == TMapMode::MM_ANISOTROPIC; }

// Pixels per millimetre of the reference device along one axis: an enhanced metafile's own
// device when its header gives one, else the 96-dpi screen.
double PixelsPerMm(const TMetafileData& data, int32_t pixels, int32_t millimeters) {
    constexpr double kScreenPixelsPerMm = 96.0 / 25.4;
    // The cast avoids integer division: 1000 pixels over 300 millimetres give 3.33, not 3.
    return data.Kind == TMetafileKind::Enhanced && pixels > 0 && millimeters > 0 ? double(pixels) / millimeters
                                                                                  : kScreenPixelsPerMm;
}

}  // namespace

// The two kinds start differently: an enhanced metafile keeps the device transform as its last
// step, while the other kind turns it into the initial viewport.
TMetafileDC::TMetafileDC(const TMetafileData& data, const QRect& surface, const QTransform& device)
    : data_(data), surface_(surface), device_(device) {
    state_.Font.Height = 0;
    state_.Font.Face = QStringLiteral("sans-serif");
    if (data.Kind == TMetafileKind::Enhanced) {
        // The handle count is read from the metafile, so the table's first size is capped.
        objects_.resize(std::min<size_t>(data.Handles, kMaxObjects));
    } else {
        // A placeable metafile is played with its bounding box as the window onto the
        // target; its own window records then refine that.
        objects_.resize(data.Objects);
        state_.MapMode = TMapMode::MM_ANISOTROPIC;
        state_.WindowOrg = QPointF(data.Box.Left, data.Box.Top);
        // The differences keep their sign, so a box whose Bottom lies above its Top gives a
        // negative extent and turns that axis over.
        state_.WindowExt = QSizeF(data.Box.Right - data.Box.Left, data.Box.Bottom - data.Box.Top);
        // The device transform takes the unit square to the target area, so mapping that square
        // yields the viewport.
        const QRectF target = device.mapRect(QRectF(0, 0, 1, 1));
        state_.ViewportOrg = target.topLeft();
        state_.ViewportExt = target.size();
        // The viewport now contains this transform; left in place, it would be applied a second
        // time in Total.
        device_ = QTransform();
    }
}

// ---- coordinates ----

QTransform TMetafileDC::Page() const {
    const TDCState& s = state_;
    double sx = 1, sy = 1;
    const double pxPerMmX = PixelsPerMm(data_, data_.DevicePixelsX, data_.DeviceMillimetersX);
    const double pxPerMmY = PixelsPerMm(data_, data_.DevicePixelsY, data_.DeviceMillimetersY);
    switch (s.MapMode) {
        // In the fixed modes y points up, hence the negative sy. One unit here is a tenth of a
        // millimetre: at 96 dpi, 100 units are 10 mm, about 37.8 pixels.
        case TMapMode::MM_LOMETRIC: sx = 0.1 * pxPerMmX; sy = -0.1 * pxPerMmY; break;
        case TMapMode::MM_HIMETRIC: sx = 0.01 * pxPerMmX; sy = -0.01 * pxPerMmY; break;
        // The English modes count hundredths and thousandths of an inch, written here in
        // millimetres: 0.01 inch is 0.254 mm.
        case TMapMode::MM_LOENGLISH: sx = 0.254 * pxPerMmX; sy = -0.254 * pxPerMmY; break;
        case TMapMode::MM_HIENGLISH: sx = 0.0254 * pxPerMmX; sy = -0.0254 * pxPerMmY; break;
        case TMapMode::MM_TWIPS: sx = 25.4 / 1440 * pxPerMmX; sy = -25.4 / 1440 * pxPerMmY; break;
        case TMapMode::MM_ISOTROPIC:
        case TMapMode::MM_ANISOTROPIC:
            // A window of 1000 by 500 on a viewport of 200 by 200 gives scales of 0.2 and 0.4; the
            // isotropic mode then uses 0.2 for both, so the picture fits and keeps its
            // proportions.
            sx = s.ViewportExt.width() / s.WindowExt.width();
            sy = s.ViewportExt.height() / s.WindowExt.height();
            if (s.MapMode == TMapMode::MM_ISOTROPIC) {
                const double m = std::min(std::abs(sx), std::abs(sy));
                // The smaller size is shared but each axis keeps its sign, so a flipped axis stays
                // flipped.
                sx = std::copysign(m, sx);
                sy = std::copysign(m, sy);
            }
            break;
        default: break;
    }
    // The window origin is moved to zero before scaling and the viewport origin added after it, so
    // the first lands exactly on the second.
    return QTransform::fromTranslate(-s.WindowOrg.x(), -s.WindowOrg.y()) * QTransform::fromScale(sx, sy) *
           QTransform::fromTranslate(s.ViewportOrg.x(), s.ViewportOrg.y());
}

// Qt applies the leftmost factor first, so the order of this product is the order in which a point
// is mapped.
QTransform TMetafileDC::Total() const { return state_.World * Page() * device_; }

// Enhanced metafiles give regions in device units, Windows metafiles in logical units.
QTransform TMetafileDC::RegionTransform() const { return data_.Kind == TMetafileKind::Enhanced ? device_ : Total(); }

// The length of one horizontal logical unit in device pixels. Taking the length of the mapped
// vector keeps it right under rotation and positive on a flipped axis.
double TMetafileDC::ScaleX() const {
    const QTransform t = Total();
    return std::hypot(t.m11(), t.m12());
}

double TMetafileDC::ScaleY() const {
    const QTransform t = Total();
    return std::hypot(t.m21(), t.m22());
}

void TMetafileDC::SetMapMode(int32_t mode) {
    // A mode outside the range becomes the nearest valid one: 0 acts as MM_TEXT, 9 as
    // MM_ANISOTROPIC.
    state_.MapMode = static_cast<TMapMode>(std::clamp<int32_t>(mode, static_cast<int32_t>(TMapMode::MM_TEXT),
                                                               static_cast<int32_t>(TMapMode::MM_ANISOTROPIC)));
}

void TMetafileDC::SetWindowExt(double x, double y) {
    // Page divides by the window extent, so a zero on either axis rejects the pair and the old
    // extent stays.
    if (x == 0 || y == 0) return;
    if (Scalable(state_.MapMode)) state_.WindowExt = QSizeF(x, y);
}

void TMetafileDC::SetViewportExt(double x, double y) {
    // A zero viewport would flatten the mapping to a line, which could not be inverted to find the
    // current position after text.
    if (x == 0 || y == 0) return;
    if (Scalable(state_.MapMode)) state_.ViewportExt = QSizeF(x, y);
}

namespace {

void ScaleExt(QSizeF& ext, TMapMode mode, int32_t xNum, int32_t xDen, int32_t yNum, int32_t yDen) {
    // A zero denominator cannot be divided by, and a zero numerator would bring in the zero extent
    // that the setters refuse.
    if (xDen == 0 || yDen == 0 || xNum == 0 || yNum == 0) return;
    if (!Scalable(mode)) return;
    // The extents are floating point, so the product neither overflows nor truncates: 100 scaled
    // by 2/3 is 66.67.
    ext = QSizeF(ext.width() * xNum / xDen, ext.height() * yNum / yDen);
}

}  // namespace

// Enlarging the window shrinks the picture, since Page divides by it; a factor of 2/1 halves the
// scale.
void TMetafileDC::ScaleWindowExt(int32_t xNum, int32_t xDen, int32_t yNum, int32_t yDen) {
    ScaleExt(state_.WindowExt, state_.MapMode, xNum, xDen, yNum, yDen);
}

void TMetafileDC::ScaleViewportExt(int32_t xNum, int32_t xDen, int32_t yNum, int32_t yDen) {
    ScaleExt(state_.ViewportExt, state_.MapMode, xNum, xDen, yNum, yDen);
}

// ---- saved states ----

void TMetafileDC::Save() {
    // Once the limit is reached nothing more is stored, which bounds the memory a long run of
    // saves can take.
    if (saved_.size() < kMaxSavedStates) saved_.push_back(state_);
}

void TMetafileDC::Restore(int32_t which) {
    // Negative values count back from the newest state, positive ones forward from the oldest,
    // starting at 1. With three saved, -1 is index 2 and 1 is index 0; 0 becomes -1 and is
    // rejected below. The 64-bit sum cannot overflow.
    int64_t target = which < 0 ? static_cast<int64_t>(saved_.size()) + which : int64_t{which} - 1;
    if (target < 0 || target >= static_cast<int64_t>(saved_.size())) return;
    state_ = saved_[static_cast<size_t>(target)];
    // Drops the restored state together with those saved after it, so the same level cannot be
    // restored twice.
    saved_.resize(static_cast<size_t>(target));
}

// ---- clipping ----

void TMetafileDC::CombineClip(const QRegion& region, TRegionMode mode) {
    // No clip means the whole surface, so the first exclusion cuts a hole in the full image. An
    // empty region, by contrast, is a real clip that hides everything.
    const QRegion current = state_.Clip.value_or(QRegion(surface_));
    switch (mode) {
        case TRegionMode::RGN_AND: state_.Clip = current.intersected(region); break;
        case TRegionMode::RGN_OR: state_.Clip = current.united(region); break;
        case TRegionMode::RGN_XOR: state_.Clip = current.xored(region); break;
        case TRegionMode::RGN_DIFF: state_.Clip = current.subtracted(region); break;
        case TRegionMode::RGN_COPY: state_.Clip = region; break;
        default: break;
    }
}

void TMetafileDC::IntersectClip(const QRectF& logical) {
    // mapRect returns the bounding box, so under a rotation the clip becomes the upright rectangle
    // around the turned one.
    CombineClip(QRegion(DeviceRect(Total().mapRect(logical))), TRegionMode::RGN_AND);
}

void TMetafileDC::ExcludeClip(const QRectF& logical) {
    CombineClip(QRegion(DeviceRect(Total().mapRect(logical))), TRegionMode::RGN_DIFF);
}

void TMetafileDC::OffsetClip(double dx, double dy) {
    if (!state_.Clip) return;
    const QTransform t = Total();
    // Subtracting the mapped origin leaves the scale and rotation but no translation: at a scale
    // of 2, an offset of 10 moves the clip 20 pixels wherever the origins are.
    const QPointF d = t.map(QPointF(dx, dy)) - t.map(QPointF(0, 0));
    state_.Clip->translate(static_cast<int>(std::lround(Clamp(d.x()))), static_cast<int>(std::lround(Clamp(d.y()))));
}

QRegion TMetafileDC::RegionFromRects(const std::vector<QRect>& rects, const QTransform& t) const {
    std::vector<QRect> device;
    device.reserve(rects.size());
    for (const QRect& r : rects) device.push_back(DeviceRect(t.mapRect(QRectF(r))));
    return RegionOf(std::move(device));
}

// ---- objects ----

void TMetafileDC::AddObjectLowest(TObject object) {
    size_t slot;
    // Freed slots are used up before untouched ones. Records name objects by slot number, so the
    // order in which slots are given out decides which object a later record selects.
    if (!freed_.empty()) {
        slot = freed_.top();
        freed_.pop();
    } else if (nextUnused_ < objects_.size()) {
        slot = nextUnused_++;
    } else {
        return;  // the table is full: the object is lost, as when the platform refuses it
    }
    objects_[slot] = std::move(object);
}

void TMetafileDC::SetObject(uint32_t index, TObject object) {
    // Slot 0 is not available to records, and the upper limit keeps a wild index from growing the
    // table without bound. An object already in the slot is replaced.
    if (index == 0 || index >= kMaxObjects) return;
    if (index >= objects_.size()) objects_.resize(index + 1);
    objects_[index] = std::move(object);
}

void TMetafileDC::DeleteObject(uint32_t index, bool freeSlot) {
    // A slot that is already empty returns here, so deleting twice cannot queue the same slot
    // twice and hand it to two objects.
    if (index >= objects_.size() || std::holds_alternative<std::monostate>(objects_[index])) return;
    objects_[index] = std::monostate{};
    if (freeSlot) freed_.push(index);
}

// An empty slot matches none of the types and leaves the state alone. A region is mapped with the
// transform in force now and replaces the clip instead of narrowing it.
void TMetafileDC::Select(const TObject& object) {
    if (const auto* pen = std::get_if<TPenObject>(&object)) state_.Pen = *pen;
    else if (const auto* brush = std::get_if<TBrushObject>(&object)) state_.Brush = *brush;
    else if (const auto* font = std::get_if<TFontObject>(&object)) state_.Font = *font;
    else if (const auto* region = std::get_if<TRegionObject>(&object))
        state_.Clip = RegionFromRects(region->Rects, RegionTransform());
}

void TMetafileDC::SelectStock(uint32_t stock) {
    // The helpers build a fresh object, so no hatch, pattern or width of the earlier selection
    // carries over.
    const auto brush = [this](uint32_t color, TLogBrushStyle style = TLogBrushStyle::BS_SOLID) {
        TBrushObject b;
        b.Style = style;
        b.Color = color;
        state_.Brush = b;
    };
    const auto pen = [this](uint32_t color, uint32_t style = PS_SOLID) {
        TPenObject p;
        p.Style = style;
        p.Color = color;
        state_.Pen = p;
    };
    const auto font = [this](const QString& face) {
        state_.Font = TFontObject{};
        state_.Font.Face = face;
    };
    switch (static_cast<TStockObject>(stock)) {
        case TStockObject::WHITE_BRUSH: brush(0xFFFFFF); break;
        case TStockObject::LTGRAY_BRUSH: brush(0xC0C0C0); break;
        case TStockObject::GRAY_BRUSH: brush(0x808080); break;
        case TStockObject::DKGRAY_BRUSH: brush(0x404040); break;
        case TStockObject::BLACK_BRUSH: brush(0x000000); break;
        case TStockObject::NULL_BRUSH: brush(0xFFFFFF, TLogBrushStyle::BS_NULL); break;
        case TStockObject::WHITE_PEN: pen(0xFFFFFF); break;
        case TStockObject::BLACK_PEN: pen(0); break;
        case TStockObject::NULL_PEN: pen(0, PS_NULL); break;
        case TStockObject::OEM_FIXED_FONT:
        case TStockObject::ANSI_FIXED_FONT:
        case TStockObject::SYSTEM_FIXED_FONT: font(QStringLiteral("monospace")); break;
        case TStockObject::ANSI_VAR_FONT:
        case TStockObject::SYSTEM_FONT:
        case TStockObject::DEVICE_DEFAULT_FONT:
        case TStockObject::DEFAULT_GUI_FONT: font(QStringLiteral("sans-serif")); break;
        case TStockObject::DEFAULT_PALETTE: state_.Palette = TPaletteObject{}; break;
        default: break;
    }
}

void TMetafileDC::SelectObject(uint32_t index) {
    // The top bit marks a stock object and the remaining bits its number, so 0x80000005 selects
    // stock object 5, the null brush.
    if (index & ENHMETA_STOCK_OBJECT) {
        SelectStock(index & ~ENHMETA_STOCK_OBJECT);
        return;
    }
    // An index beyond the table leaves the current selection in place.
    if (index < objects_.size()) Select(objects_[index]);
}

// ---- pens, brushes and colours ----

uint32_t TMetafileDC::Resolve(uint32_t colorRef) const {
    // The top byte tells a palette index from a plain colour: 0x01000003 is entry 3 of the
    // selected palette. An index past its end gives 0; for other values the top byte is dropped.
    if ((colorRef >> 24) == PALETTEINDEX_FLAG) {
        const uint32_t i = colorRef & 0xFFFF;
        return i < state_.Palette.Colors.size() ? state_.Palette.Colors[i] : 0;
    }
    return ColorRef(colorRef & 0xFFFFFF);
}

QPen TMetafileDC::DevicePen() const {
    const TPenObject& p = state_.Pen;
    const uint32_t style = p.Style & PS_STYLE_MASK;
    if (style == PS_NULL) return QPen(Qt::NoPen);
    // The square root of the area factor is a mean scale for both axes: with scales of 2 and 8 it
    // is 4, so a width of 3 becomes 12 pixels.
    double width = p.Width * std::sqrt(std::abs(Total().determinant()));
    // An overflowing or undefined transform falls back to the thinnest pen.
    if (!std::isfinite(width)) width = 0;
    width = std::min(std::round(width), kMaxPenWidth);
    QPen pen(ToQColor(Resolve(p.Color)));
    const bool cosmetic = width <= 1;
    // Width 0 is Qt's cosmetic pen, one pixel wide whatever the painter's transform.
    pen.setWidthF(cosmetic ? 0 : width);
    // Old-style pens wider than a pixel are always solid.
    const bool dashed = cosmetic || (p.Extended && (p.Style & PS_TYPE_MASK) == PS_GEOMETRIC);
    switch (dashed ? style : PS_SOLID) {
        case PS_DASH: pen.setStyle(Qt::DashLine); break;
        case PS_DOT: pen.setStyle(Qt::DotLine); break;
        case PS_DASHDOT: pen.setStyle(Qt::DashDotLine); break;
        case PS_DASHDOTDOT: pen.setStyle(Qt::DashDotDotLine); break;
        default: pen.setStyle(Qt::SolidLine); break;
    }
    Qt::PenCapStyle cap = Qt::RoundCap;
    Qt::PenJoinStyle join = Qt::RoundJoin;
    // Old-style pens carry no cap or join flags and keep the round defaults.
    if (p.Extended) {
        if ((p.Style & PS_ENDCAP_MASK) == PS_ENDCAP_SQUARE) cap = Qt::SquareCap;
        if ((p.Style & PS_ENDCAP_MASK) == PS_ENDCAP_FLAT) cap = Qt::FlatCap;
        if ((p.Style & PS_JOIN_MASK) == PS_JOIN_BEVEL) join = Qt::BevelJoin;
        if ((p.Style & PS_JOIN_MASK) == PS_JOIN_MITER) join = Qt::MiterJoin;
    }
    pen.setCapStyle(cap);
    pen.setJoinStyle(join);
    return pen;
}

QBrush TMetafileDC::DeviceBrush() const {
    const TBrushObject& b = state_.Brush;
    const QColor color = ToQColor(Resolve(b.Color));
    switch (b.Style) {
        case TLogBrushStyle::BS_NULL: return QBrush(Qt::NoBrush);
        case TLogBrushStyle::BS_HATCHED: {
            static constexpr Qt::BrushStyle kHatches[] = {Qt::HorPattern,   Qt::VerPattern,   Qt::FDiagPattern,
                                                          Qt::BDiagPattern, Qt::CrossPattern, Qt::DiagCrossPattern};
            // The hatch number indexes the table directly; a number outside 0 to 5 gives a solid
            // brush instead of reading past its end.
            return QBrush(color, b.Hatch >= 0 && b.Hatch < 6 ? kHatches[b.Hatch] : Qt::SolidPattern);
        }
        case TLogBrushStyle::BS_PATTERN:
        case TLogBrushStyle::BS_DIBPATTERN:
        case TLogBrushStyle::BS_DIBPATTERNPT:
            // A pattern brush whose bitmap is missing falls back to its plain colour.
            if (!b.Pattern.isNull()) return QBrush(b.Pattern);
            return QBrush(color);
        default: return QBrush(color);
    }
}

Qt::FillRule TMetafileDC::FillRule() const {
    return state_.PolyFillMode == TPolyFillMode::WINDING ? Qt::WindingFill : Qt::OddEvenFill;
}

// ---- path bracket ----

void TMetafileDC::BeginPath() {
    // Starting a new bracket discards whatever an earlier one had collected.
    recording_ = true;
    hasPath_ = true;
    path_ = QPainterPath();
}

void TMetafileDC::AbortPath() {
    recording_ = hasPath_ = false;
    path_ = QPainterPath();
}

QPainterPath TMetafileDC::TakePath() {
    // Copied out first, because AbortPath empties the member.
    const QPainterPath path = path_;
    AbortPath();
    return path;
}

void TMetafileDC::FlattenPath() {
    if (!hasPath_) return;
    QPainterPath flat;
    // Curves are split into line segments in device pixels, so their smoothness suits the final
    // size. The bracket keeps its path.
    for (const QPolygonF& polygon : path_.toSubpathPolygons()) flat.addPolygon(polygon);
    path_ = flat;
}

void TMetafileDC::WidenPath() {
    if (!hasPath_) return;
    QPainterPathStroker stroker(DevicePen());
    // A cosmetic pen reports width 0, which would widen to nothing useful, so the outline is at
    // least one pixel wide. Caps, joins and dashes come from the pen.
    stroker.setWidth(std::max<double>(1, DevicePen().widthF()));
    path_ = stroker.createStroke(SafePath(path_));
}

void TMetafileDC::SelectClipPath(TRegionMode mode) {
    if (!hasPath_) return;
    QPainterPath p = SafePath(path_);
    // The polygon fill mode decides which overlapping parts count as inside, just as when the path
    // is painted.
    p.setFillRule(FillRule());
    CombineClip(RegionOfPath(p, surface_), mode);
    // The path is used up by becoming a clip, so a later request to draw it finds none.
    AbortPath();
}

}  // namespace varnel

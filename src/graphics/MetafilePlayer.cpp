#include "graphics/MetafilePlayer.h"

// Qt is used here and nowhere else in the graphic classes: it rasterises shapes and text.
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QTransform>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <optional>
#include <queue>
#include <string>
#include <variant>

// The font library keeps a few blocks it never frees; they are not ours to report in
// sanitizer builds of the tests, the fuzzers and the command line.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace varnel {

namespace {

// ---- Qt start-up -------------------------------------------------------------------------

void QuietMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtCriticalMsg || type == QtFatalMsg) fprintf(stderr, "%s\n", qPrintable(message));
}

// Text needs Qt's font database, which needs a GUI application object. The desktop program
// has one; the command line and the tests get one on the offscreen platform, made once.
bool FontsAvailable() {
    if (QCoreApplication::instance() == nullptr) {
        static int argc = 3;
        static char arg0[] = "varnel", arg1[] = "-platform", arg2[] = "offscreen";
        static char* argv[] = {arg0, arg1, arg2, nullptr};
        qInstallMessageHandler(QuietMessages);
        static QGuiApplication* application = new QGuiApplication(argc, argv);
        (void)application;
    }
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

}  // namespace

void PrepareMetafilePlayer() { FontsAvailable(); }

namespace {

// ---- Drawing-state constants -------------------------------------------------------------

enum : int {
    MM_TEXT = 1, MM_LOMETRIC, MM_HIMETRIC, MM_LOENGLISH, MM_HIENGLISH, MM_TWIPS, MM_ISOTROPIC, MM_ANISOTROPIC
};
enum : int { TRANSPARENT = 1, OPAQUE = 2 };
enum : int { ALTERNATE = 1, WINDING = 2 };
enum : int { PS_SOLID = 0, PS_DASH, PS_DOT, PS_DASHDOT, PS_DASHDOTDOT, PS_NULL, PS_INSIDEFRAME, PS_USERSTYLE };
constexpr uint32_t PS_STYLE_MASK = 0x0F, PS_ENDCAP_MASK = 0x0F00, PS_JOIN_MASK = 0xF000, PS_TYPE_MASK = 0xF0000;
constexpr uint32_t PS_ENDCAP_SQUARE = 0x100, PS_ENDCAP_FLAT = 0x200, PS_JOIN_BEVEL = 0x1000, PS_JOIN_MITER = 0x2000;
constexpr uint32_t PS_GEOMETRIC = 0x10000;
enum : int { BS_SOLID = 0, BS_NULL = 1, BS_HATCHED = 2, BS_PATTERN = 3, BS_DIBPATTERN = 5, BS_DIBPATTERNPT = 6 };
enum : int { TA_UPDATECP = 1, TA_RIGHT = 2, TA_CENTER = 6, TA_BOTTOM = 8, TA_BASELINE = 24 };
constexpr uint32_t ETO_OPAQUE = 2, ETO_CLIPPED = 4, ETO_GLYPH_INDEX = 0x10, ETO_PDY = 0x2000;
enum : int { RGN_AND = 1, RGN_OR, RGN_XOR, RGN_DIFF, RGN_COPY };
constexpr uint8_t SYMBOL_CHARSET = 2;

// Ternary raster codes of block copies (the byte in bits 16-23).
constexpr uint8_t ROP_SRCPAINT = 0xEE, ROP_SRCAND = 0x88, ROP_SRCINVERT = 0x66,
                  ROP_SRCERASE = 0x44, ROP_NOTSRCCOPY = 0x33, ROP_NOTSRCERASE = 0x11, ROP_MERGEPAINT = 0xBB,
                  ROP_PATCOPY = 0xF0, ROP_PATINVERT = 0x5A, ROP_DSTINVERT = 0x55, ROP_BLACKNESS = 0x00,
                  ROP_WHITENESS = 0xFF, ROP_KEEP = 0xAA;

// Device coordinates are kept within this range so that hostile coordinates cannot push the
// rasteriser into overflow or endless work; real pictures never come near it.
constexpr double kCoordinateLimit = 1 << 22;
constexpr double kMaxPenWidth = 1 << 14;
constexpr double kMaxFontPixels = 1 << 14;
constexpr double kMaxCachedGlyphPixels = 128;
constexpr int64_t kMaxBitmapPixels = int64_t{1} << 26;
constexpr size_t kMaxSavedStates = 4096;
constexpr size_t kMaxObjects = 65536;
constexpr size_t kMaxRegionRects = 1 << 16;

// ---- Objects ---------------------------------------------------------------------------

struct TPenObject {
    uint32_t Style = PS_SOLID;
    double Width = 0;  // logical units; 0 = one device pixel
    uint32_t Color = 0;
    bool Extended = false;
};
struct TBrushObject {
    int Style = BS_SOLID;
    uint32_t Color = 0xFFFFFF;
    int Hatch = 0;
    QImage Pattern;
};
struct TFontObject {
    int32_t Height = 0, Width = 0, Escapement = 0, Weight = 0;
    bool Italic = false, Underline = false, Strikeout = false;
    uint8_t Charset = 0, PitchAndFamily = 0;
    QString Face;
};
struct TPaletteObject {
    std::vector<uint32_t> Colors;  // 0x00RRGGBB
};
struct TRegionObject {
    std::vector<QRect> Rects;
};
using TObject = std::variant<std::monostate, TPenObject, TBrushObject, TFontObject, TPaletteObject, TRegionObject>;

struct TDCState {
    int MapMode = MM_TEXT;
    QPointF WindowOrg{0, 0}, ViewportOrg{0, 0};
    QSizeF WindowExt{1, 1}, ViewportExt{1, 1};
    QTransform World;
    int BkMode = OPAQUE;
    uint32_t BkColor = 0xFFFFFF;
    uint32_t TextColor = 0;
    int PolyFillMode = ALTERNATE;
    int Rop2 = 13;  // copy pen
    uint32_t TextAlign = 0;
    bool ArcClockwise = false;
    TPenObject Pen;
    TBrushObject Brush;
    TFontObject Font;
    TPaletteObject Palette;
    QPointF Position{0, 0};  // logical
    std::optional<QRegion> Clip;  // device pixels; none: the whole surface
};

uint32_t ColorRef(uint32_t c) {  // COLORREF (0x00BBGGRR) to 0x00RRGGBB
    return (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
}
QColor ToQColor(uint32_t rgb) { return QColor::fromRgb(rgb | 0xFF000000u); }

double Clamp(double v) {
    if (!std::isfinite(v)) return 0;
    return std::clamp(v, -kCoordinateLimit, kCoordinateLimit);
}

QPainterPath SafePath(QPainterPath path) {
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        path.setElementPositionAt(i, Clamp(e.x), Clamp(e.y));
    }
    return path;
}

bool FiniteTransform(const QTransform& t) {
    for (double v : {t.m11(), t.m12(), t.m21(), t.m22(), t.dx(), t.dy()})
        if (!std::isfinite(v) || std::abs(v) > 1e12) return false;
    return true;
}

// The region made of many rectangles, joined pairwise so that large counts stay fast.
QRegion RegionOf(std::vector<QRect> rects) {
    std::vector<QRegion> parts;
    parts.reserve(rects.size());
    for (const QRect& r : rects)
        if (!r.isEmpty()) parts.emplace_back(r);
    if (parts.empty()) return QRegion();
    while (parts.size() > 1) {
        std::vector<QRegion> next;
        next.reserve(parts.size() / 2 + 1);
        for (size_t i = 0; i + 1 < parts.size(); i += 2) next.push_back(parts[i].united(parts[i + 1]));
        if (parts.size() % 2) next.push_back(parts.back());
        parts = std::move(next);
    }
    return parts.front();
}

QRect DeviceRect(const QRectF& r) {
    const QRectF n = r.normalized();
    const auto c = [](double v) { return static_cast<int>(std::lround(Clamp(v))); };
    return QRect(QPoint(c(n.left()), c(n.top())), QPoint(c(n.right()) - 1, c(n.bottom()) - 1));
}

// Characters of an 8-bit string: Windows-1252 for text fonts, the symbol font's own letters
// mapped to their Unicode forms.
QString DecodeAnsi(std::span<const uint8_t> bytes, const TFontObject& font) {
    static constexpr char16_t kCp1252[32] = {
        0x20AC, 0x81, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x8D, 0x017D, 0x8F, 0x90, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D, 0x017E, 0x0178};
    static constexpr char16_t kGreekUpper[26] = {0x391, 0x392, 0x3A7, 0x394, 0x395, 0x3A6, 0x393, 0x397, 0x399,
                                                 0x3D1, 0x39A, 0x39B, 0x39C, 0x39D, 0x39F, 0x3A0, 0x398, 0x3A1,
                                                 0x3A3, 0x3A4, 0x3A5, 0x3C2, 0x3A9, 0x39E, 0x3A8, 0x396};
    static constexpr char16_t kGreekLower[26] = {0x3B1, 0x3B2, 0x3C7, 0x3B4, 0x3B5, 0x3C6, 0x3B3, 0x3B7, 0x3B9,
                                                 0x3D5, 0x3BA, 0x3BB, 0x3BC, 0x3BD, 0x3BF, 0x3C0, 0x3B8, 0x3C1,
                                                 0x3C3, 0x3C4, 0x3C5, 0x3D6, 0x3C9, 0x3BE, 0x3C8, 0x3B6};
    static constexpr std::pair<uint8_t, char16_t> kSymbols[] = {
        {0x22, 0x2200}, {0x24, 0x2203}, {0x27, 0x220B}, {0x2A, 0x2217}, {0x2D, 0x2212}, {0x40, 0x2245},
        {0x5C, 0x2234}, {0x5E, 0x22A5}, {0xA2, 0x2032}, {0xA3, 0x2264}, {0xA5, 0x221E}, {0xAC, 0x2190},
        {0xAD, 0x2191}, {0xAE, 0x2192}, {0xAF, 0x2193}, {0xB0, 0x00B0}, {0xB1, 0x00B1}, {0xB2, 0x2033},
        {0xB3, 0x2265}, {0xB4, 0x00D7}, {0xB6, 0x2202}, {0xB7, 0x2022}, {0xB8, 0x00F7}, {0xB9, 0x2260},
        {0xBA, 0x2261}, {0xBB, 0x2248}, {0xBC, 0x2026}, {0xC4, 0x2297}, {0xC5, 0x2295}, {0xC7, 0x2229},
        {0xC8, 0x222A}, {0xCE, 0x2208}, {0xCF, 0x2209}, {0xD1, 0x2207}, {0xD5, 0x220F}, {0xD6, 0x221A},
        {0xD9, 0x2227}, {0xDA, 0x2228}, {0xE1, 0x2329}, {0xE5, 0x2211}, {0xF1, 0x232A}, {0xF2, 0x222B}};
    const bool symbol = font.Charset == SYMBOL_CHARSET || font.Face.compare("Symbol", Qt::CaseInsensitive) == 0;
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    for (uint8_t b : bytes) {
        char16_t c = b;
        if (symbol) {
            if (b >= 'A' && b <= 'Z') c = kGreekUpper[b - 'A'];
            else if (b >= 'a' && b <= 'z') c = kGreekLower[b - 'a'];
            else
                for (const auto& [code, uni] : kSymbols)
                    if (code == b) c = uni;
        } else if (b >= 0x80 && b < 0xA0) {
            c = kCp1252[b - 0x80];
        }
        text.append(QChar(c));
    }
    return text;
}

QImage ToQImage(const TDIBPixels& dib, bool keepAlpha) {
    QImage image(dib.Width, dib.Height, keepAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (image.isNull()) return image;
    for (int32_t y = 0; y < dib.Height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(image.scanLine(y));
        const uint32_t* src = dib.Pixels.data() + static_cast<size_t>(y) * dib.Width;
        for (int32_t x = 0; x < dib.Width; ++x) row[x] = keepAlpha ? src[x] : (src[x] | 0xFF000000u);
    }
    return image;
}

// ---- The player ------------------------------------------------------------------------

class TPlayer {
public:
    TPlayer(const TMetafileData& data, QImage& image, const QTransform& device)
        : data_(data), image_(image), painter_(&image), device_(device), fonts_(FontsAvailable()) {
        painter_.setRenderHint(QPainter::Antialiasing, false);
        painter_.setRenderHint(QPainter::TextAntialiasing, false);
        painter_.setRenderHint(QPainter::SmoothPixmapTransform, false);
        state_.Font.Height = 0;
        state_.Font.Face = QStringLiteral("sans-serif");
        if (data.Kind == TMetafileKind::Enhanced) {
            objects_.resize(std::min<size_t>(data.Handles, kMaxObjects));
        } else {
            // A placeable metafile is played with its bounding box as the window onto the
            // target; its own window records then refine that.
            objects_.resize(data.Objects);
            state_.MapMode = MM_ANISOTROPIC;
            state_.WindowOrg = QPointF(data.Box.Left, data.Box.Top);
            state_.WindowExt = QSizeF(data.Box.Right - data.Box.Left, data.Box.Bottom - data.Box.Top);
            const QRectF target = device.mapRect(QRectF(0, 0, 1, 1));
            state_.ViewportOrg = target.topLeft();
            state_.ViewportExt = target.size();
            device_ = QTransform();
        }
    }

    void Play() {
        ForEachRecord(data_, [this](const TMetafileRecord& r) {
            if (data_.Kind == TMetafileKind::Enhanced)
                Enhanced(r.Type, r.Bytes);
            else
                Windows(r.Type, r.Bytes);
            return true;
        });
        painter_.end();
    }

private:
    // ---- coordinates ----

    QTransform Page() const {
        const TDCState& s = state_;
        double sx = 1, sy = 1;
        constexpr double kPixelsPerMm = 96.0 / 25.4;
        const double pxPerMmX = data_.Kind == TMetafileKind::Enhanced && data_.DevicePixelsX > 0 &&
                                        data_.DeviceMillimetersX > 0
                                    ? double(data_.DevicePixelsX) / data_.DeviceMillimetersX
                                    : kPixelsPerMm;
        const double pxPerMmY = data_.Kind == TMetafileKind::Enhanced && data_.DevicePixelsY > 0 &&
                                        data_.DeviceMillimetersY > 0
                                    ? double(data_.DevicePixelsY) / data_.DeviceMillimetersY
                                    : kPixelsPerMm;
        switch (s.MapMode) {
            case MM_LOMETRIC: sx = 0.1 * pxPerMmX; sy = -0.1 * pxPerMmY; break;
            case MM_HIMETRIC: sx = 0.01 * pxPerMmX; sy = -0.01 * pxPerMmY; break;
            case MM_LOENGLISH: sx = 0.254 * pxPerMmX; sy = -0.254 * pxPerMmY; break;
            case MM_HIENGLISH: sx = 0.0254 * pxPerMmX; sy = -0.0254 * pxPerMmY; break;
            case MM_TWIPS: sx = 25.4 / 1440 * pxPerMmX; sy = -25.4 / 1440 * pxPerMmY; break;
            case MM_ISOTROPIC:
            case MM_ANISOTROPIC:
                sx = s.ViewportExt.width() / s.WindowExt.width();
                sy = s.ViewportExt.height() / s.WindowExt.height();
                if (s.MapMode == MM_ISOTROPIC) {
                    const double m = std::min(std::abs(sx), std::abs(sy));
                    sx = std::copysign(m, sx);
                    sy = std::copysign(m, sy);
                }
                break;
            default: break;
        }
        return QTransform::fromTranslate(-s.WindowOrg.x(), -s.WindowOrg.y()) * QTransform::fromScale(sx, sy) *
               QTransform::fromTranslate(s.ViewportOrg.x(), s.ViewportOrg.y());
    }
    QTransform Total() const { return state_.World * Page() * device_; }
    QTransform RegionTransform() const { return data_.Kind == TMetafileKind::Enhanced ? device_ : Total(); }
    QPointF ToDevice(QPointF p) const { return Total().map(p); }
    // Length of a logical unit along x and y, in device pixels.
    double ScaleX() const {
        const QTransform t = Total();
        return std::hypot(t.m11(), t.m12());
    }
    double ScaleY() const {
        const QTransform t = Total();
        return std::hypot(t.m21(), t.m22());
    }

    // ---- painting ----

    void PrepareClip() {
        painter_.resetTransform();
        if (state_.Clip)
            painter_.setClipRegion(*state_.Clip);
        else
            painter_.setClipping(false);
    }

    // Applies the mix mode of pens and brushes; false when nothing is to be drawn.
    bool PrepareMix(QColor& pen, QColor& brush) {
        switch (state_.Rop2) {
            case 1: pen = brush = Qt::black; break;                                             // black
            case 16: pen = brush = Qt::white; break;                                            // white
            case 11: return false;                                                              // no-op
            case 6: painter_.setCompositionMode(QPainter::RasterOp_NotDestination); return true;  // not
            case 7: painter_.setCompositionMode(QPainter::RasterOp_SourceXorDestination); return true;
            case 9: painter_.setCompositionMode(QPainter::RasterOp_SourceAndDestination); return true;
            case 15: painter_.setCompositionMode(QPainter::RasterOp_SourceOrDestination); return true;
            case 4: painter_.setCompositionMode(QPainter::RasterOp_NotSource); return true;
            case 10: painter_.setCompositionMode(QPainter::RasterOp_NotSourceXorDestination); return true;
            default: break;
        }
        painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
        return true;
    }

    uint32_t Resolve(uint32_t colorRef) const {
        if ((colorRef >> 24) == 1) {  // an index into the selected palette
            const uint32_t i = colorRef & 0xFFFF;
            return i < state_.Palette.Colors.size() ? state_.Palette.Colors[i] : 0;
        }
        return ColorRef(colorRef & 0xFFFFFF);
    }

    QPen DevicePen() const {
        const TPenObject& p = state_.Pen;
        const uint32_t style = p.Style & PS_STYLE_MASK;
        if (style == PS_NULL) return QPen(Qt::NoPen);
        double width = p.Width * std::sqrt(std::abs(Total().determinant()));
        if (!std::isfinite(width)) width = 0;
        width = std::min(std::round(width), kMaxPenWidth);
        QPen pen(ToQColor(Resolve(p.Color)));
        const bool cosmetic = width <= 1;
        pen.setWidthF(cosmetic ? 0 : width);
        // Old-style pens wider than a pixel are always solid.
        const bool dashed = cosmetic || (p.Extended && (p.Style & PS_TYPE_MASK) == PS_GEOMETRIC);
        switch (dashed ? style : uint32_t{PS_SOLID}) {
            case PS_DASH: pen.setStyle(Qt::DashLine); break;
            case PS_DOT: pen.setStyle(Qt::DotLine); break;
            case PS_DASHDOT: pen.setStyle(Qt::DashDotLine); break;
            case PS_DASHDOTDOT: pen.setStyle(Qt::DashDotDotLine); break;
            default: pen.setStyle(Qt::SolidLine); break;
        }
        Qt::PenCapStyle cap = Qt::RoundCap;
        Qt::PenJoinStyle join = Qt::RoundJoin;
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

    QBrush DeviceBrush() const {
        const TBrushObject& b = state_.Brush;
        const QColor color = ToQColor(Resolve(b.Color));
        switch (b.Style) {
            case BS_NULL: return QBrush(Qt::NoBrush);
            case BS_HATCHED: {
                static constexpr Qt::BrushStyle kHatches[] = {Qt::HorPattern,   Qt::VerPattern, Qt::FDiagPattern,
                                                              Qt::BDiagPattern, Qt::CrossPattern, Qt::DiagCrossPattern};
                return QBrush(color, b.Hatch >= 0 && b.Hatch < 6 ? kHatches[b.Hatch] : Qt::SolidPattern);
            }
            case BS_PATTERN:
            case BS_DIBPATTERN:
            case BS_DIBPATTERNPT:
                if (!b.Pattern.isNull()) return QBrush(b.Pattern);
                return QBrush(color);
            default: return QBrush(color);
        }
    }

    // Draws a device-space path with the current pen and/or brush.
    void DrawDevice(const QPainterPath& path, bool fill, bool stroke) {
        QPen pen = stroke ? DevicePen() : QPen(Qt::NoPen);
        QBrush brush = fill ? DeviceBrush() : QBrush(Qt::NoBrush);
        if (pen.style() == Qt::NoPen && brush.style() == Qt::NoBrush) return;
        QColor penColor = pen.color(), brushColor = brush.color();
        if (!PrepareMix(penColor, brushColor)) return;
        if (state_.Rop2 == 1 || state_.Rop2 == 16) {
            pen.setColor(penColor);
            if (brush.style() != Qt::NoBrush) brush = QBrush(brushColor, brush.style() == Qt::TexturePattern ? Qt::SolidPattern : brush.style());
        }
        PrepareClip();
        painter_.setBackgroundMode(state_.BkMode == OPAQUE ? Qt::OpaqueMode : Qt::TransparentMode);
        painter_.setBackground(QBrush(ToQColor(Resolve(state_.BkColor))));
        painter_.setPen(pen);
        painter_.setBrush(brush);
        QPainterPath p = SafePath(path);
        p.setFillRule(state_.PolyFillMode == WINDING ? Qt::WindingFill : Qt::OddEvenFill);
        painter_.drawPath(p);
    }

    // A shape given in logical coordinates: collected into the open path, else drawn.
    void Shape(const QPainterPath& logical, bool fill, bool stroke = true) {
        const QPainterPath device = Total().map(logical);
        if (inPath_) {
            path_.addPath(device);
            return;
        }
        DrawDevice(device, fill, stroke);
    }

    // Line segments from the current position (lineTo forms), kept open in the path bracket.
    void PathLineTo(std::vector<QPointF> points, bool bezier) {
        // Curves take their points in threes; a short remainder is no curve.
        if (bezier) points.resize(points.size() / 3 * 3);
        if (points.empty()) return;
        QPainterPath logical;
        logical.moveTo(state_.Position);
        if (bezier) {
            for (size_t i = 0; i + 2 < points.size(); i += 3) logical.cubicTo(points[i], points[i + 1], points[i + 2]);
        } else {
            for (const QPointF& p : points) logical.lineTo(p);
        }
        state_.Position = points.back();
        if (inPath_) {
            const QPainterPath device = Total().map(logical);
            if (path_.elementCount() == 0 || path_.currentPosition() != device.elementAt(0))
                path_.moveTo(device.elementAt(0));
            for (int i = 1; i < device.elementCount(); ++i) {
                const QPainterPath::Element e = device.elementAt(i);
                if (e.isLineTo()) {
                    path_.lineTo(e);
                } else if (e.isCurveTo() && i + 2 < device.elementCount()) {
                    path_.cubicTo(e, device.elementAt(i + 1), device.elementAt(i + 2));
                    i += 2;
                }
            }
            return;
        }
        DrawDevice(Total().map(logical), false, true);
    }

    void Polyline(const std::vector<QPointF>& pts, bool closed, bool bezier = false) {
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

    void PolyPolygon(const std::vector<std::vector<QPointF>>& polys) {
        QPainterPath path;
        for (const auto& pts : polys) {
            if (pts.size() < 2) continue;
            path.moveTo(pts[0]);
            for (size_t i = 1; i < pts.size(); ++i) path.lineTo(pts[i]);
            path.closeSubpath();
        }
        Shape(path, true);
    }

    static QRectF Box(double l, double t, double r, double b) { return QRectF(QPointF(l, t), QPointF(r, b)).normalized(); }

    void Rectangle(const QRectF& box) {
        QPainterPath p;
        p.addRect(box);
        Shape(p, true);
    }
    void Ellipse(const QRectF& box) {
        QPainterPath p;
        p.addEllipse(box);
        Shape(p, true);
    }
    void RoundRect(const QRectF& box, double w, double h) {
        QPainterPath p;
        p.addRoundedRect(box, std::abs(w) / 2, std::abs(h) / 2);
        Shape(p, true);
    }

    // kind 0: arc, 1: chord, 2: pie. Arcs run counterclockwise as seen on the surface unless
    // the arc direction says clockwise.
    void Arc(const QRectF& box, QPointF start, QPointF end, int kind, bool continueFromPosition = false) {
        if (box.width() <= 0 || box.height() <= 0) return;
        const QPointF c = box.center();
        const double rx = box.width() / 2, ry = box.height() / 2;
        const auto angle = [&](QPointF p) {
            return std::atan2(-(p.y() - c.y()) / ry, (p.x() - c.x()) / rx) * 180 / M_PI;
        };
        const double a0 = angle(start), a1 = angle(end);
        bool clockwise = state_.ArcClockwise;
        if (Total().determinant() < 0) clockwise = !clockwise;  // a flipped axis turns the picture over
        double sweep = std::fmod(a1 - a0 + 720, 360.0);
        if (clockwise) sweep = sweep == 0 ? -360 : sweep - 360;
        else if (sweep == 0) sweep = 360;
        QPainterPath path;
        if (kind == 2) path.moveTo(c);
        else if (continueFromPosition) path.moveTo(state_.Position);
        else {
            const double r = a0 * M_PI / 180;
            path.moveTo(c.x() + rx * std::cos(r), c.y() - ry * std::sin(r));
        }
        path.arcTo(box, a0, sweep);
        if (kind != 0) path.closeSubpath();
        if (continueFromPosition) state_.Position = path.currentPosition();
        Shape(path, kind != 0);
    }

    // ---- clipping ----

    QRegion Surface() const { return QRegion(image_.rect()); }

    void CombineClip(const QRegion& region, int mode) {
        const QRegion current = state_.Clip.value_or(Surface());
        switch (mode) {
            case RGN_AND: state_.Clip = current.intersected(region); break;
            case RGN_OR: state_.Clip = current.united(region); break;
            case RGN_XOR: state_.Clip = current.xored(region); break;
            case RGN_DIFF: state_.Clip = current.subtracted(region); break;
            case RGN_COPY: state_.Clip = region; break;
            default: break;
        }
    }
    void IntersectClip(const QRectF& logical) {
        CombineClip(QRegion(DeviceRect(Total().mapRect(logical))), RGN_AND);
    }
    void ExcludeClip(const QRectF& logical) {
        CombineClip(QRegion(DeviceRect(Total().mapRect(logical))), RGN_DIFF);
    }
    void OffsetClip(double dx, double dy) {
        if (!state_.Clip) return;
        const QTransform t = Total();
        const QPointF d = t.map(QPointF(dx, dy)) - t.map(QPointF(0, 0));
        state_.Clip->translate(static_cast<int>(std::lround(Clamp(d.x()))), static_cast<int>(std::lround(Clamp(d.y()))));
    }
    QRegion RegionFromRects(const std::vector<QRect>& rects, const QTransform& t) const {
        std::vector<QRect> device;
        device.reserve(rects.size());
        for (const QRect& r : rects) device.push_back(DeviceRect(t.mapRect(QRectF(r))));
        return RegionOf(std::move(device));
    }
    void FillRegion(const QRegion& region, const TBrushObject& brush) {
        const TBrushObject saved = state_.Brush;
        const TPenObject savedPen = state_.Pen;
        state_.Brush = brush;
        QPainterPath p;
        p.addRegion(region);
        DrawDevice(p, true, false);
        state_.Brush = saved;
        state_.Pen = savedPen;
    }

    // ---- state ----

    void SaveDC() {
        if (saved_.size() < kMaxSavedStates) saved_.push_back(state_);
    }
    void RestoreDC(int32_t which) {
        // Negative: that many steps back; positive: the state saved as that number.
        int64_t target = which < 0 ? static_cast<int64_t>(saved_.size()) + which : int64_t{which} - 1;
        if (target < 0 || target >= static_cast<int64_t>(saved_.size())) return;
        state_ = saved_[static_cast<size_t>(target)];
        saved_.resize(static_cast<size_t>(target));
    }

    void SetWindowExt(double x, double y) {
        if (x == 0 || y == 0) return;
        if (state_.MapMode == MM_ISOTROPIC || state_.MapMode == MM_ANISOTROPIC) state_.WindowExt = QSizeF(x, y);
    }
    void SetViewportExt(double x, double y) {
        if (x == 0 || y == 0) return;
        if (state_.MapMode == MM_ISOTROPIC || state_.MapMode == MM_ANISOTROPIC) state_.ViewportExt = QSizeF(x, y);
    }
    void ScaleExt(QSizeF& ext, int32_t xNum, int32_t xDen, int32_t yNum, int32_t yDen) {
        if (xDen == 0 || yDen == 0 || xNum == 0 || yNum == 0) return;
        if (state_.MapMode != MM_ISOTROPIC && state_.MapMode != MM_ANISOTROPIC) return;
        ext = QSizeF(ext.width() * xNum / xDen, ext.height() * yNum / yDen);
    }

    // ---- objects ----

    // Windows metafiles place a new object in the lowest free slot of their table.
    void AddObjectLowest(TObject object) {
        size_t slot;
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
    void SetObject(uint32_t index, TObject object) {
        if (index == 0 || index >= kMaxObjects) return;
        if (index >= objects_.size()) objects_.resize(index + 1);
        objects_[index] = std::move(object);
    }
    void DeleteObject(uint32_t index, bool windows) {
        if (index >= objects_.size() || std::holds_alternative<std::monostate>(objects_[index])) return;
        objects_[index] = std::monostate{};
        if (windows) freed_.push(index);
    }
    void Select(const TObject& object) {
        if (const auto* pen = std::get_if<TPenObject>(&object)) state_.Pen = *pen;
        else if (const auto* brush = std::get_if<TBrushObject>(&object)) state_.Brush = *brush;
        else if (const auto* font = std::get_if<TFontObject>(&object)) state_.Font = *font;
        else if (const auto* region = std::get_if<TRegionObject>(&object))
            state_.Clip = RegionFromRects(region->Rects, RegionTransform());
    }
    void SelectStock(uint32_t stock) {
        TBrushObject brush;
        TPenObject pen;
        switch (stock) {
            case 0: brush.Color = 0xFFFFFF; state_.Brush = brush; break;
            case 1: brush.Color = 0xC0C0C0; state_.Brush = brush; break;
            case 2: brush.Color = 0x808080; state_.Brush = brush; break;
            case 3: brush.Color = 0x404040; state_.Brush = brush; break;
            case 4: brush.Color = 0x000000; state_.Brush = brush; break;
            case 5: brush.Style = BS_NULL; state_.Brush = brush; break;
            case 6: pen.Color = 0xFFFFFF; state_.Pen = pen; break;
            case 7: pen.Color = 0; state_.Pen = pen; break;
            case 8: pen.Style = PS_NULL; state_.Pen = pen; break;
            case 10: case 11: case 16:
                state_.Font = TFontObject{};
                state_.Font.Face = QStringLiteral("monospace");
                break;
            case 12: case 13: case 14: case 17:
                state_.Font = TFontObject{};
                state_.Font.Face = QStringLiteral("sans-serif");
                break;
            case 15: state_.Palette = TPaletteObject{}; break;
            default: break;
        }
    }
    void SelectObject(uint32_t index) {
        if (index & 0x80000000u) {
            SelectStock(index & 0x7FFFFFFFu);
            return;
        }
        if (index < objects_.size()) Select(objects_[index]);
    }

    std::span<const uint32_t> PaletteColors() const { return state_.Palette.Colors; }

    // ---- text ----

    QFont DeviceFont(double& stretch) const {
        const TFontObject& f = state_.Font;
        // The face name decides; without one the family bits of the font ask for a generic face.
        QString face = f.Face;
        const bool symbol = f.Charset == SYMBOL_CHARSET || face.compare("Symbol", Qt::CaseInsensitive) == 0;
        if (symbol) face = QStringLiteral("serif");
        if (face.isEmpty()) {
            switch (f.PitchAndFamily & 0xF0) {
                case 0x10: face = QStringLiteral("serif"); break;
                case 0x30: face = QStringLiteral("monospace"); break;
                default: face = QStringLiteral("sans-serif"); break;
            }
        }
        QFont font(face);
        font.setStyleStrategy(QFont::StyleStrategy(QFont::NoAntialias | QFont::PreferMatch));
        if (f.Weight > 0) font.setWeight(QFont::Weight(std::clamp(f.Weight, 1, 1000)));
        font.setItalic(f.Italic);
        font.setUnderline(f.Underline);
        font.setStrikeOut(f.Strikeout);
        double pixels = f.Height == 0 ? 16 : std::abs(double(f.Height)) * ScaleY();
        if (f.Height > 0) {
            // A positive height is the cell (ascent plus descent), not the character height.
            font.setPixelSize(100);
            const QFontMetricsF m(font);
            const double cell = m.ascent() + m.descent();
            if (cell > 0) pixels = pixels * 100 / cell;
        }
        if (!std::isfinite(pixels)) pixels = 1;
        font.setPixelSize(std::max(1, static_cast<int>(std::lround(std::min(pixels, kMaxFontPixels)))));
        stretch = 1;
        if (f.Width != 0) {
            const double wanted = std::abs(double(f.Width)) * ScaleX();
            const double natural = QFontMetricsF(font).averageCharWidth();
            if (natural > 0 && std::isfinite(wanted)) stretch = std::clamp(wanted / natural, 0.05, 20.0);
        }
        return font;
    }

    // Text at a logical reference point; dx: advances in logical units per character.
    void Text(QPointF reference, const QString& text, const std::vector<double>& dx, uint32_t options,
              std::optional<QRectF> rect) {
        const QTransform total = Total();
        if (rect && (options & ETO_OPAQUE)) {
            const TBrushObject saved = state_.Brush;
            const int savedRop = state_.Rop2;
            state_.Brush = TBrushObject{BS_SOLID, state_.BkColor, 0, {}};
            state_.Rop2 = 13;
            QPainterPath p;
            p.addRect(*rect);
            DrawDevice(total.map(p), true, false);
            state_.Brush = saved;
            state_.Rop2 = savedRop;
        }
        if (text.isEmpty() || !fonts_) return;
        const bool updateCP = state_.TextAlign & TA_UPDATECP;
        const QPointF origin = total.map(updateCP ? state_.Position : reference);
        double stretch = 1;
        const QFont font = DeviceFont(stretch);
        const QFontMetricsF metrics(font);
        const double scaleX = ScaleX() / stretch;

        // Positions of the characters along the baseline, in unstretched font pixels.
        std::vector<double> positions;
        double width = 0;
        if (!dx.empty()) {
            positions.reserve(static_cast<size_t>(text.size()));
            for (qsizetype i = 0; i < text.size(); ++i) {
                positions.push_back(width);
                width += (static_cast<size_t>(i) < dx.size() ? dx[static_cast<size_t>(i)] : 0) * scaleX;
            }
        } else {
            width = metrics.horizontalAdvance(text);
        }
        double x = 0, y = 0;
        switch (state_.TextAlign & TA_CENTER) {
            case TA_RIGHT: x = -width; break;
            case TA_CENTER: x = -width / 2; break;
            default: break;
        }
        switch (state_.TextAlign & TA_BASELINE) {
            case TA_BASELINE: break;
            case TA_BOTTOM: y = -metrics.descent(); break;
            default: y = metrics.ascent(); break;
        }
        if (!std::isfinite(origin.x()) || !std::isfinite(origin.y()) || !std::isfinite(width)) return;

        QColor penColor = ToQColor(Resolve(state_.TextColor)), unused;
        if (!PrepareMix(penColor, unused)) return;
        painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
        PrepareClip();
        if (rect && (options & ETO_CLIPPED))
            painter_.setClipRect(DeviceRect(total.mapRect(*rect)), state_.Clip ? Qt::IntersectClip : Qt::ReplaceClip);
        const double angle = state_.Font.Escapement / 10.0;
        QTransform place = QTransform::fromScale(stretch, 1);
        place = place * QTransform().rotate(-angle) * QTransform::fromTranslate(Clamp(origin.x()), Clamp(origin.y()));
        painter_.setTransform(place);
        painter_.setFont(font);
        painter_.setPen(penColor);
        painter_.setBackgroundMode(state_.BkMode == OPAQUE ? Qt::OpaqueMode : Qt::TransparentMode);
        painter_.setBackground(QBrush(ToQColor(Resolve(state_.BkColor))));
        // Each character at its own position when the record gives advances.
        std::vector<std::pair<QPointF, QString>> pieces;
        if (positions.empty()) {
            pieces.emplace_back(QPointF(x, y), text);
        } else {
            for (qsizetype i = 0; i < text.size(); ++i) {
                const qsizetype n = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
                pieces.emplace_back(QPointF(x + positions[static_cast<size_t>(i)], y), text.mid(i, n));
                i += n - 1;
            }
        }
        // Turned or stretched glyphs are filled as outlines: their cached images would be
        // resampled with in-between shades. So are large ones, whose images would cost memory
        // in the square of their size.
        if (place.type() > QTransform::TxTranslate || font.pixelSize() > kMaxCachedGlyphPixels) {
            if (state_.BkMode == OPAQUE)
                painter_.fillRect(QRectF(x, y - metrics.ascent(), width, metrics.ascent() + metrics.descent()),
                                  ToQColor(Resolve(state_.BkColor)));
            QPainterPath glyphs;
            for (const auto& [at, piece] : pieces) glyphs.addText(at, font, piece);
            painter_.fillPath(glyphs, penColor);
        } else {
            for (const auto& [at, piece] : pieces) painter_.drawText(at, piece);
        }
        painter_.resetTransform();
        if (updateCP) {
            // The current position moves on by the text's advance, back in logical units.
            bool invertible = false;
            const QTransform inverse = total.inverted(&invertible);
            const QPointF end = place.map(QPointF(x + width, 0));
            if (invertible) state_.Position = inverse.map(end);
        }
    }

    // ---- bitmaps ----

    // Copies the source rectangle of a bitmap (top-down pixel rows) into a logical rectangle,
    // combined through a ternary raster code.
    void Blit(const QImage& source, QRectF src, QRectF dest, uint32_t rop) {
        const uint8_t code = static_cast<uint8_t>(rop >> 16);
        const QTransform total = Total();
        PrepareClip();
        if (code == ROP_KEEP) return;
        if (source.isNull() || code == ROP_PATCOPY || code == ROP_PATINVERT || code == ROP_BLACKNESS ||
            code == ROP_WHITENESS || code == ROP_DSTINVERT) {
            QPainterPath p;
            p.addRect(dest);
            const QPainterPath device = SafePath(total.map(p));
            painter_.setPen(Qt::NoPen);
            switch (code) {
                case ROP_BLACKNESS: painter_.setBrush(Qt::black); break;
                case ROP_WHITENESS: painter_.setBrush(Qt::white); break;
                case ROP_DSTINVERT:
                    painter_.setBrush(Qt::white);
                    painter_.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
                    break;
                default:
                    painter_.setBrush(DeviceBrush());
                    if (code == ROP_PATINVERT) painter_.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
                    break;
            }
            if (code != ROP_DSTINVERT && code != ROP_PATINVERT) painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
            if (source.isNull() && code != ROP_PATCOPY && code != ROP_PATINVERT && code != ROP_BLACKNESS &&
                code != ROP_WHITENESS && code != ROP_DSTINVERT)
                return;
            painter_.drawPath(device);
            painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
            return;
        }
        switch (code) {
            case ROP_SRCAND: painter_.setCompositionMode(QPainter::RasterOp_SourceAndDestination); break;
            case ROP_SRCPAINT: painter_.setCompositionMode(QPainter::RasterOp_SourceOrDestination); break;
            case ROP_SRCINVERT: painter_.setCompositionMode(QPainter::RasterOp_SourceXorDestination); break;
            case ROP_SRCERASE: painter_.setCompositionMode(QPainter::RasterOp_SourceAndNotDestination); break;
            case ROP_NOTSRCCOPY: painter_.setCompositionMode(QPainter::RasterOp_NotSource); break;
            case ROP_NOTSRCERASE: painter_.setCompositionMode(QPainter::RasterOp_NotSourceAndNotDestination); break;
            case ROP_MERGEPAINT: painter_.setCompositionMode(QPainter::RasterOp_NotSourceOrDestination); break;
            default: painter_.setCompositionMode(QPainter::CompositionMode_SourceOver); break;
        }
        DrawImage(source, src, dest, total);
        painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }

    void DrawImage(const QImage& source, QRectF src, QRectF dest, const QTransform& total) {
        if (src.width() == 0 || src.height() == 0 || dest.width() == 0 || dest.height() == 0) return;
        // Negative sizes mirror the picture.
        QTransform mirror;
        if ((dest.width() < 0) != (src.width() < 0)) mirror.scale(-1, 1);
        if ((dest.height() < 0) != (src.height() < 0)) mirror.scale(1, -1);
        src = src.normalized();
        dest = dest.normalized();
        const QRectF deviceBounds = total.mapRect(dest);
        if (!deviceBounds.intersects(QRectF(image_.rect())) || !FiniteTransform(total)) return;
        QImage picture = mirror.isIdentity() ? source : source.transformed(mirror);
        if (mirror.m11() < 0) src.moveLeft(source.width() - src.right());
        if (mirror.m22() < 0) src.moveTop(source.height() - src.bottom());
        painter_.setTransform(total);
        painter_.drawImage(dest, picture, src);
        painter_.resetTransform();
    }

    std::optional<QImage> DibImage(TLEBytes info, TLEBytes bits, uint32_t usage, bool keepAlpha = false) {
        const std::optional<TDIBHeader> header = ParseDIBHeader(info, usage == 1, PaletteColors());
        if (!header) return std::nullopt;
        const int32_t rows = header->Height < 0 ? -header->Height : header->Height;
        if (int64_t{header->Width} * rows > kMaxBitmapPixels) return std::nullopt;
        const std::optional<TDIBPixels> pixels = DecodeDIBRows(*header, rows, bits);
        if (!pixels) return std::nullopt;
        QImage image = ToQImage(*pixels, keepAlpha && pixels->AlphaUsed);
        if (image.isNull()) return std::nullopt;
        return image;
    }
    std::optional<QImage> PackedDib(TLEBytes bytes, uint32_t usage) {
        const std::optional<TDIBHeader> header = ParseDIBHeader(bytes, usage == 1, PaletteColors());
        if (!header) return std::nullopt;
        return DibImage(bytes, bytes.From(header->InfoBytes), usage);
    }
    // The source rectangle of a DIB given with a bottom-left origin for bottom-up rows.
    static QRectF DibSource(const QImage& image, double x, double y, double w, double h) {
        return QRectF(x, image.height() - y - h, w, h);
    }

    TBrushObject PatternBrush(std::optional<QImage> image) {
        TBrushObject brush;
        brush.Style = BS_DIBPATTERNPT;
        if (image) brush.Pattern = *image;
        else brush.Style = BS_SOLID, brush.Color = 0;
        return brush;
    }

    // ---- path bracket ----

    void EndPathDraw(bool fill, bool stroke) {
        if (!hasPath_) return;
        const QPainterPath path = path_;
        inPath_ = false;
        hasPath_ = false;
        path_ = QPainterPath();
        DrawDevice(path, fill, stroke);
    }

    // ---- record readers ----

    static std::vector<QPointF> Points32(TLEBytes r, uint64_t at, uint64_t count) {
        std::vector<QPointF> pts;
        if (!r.Has(at, count * 8)) return pts;
        pts.reserve(count);
        for (uint64_t i = 0; i < count; ++i) pts.emplace_back(r.S32(at + i * 8), r.S32(at + i * 8 + 4));
        return pts;
    }
    static std::vector<QPointF> Points16(TLEBytes r, uint64_t at, uint64_t count) {
        std::vector<QPointF> pts;
        if (!r.Has(at, count * 4)) return pts;
        pts.reserve(count);
        for (uint64_t i = 0; i < count; ++i) pts.emplace_back(r.S16(at + i * 4), r.S16(at + i * 4 + 2));
        return pts;
    }

    static QRectF RectL(TLEBytes r, uint64_t at) { return Box(r.S32(at), r.S32(at + 4), r.S32(at + 8), r.S32(at + 12)); }

    static QTransform XForm(TLEBytes r, uint64_t at) {
        return QTransform(r.F32(at), r.F32(at + 4), r.F32(at + 8), r.F32(at + 12), r.F32(at + 16), r.F32(at + 20));
    }

    // Region data: a header of at least 32 bytes (its size, type, count, size of the
    // rectangles, bounds), then the rectangles. Nothing when the rectangles are not all there.
    static std::optional<std::vector<QRect>> RegionRects(TLEBytes data) {
        std::vector<QRect> rects;
        const uint32_t headerSize = data.U32(0), count = data.U32(8);
        if (headerSize < 32 || count > kMaxRegionRects || !data.Has(headerSize, uint64_t{count} * 16))
            return std::nullopt;
        rects.reserve(count);
        for (uint32_t i = 0; i < count; ++i) {
            const uint64_t at = headerSize + uint64_t{i} * 16;
            // Kept within the coordinate limit: a rectangle's width must fit an int.
            const auto edge = [&](uint64_t offset) { return static_cast<int>(Clamp(data.S32(at + offset))); };
            const int l = edge(0), t = edge(4), r = edge(8), b = edge(12);
            if (r > l && b > t) rects.push_back(QRect(QPoint(l, t), QPoint(r - 1, b - 1)));
        }
        return rects;
    }

    TFontObject LogFont(TLEBytes r, uint64_t at, bool wide) {
        TFontObject f;
        const bool sixteen = !wide;  // the Windows metafile form has 16-bit numbers
        if (sixteen) {
            f.Height = r.S16(at);
            f.Width = r.S16(at + 2);
            f.Escapement = r.S16(at + 4);
            f.Weight = r.S16(at + 8);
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

    // ---- enhanced metafile records ----

    void Enhanced(uint32_t type, TLEBytes r) {
        const uint64_t size = r.Size();
        switch (type) {
            case 2: case 3: case 4: case 5: case 6:       // poly-Bézier, polygon, polyline, and their "to" forms
            case 85: case 86: case 87: case 88: case 89: {
                const bool small = type >= 85;
                const uint32_t count = r.U32(24);
                const std::vector<QPointF> pts = small ? Points16(r, 28, count) : Points32(r, 28, count);
                if (pts.size() != count || pts.empty()) return;
                switch (small ? type - 83 : type) {
                    case 2: Polyline(pts, false, true); break;
                    case 3: Polyline(pts, true); break;
                    case 4: Polyline(pts, false); break;
                    case 5: PathLineTo(pts, true); break;
                    case 6: PathLineTo(pts, false); break;
                }
                return;
            }
            case 7: case 8: case 90: case 91: {         // poly-polyline, poly-polygon
                const bool small = type >= 90;
                const uint32_t polys = r.U32(24), total = r.U32(28);
                if (!r.Has(32, uint64_t{polys} * 4)) return;
                const uint64_t pointsAt = 32 + uint64_t{polys} * 4;
                const std::vector<QPointF> pts = small ? Points16(r, pointsAt, total) : Points32(r, pointsAt, total);
                if (pts.size() != total) return;
                std::vector<std::vector<QPointF>> list;
                uint64_t used = 0;
                for (uint32_t i = 0; i < polys; ++i) {
                    const uint32_t n = r.U32(32 + uint64_t{i} * 4);
                    if (n > total - used) return;
                    list.emplace_back(pts.begin() + static_cast<ptrdiff_t>(used), pts.begin() + static_cast<ptrdiff_t>(used + n));
                    used += n;
                }
                if (type == 8 || type == 91) {
                    PolyPolygon(list);
                } else {
                    for (const auto& line : list) Polyline(line, false);
                }
                return;
            }
            case 9: SetWindowExt(r.S32(8), r.S32(12)); return;
            case 10: state_.WindowOrg = QPointF(r.S32(8), r.S32(12)); return;
            case 11: SetViewportExt(r.S32(8), r.S32(12)); return;
            case 12: state_.ViewportOrg = QPointF(r.S32(8), r.S32(12)); return;
            case 14: return;
            case 15: {  // set pixel
                if (size < 20) return;
                const QPointF p = ToDevice(QPointF(r.S32(8), r.S32(12)));
                PrepareClip();
                painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
                painter_.fillRect(QRectF(std::floor(Clamp(p.x())), std::floor(Clamp(p.y())), 1, 1), ToQColor(Resolve(r.U32(16))));
                return;
            }
            case 17: if (size >= 12) state_.MapMode = std::clamp<int>(r.S32(8), MM_TEXT, MM_ANISOTROPIC); return;
            case 18: if (size >= 12) state_.BkMode = r.S32(8); return;
            case 19: if (size >= 12) state_.PolyFillMode = r.S32(8); return;
            case 20: if (size >= 12) state_.Rop2 = r.S32(8); return;
            case 22: if (size >= 12) state_.TextAlign = r.U32(8); return;
            case 24: if (size >= 12) state_.TextColor = r.U32(8); return;
            case 25: if (size >= 12) state_.BkColor = r.U32(8); return;
            case 26: if (size >= 16) OffsetClip(r.S32(8), r.S32(12)); return;
            case 27: if (size >= 16) state_.Position = QPointF(r.S32(8), r.S32(12)); if (inPath_) path_.moveTo(ToDevice(state_.Position)); return;
            case 29: if (size >= 24) ExcludeClip(RectL(r, 8)); return;
            case 30: if (size >= 24) IntersectClip(RectL(r, 8)); return;
            case 31: if (size >= 24) ScaleExt(state_.ViewportExt, r.S32(8), r.S32(12), r.S32(16), r.S32(20)); return;
            case 32: if (size >= 24) ScaleExt(state_.WindowExt, r.S32(8), r.S32(12), r.S32(16), r.S32(20)); return;
            case 33: SaveDC(); return;
            case 34: if (size >= 12) RestoreDC(r.S32(8)); return;
            case 35: {
                if (size < 32) return;
                const QTransform t = XForm(r, 8);
                if (FiniteTransform(t)) state_.World = t;
                return;
            }
            case 36: {
                if (size < 36) return;
                const QTransform t = XForm(r, 8);
                if (!FiniteTransform(t)) return;
                QTransform world = state_.World;
                switch (r.U32(32)) {
                    case 1: world = QTransform(); break;
                    case 2: world = t * world; break;
                    case 3: world = world * t; break;
                    case 4: world = t; break;
                    default: return;
                }
                if (FiniteTransform(world)) state_.World = world;
                return;
            }
            case 37: if (size >= 12) SelectObject(r.U32(8)); return;
            case 38: {  // create pen
                if (size < 28) return;
                TPenObject pen;
                pen.Style = r.U32(12);
                pen.Width = r.S32(16);
                pen.Color = r.U32(24);
                SetObject(r.U32(8), pen);
                return;
            }
            case 39: {  // create brush
                if (size < 24) return;
                TBrushObject brush;
                brush.Style = static_cast<int>(r.U32(12));
                brush.Color = r.U32(16);
                brush.Hatch = static_cast<int>(r.U32(20));
                SetObject(r.U32(8), brush);
                return;
            }
            case 40: if (size >= 12) DeleteObject(r.U32(8), false); return;
            case 41: {  // angle arc
                if (size < 28) return;
                const QPointF c(r.S32(8), r.S32(12));
                const double radius = r.U32(16), start = r.F32(20), sweep = r.F32(24);
                if (!std::isfinite(start) || !std::isfinite(sweep) || radius > kCoordinateLimit) return;
                QPainterPath path;
                path.moveTo(state_.Position);
                const QRectF box(c.x() - radius, c.y() - radius, 2 * radius, 2 * radius);
                path.arcTo(box, start, std::clamp(sweep, -360.0 * 4, 360.0 * 4));
                state_.Position = path.currentPosition();
                Shape(path, false);
                return;
            }
            case 42: if (size >= 24) Ellipse(RectL(r, 8)); return;
            case 43: if (size >= 24) Rectangle(RectL(r, 8)); return;
            case 44: if (size >= 32) RoundRect(RectL(r, 8), r.S32(24), r.S32(28)); return;
            case 45: case 46: case 47: case 55: {  // arc, chord, pie, arc-to
                if (size < 40) return;
                const int kind = type == 46 ? 1 : type == 47 ? 2 : 0;
                Arc(RectL(r, 8), QPointF(r.S32(24), r.S32(28)), QPointF(r.S32(32), r.S32(36)), kind, type == 55);
                return;
            }
            case 48: if (size >= 12) SelectObject(r.U32(8)); return;  // select palette
            case 49: {  // create palette
                if (size < 16) return;
                TPaletteObject palette;
                const uint16_t count = r.U16(14);
                if (!r.Has(16, uint64_t{count} * 4)) return;
                for (uint16_t i = 0; i < count; ++i)
                    palette.Colors.push_back(static_cast<uint32_t>(r.U8(16 + i * 4)) << 16 | r.U8(17 + i * 4) << 8 | r.U8(18 + i * 4));
                SetObject(r.U32(8), palette);
                return;
            }
            case 54: {  // line to
                if (size < 16) return;
                PathLineTo({QPointF(r.S32(8), r.S32(12))}, false);
                return;
            }
            case 56: case 92: {  // poly-draw
                const bool small = type == 92;
                const uint32_t count = r.U32(24);
                const std::vector<QPointF> pts = small ? Points16(r, 28, count) : Points32(r, 28, count);
                const uint64_t typesAt = 28 + uint64_t{count} * (small ? 4 : 8);
                if (pts.size() != count || !r.Has(typesAt, count)) return;
                QPainterPath path;
                path.moveTo(state_.Position);
                for (uint32_t i = 0; i < count; ++i) {
                    const uint8_t t = r.U8(typesAt + i);
                    if ((t & 6) == 6) path.moveTo(pts[i]);
                    else if ((t & 6) == 4 && i + 2 < count) {
                        path.cubicTo(pts[i], pts[i + 1], pts[i + 2]);
                        i += 2;
                    } else path.lineTo(pts[i]);
                    if (t & 1) path.closeSubpath();
                }
                state_.Position = path.currentPosition();
                Shape(path, false);
                return;
            }
            case 57: if (size >= 12) state_.ArcClockwise = r.S32(8) == 2; return;
            case 59: inPath_ = true; hasPath_ = true; path_ = QPainterPath(); return;
            case 60: inPath_ = false; return;
            case 61: if (inPath_) path_.closeSubpath(); return;
            case 62: EndPathDraw(true, false); return;
            case 63: EndPathDraw(true, true); return;
            case 64: EndPathDraw(false, true); return;
            case 65: {  // flatten: curves become line segments
                if (!hasPath_) return;
                QPainterPath flat;
                for (const QPolygonF& polygon : path_.toSubpathPolygons()) flat.addPolygon(polygon);
                path_ = flat;
                return;
            }
            case 66: {  // widen: the path becomes the outline of its stroke
                if (!hasPath_) return;
                QPainterPathStroker stroker(DevicePen());
                stroker.setWidth(std::max<double>(1, DevicePen().widthF()));
                path_ = stroker.createStroke(SafePath(path_));
                return;
            }
            case 67: {  // select clip path
                if (!hasPath_ || size < 12) return;
                QPainterPath p = SafePath(path_);
                p.setFillRule(state_.PolyFillMode == WINDING ? Qt::WindingFill : Qt::OddEvenFill);
                CombineClip(QRegion(p.toFillPolygon().toPolygon(), p.fillRule()), r.S32(8));
                inPath_ = hasPath_ = false;
                path_ = QPainterPath();
                return;
            }
            case 68: inPath_ = hasPath_ = false; path_ = QPainterPath(); return;
            case 71: {  // fill region with a brush object
                if (size < 32) return;
                const uint32_t cb = r.U32(24), brushIndex = r.U32(28);
                if (brushIndex >= objects_.size()) return;
                const auto* brush = std::get_if<TBrushObject>(&objects_[brushIndex]);
                if (brush == nullptr) return;
                if (const auto rects = RegionRects(r.Sub(32, cb))) FillRegion(RegionFromRects(*rects, Total()), *brush);
                return;
            }
            case 74: {  // paint region with the selected brush
                if (size < 28) return;
                if (const auto rects = RegionRects(r.Sub(28, r.U32(24))))
                    FillRegion(RegionFromRects(*rects, Total()), state_.Brush);
                return;
            }
            case 75: {  // select clip region (device units)
                if (size < 16) return;
                const uint32_t cb = r.U32(8);
                const int mode = r.S32(12);
                if (cb == 0) {
                    if (mode == RGN_COPY) state_.Clip.reset();
                    return;
                }
                if (const auto rects = RegionRects(r.Sub(16, cb))) CombineClip(RegionFromRects(*rects, device_), mode);
                return;
            }
            case 76: case 77: case 114: case 116: {  // bit-blt, stretch-blt, alpha-blend, transparent-blt
                if (size < 100) return;
                const QRectF dest(r.S32(24), r.S32(28), r.S32(32), r.S32(36));
                const uint32_t rop = r.U32(40);
                const double xSrc = r.S32(44), ySrc = r.S32(48);
                const uint32_t usage = r.U32(80), offBmi = r.U32(84), cbBmi = r.U32(88), offBits = r.U32(92),
                               cbBits = r.U32(96);
                double cxSrc = dest.width(), cySrc = dest.height();
                if (type != 76) {
                    if (size < 108) return;
                    cxSrc = r.S32(100);
                    cySrc = r.S32(104);
                }
                if (cbBmi == 0) {
                    if (type == 76 || type == 77) Blit(QImage(), {}, dest, rop);
                    return;
                }
                std::optional<QImage> image = DibImage(r.Sub(offBmi, cbBmi), r.Sub(offBits, cbBits), usage, type == 114);
                if (!image) return;
                if (type == 114) {  // blend function: op, flags, constant alpha, alpha format
                    painter_.setOpacity(((rop >> 16) & 0xFF) / 255.0);
                    PrepareClip();
                    painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
                    DrawImage(*image, QRectF(xSrc, ySrc, cxSrc, cySrc), dest, Total());
                    painter_.setOpacity(1);
                    return;
                }
                if (type == 116) {  // the colour in the raster-operation field is see-through
                    QImage keyed = image->convertToFormat(QImage::Format_ARGB32);
                    const uint32_t key = ColorRef(rop & 0xFFFFFF) | 0xFF000000u;
                    for (int y = 0; y < keyed.height(); ++y) {
                        auto* row = reinterpret_cast<uint32_t*>(keyed.scanLine(y));
                        for (int x = 0; x < keyed.width(); ++x)
                            if (row[x] == key) row[x] = 0;
                    }
                    PrepareClip();
                    painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
                    DrawImage(keyed, QRectF(xSrc, ySrc, cxSrc, cySrc), dest, Total());
                    return;
                }
                Blit(*image, QRectF(xSrc, ySrc, cxSrc, cySrc), dest, rop);
                return;
            }
            case 80: {  // set DIB bits to device
                if (size < 76) return;
                const double xDest = r.S32(24), yDest = r.S32(28), xSrc = r.S32(32), ySrc = r.S32(36),
                             cx = r.S32(40), cy = r.S32(44);
                std::optional<QImage> image =
                    DibImage(r.Sub(r.U32(48), r.U32(52)), r.Sub(r.U32(56), r.U32(60)), r.U32(64));
                if (!image) return;
                Blit(*image, DibSource(*image, xSrc, ySrc, cx, cy), QRectF(xDest, yDest, cx, cy), 0x00CC0020);
                return;
            }
            case 81: {  // stretch DIB bits
                if (size < 80) return;
                const double xDest = r.S32(24), yDest = r.S32(28), xSrc = r.S32(32), ySrc = r.S32(36),
                             cxSrc = r.S32(40), cySrc = r.S32(44);
                const uint32_t offBmi = r.U32(48), cbBmi = r.U32(52), offBits = r.U32(56), cbBits = r.U32(60),
                               usage = r.U32(64), rop = r.U32(68);
                const double cxDest = r.S32(72), cyDest = r.S32(76);
                const QRectF dest(xDest, yDest, cxDest, cyDest);
                if (cbBmi == 0) {
                    Blit(QImage(), {}, dest, rop);
                    return;
                }
                std::optional<QImage> image = DibImage(r.Sub(offBmi, cbBmi), r.Sub(offBits, cbBits), usage);
                if (!image) return;
                Blit(*image, DibSource(*image, xSrc, ySrc, cxSrc, cySrc), dest, rop);
                return;
            }
            case 82: {  // create font
                if (size < 104) return;
                SetObject(r.U32(8), LogFont(r, 12, true));
                return;
            }
            case 83: case 84: {  // text out, 8-bit or UTF-16
                if (size < 76) return;
                const bool wide = type == 84;
                const QPointF reference(r.S32(36), r.S32(40));
                const uint32_t chars = r.U32(44), offString = r.U32(48), options = r.U32(52), offDx = r.U32(72);
                const QRectF rect = RectL(r, 56);
                const uint64_t bytes = uint64_t{chars} * (wide ? 2 : 1);
                if (!r.Has(offString, bytes)) return;
                QString text;
                if (wide) {
                    text.reserve(chars);
                    for (uint32_t i = 0; i < chars; ++i) text.append(QChar(char16_t(r.U16(offString + uint64_t{i} * 2))));
                } else {
                    text = DecodeAnsi(r.Span().subspan(offString, chars), state_.Font);
                }
                if (options & ETO_GLYPH_INDEX) text.clear();  // glyph numbers of an unknown font
                std::vector<double> dx;
                const uint64_t step = (options & ETO_PDY) ? 8 : 4;
                if (offDx != 0 && r.Has(offDx, uint64_t{chars} * step)) {
                    dx.reserve(chars);
                    for (uint32_t i = 0; i < chars; ++i) dx.push_back(r.S32(offDx + uint64_t{i} * step));
                }
                const bool hasRect = rect.width() > 0 && rect.height() > 0;
                Text(reference, text, dx, options, hasRect ? std::optional<QRectF>(rect) : std::nullopt);
                return;
            }
            case 93: case 94: {  // mono or DIB pattern brush
                if (size < 32) return;
                const uint32_t usage = r.U32(12);
                SetObject(r.U32(8), PatternBrush(DibImage(r.Sub(r.U32(16), r.U32(20)), r.Sub(r.U32(24), r.U32(28)), usage)));
                return;
            }
            case 95: {  // extended pen
                if (size < 52) return;
                TPenObject pen;
                pen.Extended = true;
                pen.Style = r.U32(28);
                pen.Width = r.U32(32);
                pen.Color = r.U32(40);
                if ((pen.Style & PS_TYPE_MASK) != PS_GEOMETRIC) pen.Width = 0;
                SetObject(r.U32(8), pen);
                return;
            }
            default: return;  // comments, colour management and the rest change no pixel
        }
    }

    // ---- Windows metafile records ----

    void Windows(uint32_t function, TLEBytes r) {
        const uint64_t size = r.Size();
        const auto p16 = [&](int i) { return r.S16(6 + 2 * static_cast<uint64_t>(i)); };
        const auto has = [&](int words) { return size >= 6 + 2 * static_cast<uint64_t>(words); };
        switch (function) {
            case 0x0000: return;
            case 0x001E: SaveDC(); return;
            case 0x0127: if (has(1)) RestoreDC(p16(0)); return;
            case 0x0103: if (has(1)) state_.MapMode = std::clamp<int>(p16(0), MM_TEXT, MM_ANISOTROPIC); return;
            case 0x020B: if (has(2)) state_.WindowOrg = QPointF(p16(1), p16(0)); return;
            case 0x020C: if (has(2)) SetWindowExt(p16(1), p16(0)); return;
            case 0x020D: if (has(2)) state_.ViewportOrg = QPointF(p16(1), p16(0)); return;
            case 0x020E: if (has(2)) SetViewportExt(p16(1), p16(0)); return;
            case 0x020F: if (has(2)) state_.WindowOrg += QPointF(p16(1), p16(0)); return;
            case 0x0211: if (has(2)) state_.ViewportOrg += QPointF(p16(1), p16(0)); return;
            case 0x0410: if (has(4)) ScaleExt(state_.WindowExt, p16(3), p16(2), p16(1), p16(0)); return;
            case 0x0412: if (has(4)) ScaleExt(state_.ViewportExt, p16(3), p16(2), p16(1), p16(0)); return;
            case 0x0201: if (has(2)) state_.BkColor = r.U32(6); return;
            case 0x0102: if (has(1)) state_.BkMode = p16(0); return;
            case 0x0104: if (has(1)) state_.Rop2 = p16(0); return;
            case 0x0106: if (has(1)) state_.PolyFillMode = p16(0); return;
            case 0x0209: if (has(2)) state_.TextColor = r.U32(6); return;
            case 0x012E: if (has(1)) state_.TextAlign = r.U16(6); return;
            case 0x0214: if (has(2)) state_.Position = QPointF(p16(1), p16(0)); return;
            case 0x0213: if (has(2)) PathLineTo({QPointF(p16(1), p16(0))}, false); return;
            case 0x0415: if (has(4)) ExcludeClip(Box(p16(3), p16(2), p16(1), p16(0))); return;
            case 0x0416: if (has(4)) IntersectClip(Box(p16(3), p16(2), p16(1), p16(0))); return;
            case 0x0220: if (has(2)) OffsetClip(p16(1), p16(0)); return;
            case 0x0418: if (has(4)) Ellipse(Box(p16(3), p16(2), p16(1), p16(0))); return;
            case 0x041B: if (has(4)) Rectangle(Box(p16(3), p16(2), p16(1), p16(0))); return;
            case 0x061C: if (has(6)) RoundRect(Box(p16(5), p16(4), p16(3), p16(2)), p16(1), p16(0)); return;
            case 0x0817: case 0x0830: case 0x081A: {
                if (!has(8)) return;
                const int kind = function == 0x0830 ? 1 : function == 0x081A ? 2 : 0;
                Arc(Box(p16(7), p16(6), p16(5), p16(4)), QPointF(p16(3), p16(2)), QPointF(p16(1), p16(0)), kind);
                return;
            }
            case 0x041F: {  // set pixel
                if (!has(4)) return;
                const QPointF p = ToDevice(QPointF(p16(3), p16(2)));
                PrepareClip();
                painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
                painter_.fillRect(QRectF(std::floor(Clamp(p.x())), std::floor(Clamp(p.y())), 1, 1), ToQColor(Resolve(r.U32(6))));
                return;
            }
            case 0x0324: case 0x0325: {  // polygon, polyline
                if (!has(1)) return;
                const uint16_t count = r.U16(6);
                const std::vector<QPointF> pts = Points16(r, 8, count);
                if (pts.size() != count) return;
                Polyline(pts, function == 0x0324);
                return;
            }
            case 0x0538: {  // poly-polygon
                if (!has(1)) return;
                const uint16_t polys = r.U16(6);
                if (!r.Has(8, uint64_t{polys} * 2)) return;
                uint64_t at = 8 + uint64_t{polys} * 2;
                std::vector<std::vector<QPointF>> list;
                for (uint16_t i = 0; i < polys; ++i) {
                    const uint16_t n = r.U16(8 + uint64_t{i} * 2);
                    std::vector<QPointF> pts = Points16(r, at, n);
                    if (pts.size() != n) return;
                    list.push_back(std::move(pts));
                    at += uint64_t{n} * 4;
                }
                PolyPolygon(list);
                return;
            }
            case 0x061D: {  // pattern blit
                if (!has(6)) return;
                Blit(QImage(), {}, QRectF(p16(5), p16(4), p16(3), p16(2)), r.U32(6));
                return;
            }
            case 0x0521: {  // text out
                if (!has(1)) return;
                const uint16_t count = r.U16(6);
                const uint64_t padded = (uint64_t{count} + 1) & ~uint64_t{1};
                if (!r.Has(8, padded + 4)) return;
                const QString text = DecodeAnsi(r.Span().subspan(8, count), state_.Font);
                Text(QPointF(r.S16(8 + padded + 2), r.S16(8 + padded)), text, {}, 0, std::nullopt);
                return;
            }
            case 0x0A32: {  // extended text out
                if (!has(4)) return;
                const QPointF reference(p16(1), p16(0));
                const uint16_t count = r.U16(10), options = r.U16(12);
                uint64_t at = 14;
                std::optional<QRectF> rect;
                if (options & (ETO_OPAQUE | ETO_CLIPPED)) {
                    if (!r.Has(at, 8)) return;
                    rect = Box(r.S16(at), r.S16(at + 2), r.S16(at + 4), r.S16(at + 6));
                    at += 8;
                }
                if (!r.Has(at, count)) return;
                const QString text = DecodeAnsi(r.Span().subspan(at, count), state_.Font);
                at += (uint64_t{count} + 1) & ~uint64_t{1};
                std::vector<double> dx;
                if (count > 0 && r.Has(at, uint64_t{count} * 2)) {
                    for (uint16_t i = 0; i < count; ++i) dx.push_back(r.S16(at + uint64_t{i} * 2));
                }
                Text(reference, text, dx, options, rect);
                return;
            }
            case 0x012D: if (has(1)) SelectObject(r.U16(6)); return;
            case 0x0234: if (has(1)) SelectObject(r.U16(6)); return;  // select palette
            case 0x01F0: if (has(1)) DeleteObject(r.U16(6), true); return;
            case 0x012C: {  // select clip region
                if (!has(1)) return;
                const uint16_t index = r.U16(6);
                if (index < objects_.size())
                    if (const auto* region = std::get_if<TRegionObject>(&objects_[index]))
                        state_.Clip = RegionFromRects(region->Rects, Total());
                return;
            }
            case 0x0228: case 0x012B: {  // fill region, paint region
                if (!has(1)) return;
                const uint16_t index = r.U16(6);
                const TRegionObject* region = index < objects_.size() ? std::get_if<TRegionObject>(&objects_[index]) : nullptr;
                if (region == nullptr) return;
                TBrushObject brush = state_.Brush;
                if (function == 0x0228) {
                    const uint16_t b = has(2) ? r.U16(8) : 0xFFFF;
                    const auto* chosen = b < objects_.size() ? std::get_if<TBrushObject>(&objects_[b]) : nullptr;
                    if (chosen == nullptr) return;
                    brush = *chosen;
                }
                FillRegion(RegionFromRects(region->Rects, Total()), brush);
                return;
            }
            case 0x02FA: {  // create pen
                if (!has(5)) return;
                TPenObject pen;
                pen.Style = r.U16(6);
                pen.Width = p16(1);
                pen.Color = r.U32(12);
                AddObjectLowest(pen);
                return;
            }
            case 0x02FC: {  // create brush
                if (!has(3)) return;
                TBrushObject brush;
                brush.Style = r.U16(6);
                brush.Color = r.U32(8);
                brush.Hatch = has(4) ? r.U16(12) : 0;
                if (brush.Style == BS_PATTERN || brush.Style == BS_DIBPATTERN || brush.Style == BS_DIBPATTERNPT)
                    brush.Style = BS_SOLID;  // such brushes need a bitmap this record cannot carry
                AddObjectLowest(brush);
                return;
            }
            case 0x02FB: AddObjectLowest(LogFont(r, 6, false)); return;
            case 0x00F7: {  // create palette
                TPaletteObject palette;
                const uint16_t count = r.U16(8);
                if (r.Has(10, uint64_t{count} * 4))
                    for (uint16_t i = 0; i < count; ++i)
                        palette.Colors.push_back(static_cast<uint32_t>(r.U8(10 + i * 4)) << 16 | r.U8(11 + i * 4) << 8 | r.U8(12 + i * 4));
                AddObjectLowest(palette);
                return;
            }
            case 0x0142: {  // DIB pattern brush
                const uint16_t usage = r.U16(8);
                AddObjectLowest(PatternBrush(PackedDib(r.From(10), usage)));
                return;
            }
            case 0x01F9: {  // pattern brush from a device bitmap: kept as a grey fill
                TBrushObject brush;
                brush.Color = 0x808080;
                AddObjectLowest(brush);
                return;
            }
            case 0x06FF: AddObjectLowest(WindowsRegion(r)); return;
            case 0x0F43: {  // stretch DIB
                if (!has(11)) return;
                const uint32_t rop = r.U32(6);
                const uint16_t usage = r.U16(10);
                std::optional<QImage> image = PackedDib(r.From(28), usage);
                const QRectF dest(p16(10), p16(9), p16(8), p16(7));
                if (!image) return;
                Blit(*image, DibSource(*image, p16(6), p16(5), p16(4), p16(3)), dest, rop);
                return;
            }
            case 0x0B41: {  // DIB stretch blit
                const uint32_t rop = r.U32(6);
                const bool withBitmap = size != (uint64_t{function >> 8} + 3) * 2;
                if (!withBitmap) {  // a reserved word stands before the destination
                    if (has(11)) Blit(QImage(), {}, QRectF(p16(10), p16(9), p16(8), p16(7)), rop);
                    return;
                }
                if (!has(10)) return;
                std::optional<QImage> image = PackedDib(r.From(26), 0);
                if (!image) return;
                Blit(*image, DibSource(*image, p16(5), p16(4), p16(3), p16(2)), QRectF(p16(9), p16(8), p16(7), p16(6)), rop);
                return;
            }
            case 0x0940: {  // DIB blit
                const uint32_t rop = r.U32(6);
                const bool withBitmap = size != (uint64_t{function >> 8} + 3) * 2;
                if (!withBitmap) {
                    if (has(9)) Blit(QImage(), {}, QRectF(p16(8), p16(7), p16(6), p16(5)), rop);
                    return;
                }
                if (!has(8)) return;
                std::optional<QImage> image = PackedDib(r.From(22), 0);
                if (!image) return;
                const double w = p16(5), h = p16(4);
                Blit(*image, DibSource(*image, p16(3), p16(2), w, h), QRectF(p16(7), p16(6), w, h), rop);
                return;
            }
            case 0x0D33: {  // set DIB to device
                if (!has(9)) return;
                const uint16_t usage = r.U16(6);
                std::optional<QImage> image = PackedDib(r.From(24), usage);
                if (!image) return;
                const double w = p16(6), h = p16(5);
                Blit(*image, DibSource(*image, p16(4), p16(3), w, h), QRectF(p16(8), p16(7), w, h), 0x00CC0020);
                return;
            }
            default: return;  // escapes, palettes' animation and the rest change no pixel
        }
    }

    // A region object: scans of horizontal bands, each a list of left/right pairs.
    TRegionObject WindowsRegion(TLEBytes r) const {
        TRegionObject region;
        const uint16_t scans = r.U16(6 + 10);
        uint64_t at = 6 + 22;
        for (uint16_t s = 0; s < scans && region.Rects.size() < kMaxRegionRects; ++s) {
            if (!r.Has(at, 6)) break;
            const uint16_t count = r.U16(at);
            const int16_t top = r.S16(at + 2), bottom = r.S16(at + 4);
            const uint64_t pairsBytes = uint64_t{count} * 2;
            if (!r.Has(at + 6, pairsBytes + 2)) break;
            for (uint16_t i = 0; i + 1 < count; i += 2) {
                const int16_t left = r.S16(at + 6 + uint64_t{i} * 2), right = r.S16(at + 8 + uint64_t{i} * 2);
                if (right > left && bottom > top) region.Rects.push_back(QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)));
            }
            at += 6 + pairsBytes + 2;
        }
        return region;
    }

    const TMetafileData& data_;
    QImage& image_;
    QPainter painter_;
    QTransform device_;
    bool fonts_;
    TDCState state_;
    std::vector<TDCState> saved_;
    std::vector<TObject> objects_;
    std::priority_queue<size_t, std::vector<size_t>, std::greater<>> freed_;
    size_t nextUnused_ = 0;
    bool inPath_ = false;
    bool hasPath_ = false;
    QPainterPath path_;
};

// Where the reference device's pixels land on the target.
QTransform EnhancedDeviceTransform(const TMetafileData& data, const TRect& target) {
    const bool deviceKnown = data.DevicePixelsX > 0 && data.DevicePixelsY > 0 && data.DeviceMillimetersX > 0 &&
                             data.DeviceMillimetersY > 0;
    const double pxPerMmX = deviceKnown ? double(data.DevicePixelsX) / data.DeviceMillimetersX : 96 / 25.4;
    const double pxPerMmY = deviceKnown ? double(data.DevicePixelsY) / data.DeviceMillimetersY : 96 / 25.4;
    double left = data.Frame.Left / 100.0 * pxPerMmX, top = data.Frame.Top / 100.0 * pxPerMmY;
    double width = (double(data.Frame.Right) - data.Frame.Left) / 100.0 * pxPerMmX;
    double height = (double(data.Frame.Bottom) - data.Frame.Top) / 100.0 * pxPerMmY;
    if (width <= 0 || height <= 0) return QTransform();
    // Some writers put the frame in the wrong place: when the drawing's bounds lie mostly
    // outside it, the bounds are what is shown, so that the drawing appears.
    const QRectF bounds(QPointF(data.Bounds.Left, data.Bounds.Top),
                        QPointF(double(data.Bounds.Right) + 1, double(data.Bounds.Bottom) + 1));
    if (bounds.width() > 0 && bounds.height() > 0) {
        const QRectF common = bounds.intersected(QRectF(left, top, width, height));
        const double covered = common.isEmpty() ? 0 : common.width() * common.height();
        if (covered < bounds.width() * bounds.height() / 2) {
            left = bounds.left();
            top = bounds.top();
            width = bounds.width();
            height = bounds.height();
        }
    }
    return QTransform::fromTranslate(-left, -top) * QTransform::fromScale(target.Width() / width, target.Height() / height) *
           QTransform::fromTranslate(target.Left, target.Top);
}

}  // namespace

void PlayMetafile(const TMetafileData& data, std::vector<uint32_t>& pixels, int32_t width, int32_t height,
                  const TRect& target) {
    if (width <= 0 || height <= 0 || pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height)) return;
    // The pixels are painted in place: the image only borrows them.
    QImage image(reinterpret_cast<uchar*>(pixels.data()), width, height, static_cast<qsizetype>(width) * 4,
                 QImage::Format_RGB32);
    for (uint32_t& p : pixels) p |= 0xFF000000u;
    QTransform device;
    if (data.Kind == TMetafileKind::Enhanced) {
        device = EnhancedDeviceTransform(data, target);
    } else {
        // The unit square onto the target: the player reads the viewport from it.
        device = QTransform::fromScale(target.Width(), target.Height()) * QTransform::fromTranslate(target.Left, target.Top);
    }
    {
        TPlayer player(data, image, device);
        player.Play();
    }
    for (uint32_t& p : pixels) p &= 0xFFFFFFu;
}

}  // namespace varnel

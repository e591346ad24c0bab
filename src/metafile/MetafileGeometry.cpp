#include "metafile/MetafileGeometry.h"

#include <algorithm>
#include <cmath>

#include "metafile/MetafileLimits.h"

namespace varnel {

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

QRectF Box(double l, double t, double r, double b) { return QRectF(QPointF(l, t), QPointF(r, b)).normalized(); }

QRect DeviceRect(const QRectF& r) {
    const QRectF n = r.normalized();
    const auto c = [](double v) { return static_cast<int>(std::lround(Clamp(v))); };
    return QRect(QPoint(c(n.left()), c(n.top())), QPoint(c(n.right()) - 1, c(n.bottom()) - 1));
}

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

QRegion RegionOfPath(const QPainterPath& path, const QRect& surface) {
    // Qt's region builder works through every row the polygon spans, at a cost that grows with
    // its edges, and builds nothing (losing its edge table) from one over 100,000 rows tall. So a
    // path reaching past the surface and a margin of the surface's size is cut to that window,
    // and a taller one is built in bands.
    constexpr int kTallestPolygon = 100000;
    constexpr int kBandRows = 65536;
    const QRect window = surface.adjusted(-surface.width(), -surface.height(), surface.width(), surface.height());
    const QPolygon polygon = path.toFillPolygon().toPolygon();
    const QRect bounds = polygon.boundingRect();
    if (window.contains(bounds) && bounds.bottom() - bounds.top() <= kTallestPolygon)
        return QRegion(polygon, path.fillRule());
    QRegion region;
    for (int top = window.top(); top <= window.bottom(); top += kBandRows) {
        QPainterPath band;
        band.addRect(QRectF(window.left(), top, window.width(), std::min(kBandRows, window.bottom() + 1 - top)));
        const QPainterPath part = path.intersected(band);
        region += QRegion(part.toFillPolygon().toPolygon(), part.fillRule());
    }
    return region;
}

}  // namespace varnel

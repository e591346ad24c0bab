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
    // Qt builds no region from a polygon more than this many rows tall: it returns an empty one
    // and loses the memory of its edge table.
    constexpr int kTallestPolygon = 100000;
    const QPolygon polygon = path.toFillPolygon().toPolygon();
    const QRect bounds = polygon.boundingRect();
    if (bounds.bottom() - bounds.top() <= kTallestPolygon) return QRegion(polygon, path.fillRule());
    // Only the surface's rows can be drawn, so the path is kept there, in bands Qt accepts.
    constexpr int kBand = kTallestPolygon / 2;
    QRegion region;
    for (int top = std::max(bounds.top(), surface.top() - 1); top <= std::min(bounds.bottom(), surface.bottom() + 1);
         top += kBand) {
        QPainterPath band;
        band.addRect(QRectF(-kCoordinateLimit, top, 2 * kCoordinateLimit, kBand));
        QPainterPath part = path.intersected(band);
        part.setFillRule(path.fillRule());
        region += QRegion(part.toFillPolygon().toPolygon(), path.fillRule());
    }
    return region;
}

}  // namespace varnel

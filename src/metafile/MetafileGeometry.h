// Coordinate helpers of metafile playback: hostile numbers kept within the coordinate limit,
// rectangles from edges, device rectangles, and regions made of many rectangles or of a path.
#pragma once

#include <QPainterPath>
#include <QRect>
#include <QRectF>
#include <QRegion>
#include <QTransform>

#include <vector>

namespace varnel {

// The value within the coordinate limit; 0 for what is not a number.
double Clamp(double v);
// The path with every point within the coordinate limit.
QPainterPath SafePath(QPainterPath path);
// True when every entry of the transform is finite and of a size the rasteriser can use.
bool FiniteTransform(const QTransform& t);
// The rectangle between two corners given as edges, in either order.
QRectF Box(double l, double t, double r, double b);
// The whole pixels a device rectangle covers (its right and bottom edges excluded).
QRect DeviceRect(const QRectF& r);
// The region made of many rectangles, joined pairwise so that large counts stay fast.
QRegion RegionOf(std::vector<QRect> rects);
// The device pixels a path fills; a path reaching far past the surface is kept only near it.
QRegion RegionOfPath(const QPainterPath& path, const QRect& surface);

}  // namespace varnel

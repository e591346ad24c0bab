// The drawing operations both metafile kinds share (shapes, pixels, regions, bitmap blits, text),
// painted without anti-aliasing onto the target image through the device context's state.
#pragma once

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QRegion>
#include <QString>
#include <QTransform>

#include <cstdint>
#include <optional>
#include <vector>

#include "image/DecodeContext.h"
#include "metafile/MetafileDC.h"
#include "metafile/MetafileLimits.h"

namespace varnel {

enum class TArcKind { Arc, Chord, Pie };

class TMetafileCanvas {
public:
    // Paints on image, which must outlive the canvas; device as for TMetafileDC. The context
    // (borrowed) gives the limits of the bitmaps that records embed.
    TMetafileCanvas(const TMetafileData& data, QImage& image, const QTransform& device, const TDecodeContext& context);

    // Ends painting: the image holds the picture.
    void End() { painter_.end(); }

    TMetafileDC& DC() { return dc_; }
    const TDecodeContext& Context() const { return context_; }
    TDCState& State() { return dc_.State(); }

    // ---- drawing work (platform/ImageLimits.h, kMaxMetafileDrawingWork) ----
    // Counts the fixed share of one record.
    void CountRecord() { work_ += kRecordWork; }
    int64_t Work() const { return work_; }
    // True once the work passed the context's MaxDrawingWork; from then on nothing is painted.
    bool OverBudget() const { return work_ > context_.Limits.MaxDrawingWork; }

    // ---- shapes in logical coordinates: collected while a path bracket is open ----
    void Shape(const QPainterPath& logical, bool fill, bool stroke = true);
    // Line segments or Bézier curves from the current position, which moves to their end.
    void LineTo(std::vector<QPointF> points, bool bezier);
    void Polyline(const std::vector<QPointF>& pts, bool closed, bool bezier = false);
    void PolyPolygon(const std::vector<std::vector<QPointF>>& polys);
    void Rectangle(const QRectF& box);
    void Ellipse(const QRectF& box);
    void RoundRect(const QRectF& box, double w, double h);
    // Arcs run counterclockwise as seen on the surface unless the arc direction says
    // clockwise. continueFromPosition: a line from the current position leads to the arc,
    // and the current position moves to its end.
    void Arc(const QRectF& box, QPointF start, QPointF end, TArcKind kind, bool continueFromPosition = false);
    void SetPixel(QPointF logical, uint32_t colorRef);

    // ---- device coordinates ----
    void FillRegion(const QRegion& region, const TBrushObject& brush);
    // Draws the path of the bracket and closes the bracket; nothing without a path.
    void DrawPath(bool fill, bool stroke);

    // ---- bitmaps: source rectangles in image pixels, destinations logical ----
    // Combined through the ternary raster operation; a null source draws only the operations
    // that need none (brush, black, white, inversion).
    void Blit(const QImage& source, QRectF src, QRectF dest, TRasterOp rop);
    void AlphaBlend(const QImage& source, QRectF src, QRectF dest, double opacity);
    // The pixels of the key colour (a colour reference) are left out.
    void TransparentBlit(const QImage& source, QRectF src, QRectF dest, uint32_t keyColorRef);

    // ---- text ----
    // Text at a logical reference point; dx: advances in logical units per character; rect:
    // the box that ETO_OPAQUE fills and ETO_CLIPPED clips to.
    void Text(QPointF reference, const QString& text, const std::vector<double>& dx, uint32_t options,
              std::optional<QRectF> rect);

private:
    struct TTextLayout;

    // Counts a paint: the pixels of its device bounds on the picture and inside the clip, each
    // pixelWork, plus extraWork. False when that passes the limit: the paint is then left out.
    bool Afford(const QRectF& deviceBounds, int64_t extraWork, int64_t pixelWork = 1);
    // Draws a device-space path with the current pen and/or brush.
    void DrawDevice(const QPainterPath& path, bool fill, bool stroke);
    void PrepareClip();
    // Applies the mix mode of pens and brushes; false when nothing is to be drawn.
    bool PrepareMix(QColor& pen, QColor& brush);
    void FillBlit(QRectF dest, uint8_t code, const QTransform& total, bool sourceMissing);
    void DrawImage(const QImage& source, QRectF src, QRectF dest, const QTransform& total);
    void OpaqueTextBox(const QRectF& rect, const QTransform& total);
    TTextLayout LayOutText(const QString& text, const std::vector<double>& dx) const;
    void DrawGlyphs(const TTextLayout& layout, const QString& text, const QTransform& place, const QColor& color);

    QImage& image_;
    const TDecodeContext& context_;
    QPainter painter_;
    bool fonts_;
    TMetafileDC dc_;
    int64_t work_ = 0;
};

}  // namespace varnel

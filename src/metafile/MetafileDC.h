// The device context a metafile draws through: the drawing state with its saved copies, the
// object table, the mapping from logical to device coordinates, clipping and the path bracket.
#pragma once

#include <QBrush>
#include <QPainterPath>
#include <QPen>
#include <QPointF>
#include <QRegion>
#include <QSizeF>
#include <QTransform>

#include <cstdint>
#include <functional>
#include <optional>
#include <queue>
#include <vector>

#include "metafile/MetafileObjects.h"
#include "graphics/MetafileRecords.h"

namespace varnel {

// What SaveDC keeps and RestoreDC brings back.
struct TDCState {
    TMapMode MapMode = TMapMode::MM_TEXT;
    QPointF WindowOrg{0, 0}, ViewportOrg{0, 0};
    QSizeF WindowExt{1, 1}, ViewportExt{1, 1};
    QTransform World;
    TBkMode BkMode = TBkMode::OPAQUE;
    uint32_t BkColor = 0xFFFFFF;
    uint32_t TextColor = 0;
    TPolyFillMode PolyFillMode = TPolyFillMode::ALTERNATE;
    TRop2 Rop2 = TRop2::R2_COPYPEN;
    uint32_t TextAlign = 0;
    bool ArcClockwise = false;
    TPenObject Pen;
    TBrushObject Brush;
    TFontObject Font;
    TPaletteObject Palette;
    QPointF Position{0, 0};       // logical
    std::optional<QRegion> Clip;  // device pixels; none: the whole surface
};

class TMetafileDC {
public:
    // surface: the device pixels drawn on. device: where the picture's own device pixels land
    // on the surface (for a placeable metafile, where its unit square lands).
    TMetafileDC(const TMetafileData& data, const QRect& surface, const QTransform& device);

    TDCState& State() { return state_; }
    const TDCState& State() const { return state_; }

    // ---- coordinates ----
    // Logical to device pixels: world, then page, then device transform.
    QTransform Total() const;
    // The device transform: the coordinates of enhanced metafiles' region records.
    const QTransform& Device() const { return device_; }
    QPointF ToDevice(QPointF p) const { return Total().map(p); }
    // Length of a logical unit along x and y, in device pixels.
    double ScaleX() const;
    double ScaleY() const;
    // Any number is cut to the range of mapping modes.
    void SetMapMode(int32_t mode);
    void SetWindowExt(double x, double y);
    void SetViewportExt(double x, double y);
    void ScaleWindowExt(int32_t xNum, int32_t xDen, int32_t yNum, int32_t yDen);
    void ScaleViewportExt(int32_t xNum, int32_t xDen, int32_t yNum, int32_t yDen);

    // ---- saved states ----
    void Save();
    // Negative: that many steps back; positive: the state saved as that number.
    void Restore(int32_t which);

    // ---- clipping ----
    void CombineClip(const QRegion& region, TRegionMode mode);
    void IntersectClip(const QRectF& logical);
    void ExcludeClip(const QRectF& logical);
    void OffsetClip(double dx, double dy);
    // Device rectangles given in the coordinates of t, as one region.
    QRegion RegionFromRects(const std::vector<QRect>& rects, const QTransform& t) const;

    // ---- objects ----
    // Windows metafiles place a new object in the lowest free slot of their table.
    void AddObjectLowest(TObject object);
    // Enhanced metafiles name the slot; slot 0 belongs to the metafile itself.
    void SetObject(uint32_t index, TObject object);
    // freeSlot: the slot is handed out again by AddObjectLowest.
    void DeleteObject(uint32_t index, bool freeSlot);
    void SelectObject(uint32_t index);
    // The object in a slot when it is of type T, else nothing.
    template <class T>
    const T* Object(uint32_t index) const {
        return index < objects_.size() ? std::get_if<T>(&objects_[index]) : nullptr;
    }

    // ---- pens, brushes and colours as the rasteriser takes them ----
    uint32_t Resolve(uint32_t colorRef) const;
    QPen DevicePen() const;
    QBrush DeviceBrush() const;
    Qt::FillRule FillRule() const;

    // ---- path bracket (device coordinates) ----
    void BeginPath();
    void EndPath() { recording_ = false; }
    void AbortPath();
    bool Recording() const { return recording_; }
    bool HasPath() const { return hasPath_; }
    QPainterPath& Path() { return path_; }
    // The path, closing the bracket.
    QPainterPath TakePath();
    // Curves become line segments.
    void FlattenPath();
    // The path becomes the outline of its stroke with the current pen.
    void WidenPath();
    void SelectClipPath(TRegionMode mode);

private:
    QTransform Page() const;
    QTransform RegionTransform() const;
    void Select(const TObject& object);
    void SelectStock(uint32_t stock);

    const TMetafileData& data_;
    QRect surface_;
    QTransform device_;
    TDCState state_;
    std::vector<TDCState> saved_;
    std::vector<TObject> objects_;
    std::priority_queue<size_t, std::vector<size_t>, std::greater<>> freed_;
    size_t nextUnused_ = 0;
    bool recording_ = false;
    bool hasPath_ = false;
    QPainterPath path_;
};

}  // namespace varnel

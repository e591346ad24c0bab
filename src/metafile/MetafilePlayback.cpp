// The metafile player's entry points: the records played through Qt's painter onto the caller's
// pixels. Qt rasterises shapes and text here and nowhere else outside the windows; the player's
// parts (MetafileDC, MetafileCanvas, MetafileEnhanced, MetafileWindows and their helpers) stay
// behind the one exported symbol, VarnelMetafilePlayer.
#include <QImage>
#include <QRectF>
#include <QTransform>

#include "graphics/MetafilePlayer.h"
#include "metafile/MetafileCanvas.h"
#include "metafile/MetafileEnhanced.h"
#include "metafile/MetafileFonts.h"
#include "metafile/MetafileText.h"
#include "metafile/MetafileWindows.h"

namespace varnel {

namespace {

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
    return QTransform::fromTranslate(-left, -top) *
           QTransform::fromScale(target.Width() / width, target.Height() / height) *
           QTransform::fromTranslate(target.Left, target.Top);
}

void PrepareText() { FontsAvailable(); }

TMetafilePlayOutcome PlayRecords(const TMetafileData& data, std::vector<uint32_t>& pixels, int32_t width,
                                 int32_t height, const TRect& target, const TDecodeContext& context) {
    TMetafilePlayOutcome outcome;
    if (width <= 0 || height <= 0 || pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height))
        return outcome;
    // The pixels are painted in place: the image only borrows them.
    QImage image(reinterpret_cast<uchar*>(pixels.data()), width, height, static_cast<qsizetype>(width) * 4,
                 QImage::Format_RGB32);
    for (uint32_t& p : pixels) p |= 0xFF000000u;
    QTransform device;
    if (data.Kind == TMetafileKind::Enhanced) {
        device = EnhancedDeviceTransform(data, target);
    } else {
        // The unit square onto the target: the device context reads the viewport from it.
        device = QTransform::fromScale(target.Width(), target.Height()) *
                 QTransform::fromTranslate(target.Left, target.Top);
    }
    {
        TMetafileCanvas canvas(data, image, device, context);
        const bool enhanced = data.Kind == TMetafileKind::Enhanced;
        ForEachRecord(data, [&](const TMetafileRecord& r) {
            if (context.StopRequested()) {
                outcome.Result = TMetafilePlayResult::Stopped;
                return false;
            }
            canvas.CountRecord();
            if (enhanced)
                PlayEnhancedRecord(canvas, r.Type, r.Bytes);
            else
                PlayWindowsRecord(canvas, r.Type, r.Bytes);
            if (!canvas.OverBudget()) return true;
            outcome.Result = TMetafilePlayResult::TooMuchWork;
            return false;
        });
        canvas.End();
        outcome.Work = canvas.Work();
    }
    for (uint32_t& p : pixels) p &= 0xFFFFFFu;
    return outcome;
}

}  // namespace

}  // namespace varnel

extern "C" __attribute__((visibility("default"))) const varnel::TMetafilePlayer* VarnelMetafilePlayer() {
    static constexpr varnel::TMetafilePlayer kPlayer{varnel::PlayRecords, varnel::PrepareText, varnel::PrepareFonts};
    return &kPlayer;
}

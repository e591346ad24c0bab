/*
 * Two routes lead from a source to an RGB32 QImage held to a pixel budget. A graphic is painted at
 * its final size on a 32-bit bitmap already filled with the background, and BitmapToImage copies
 * the result. A decoded picture is flattened over the background, converted to 8-bit RGB, copied
 * at full size and scaled down afterwards if need be. Both take their final size from DrawingSize.
 */
#include "app/GraphicImage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/Bitmap.h"
#include "image/Image.h"
#include "image/ImageSteps.h"
#include "platform/Exceptions.h"

namespace varnel {

QImage BitmapToImage(TBitmap& bitmap) {
    const TPixelStorage& storage = bitmap.Storage();
    const int width = storage.Width();
    const int height = storage.Height();
    if (storage.Empty()) return QImage();
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull()) throw EOutOfMemory(SOutOfMemory);
    for (int y = 0; y < height; ++y) {
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        if (storage.BitsPerPixel() == 32) {
            // Blue, green, red and a spare byte per pixel: the byte order of QImage's RGB32.
            std::memcpy(out, storage.Row(y), static_cast<size_t>(width) * 4);
            // RGB32 expects its top byte to be 255, while the copied spare byte can hold anything.
            for (int x = 0; x < width; ++x) out[x] |= 0xFF000000u;
        } else {
            for (int x = 0; x < width; ++x) {
                const TColor color = storage.PixelColor(x, y);
                out[x] = qRgb(GetRValue(color), GetGValue(color), GetBValue(color));
            }
        }
    }
    return image;
}

// Works on the caller's picture in place, so its further frames and transparency should not be
// counted on afterwards.
QImage PictureToImage(TImage& picture, const QColor& background, int64_t maxPixels) {
    if (picture.Empty()) return QImage();
    const TDecodeContext& context = TDecodeContext::Default();
    KeepFirstFrame(picture, context);
    FlattenOnto(picture,
                TImageColor{static_cast<uint8_t>(background.red()), static_cast<uint8_t>(background.green()),
                            static_cast<uint8_t>(background.blue()), 255},
                context);
    const TImagePixels rgb = picture.FirstFrame(context).Pixels.Converted(TSampleLayout::RGB, 8, context);
    QImage image(rgb.Width(), rgb.Height(), QImage::Format_RGB888);
    if (image.isNull()) throw EOutOfMemory(SOutOfMemory);
    // Copied row by row because QImage pads its lines to four bytes: 5 pixels take 15 bytes in a
    // line of 16.
    for (int32_t y = 0; y < rgb.Height(); ++y) std::memcpy(image.scanLine(y), rgb.Row(y).data(), rgb.RowBytes());
    const QSize size = DrawingSize(rgb.Width(), rgb.Height(), maxPixels);
    if (size != image.size()) image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image.convertToFormat(QImage::Format_RGB32);
}

QSize DrawingSize(int64_t width, int64_t height, int64_t maxPixels) {
    if (width <= 0 || height <= 0) return QSize();
    if (width * height <= maxPixels) return QSize(static_cast<int>(width), static_cast<int>(height));
    // The budget limits the area, so each side shrinks by the square root of the ratio: 4000 ×
    // 3000 under 3,000,000 gives 0.5 and 2000 × 1500. The casts round down, which keeps the area
    // within the budget.
    const double scale = std::sqrt(static_cast<double>(maxPixels) / (static_cast<double>(width) * height));
    int64_t scaledWidth = std::max<int64_t>(1, static_cast<int64_t>(width * scale));
    // For 10000 × 1 under a budget of 100 the scale is 0.1, giving 1000 × 1 after the lower bound;
    // the correction below then cuts the width to 100.
    int64_t scaledHeight = std::max<int64_t>(1, static_cast<int64_t>(height * scale));
    // A side that cannot shrink below one pixel leaves the whole budget to the other.
    if (scaledHeight == 1) scaledWidth = std::min(width, std::max<int64_t>(1, maxPixels));
    if (scaledWidth == 1) scaledHeight = std::min(height, std::max<int64_t>(1, maxPixels));
    return QSize(static_cast<int>(scaledWidth), static_cast<int>(scaledHeight));
}

QImage GraphicToImage(TGraphic& graphic, const QColor& background, int64_t maxPixels) {
    if (graphic.Empty()) return QImage();
    const QSize size = DrawingSize(graphic.Width(), graphic.Height(), maxPixels);
    if (size.isEmpty()) return QImage();
    TBitmap canvasBitmap;
    canvasBitmap.SetPixelFormat(TBitmapPixelFormat::px32Bit);
    canvasBitmap.Canvas().Brush().Color = RGB(static_cast<uint8_t>(background.red()),
                                              static_cast<uint8_t>(background.green()),
                                              static_cast<uint8_t>(background.blue()));
    canvasBitmap.SetSize(size.width(), size.height());
    TCanvas& canvas = canvasBitmap.Canvas();
    // The fill has to follow SetSize and precede the drawing, or the background would not lie
    // under the graphic's transparent parts.
    canvas.FillRect(canvas.ClipRect());
    if (size.width() == graphic.Width() && size.height() == graphic.Height())
        canvas.Draw(0, 0, graphic);
    else
        canvas.StretchDraw(canvas.ClipRect(), graphic);
    return BitmapToImage(canvasBitmap);
}

}  // namespace varnel

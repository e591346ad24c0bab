// Turns Varnel graphics into Qt images: a graphic is drawn on a 32-bit TBitmap's canvas over a
// background colour, and the bitmap's rows become a QImage.
#pragma once

#include <QColor>
#include <QImage>
#include <QSize>
#include <cstdint>

namespace varnel {

class TBitmap;
class TGraphic;
class TImage;

// The bitmap's pixels as an opaque QImage of the same size.
QImage BitmapToImage(TBitmap& bitmap);

// The graphic drawn over the background colour (which shows where the graphic is transparent):
// at its own size, or scaled down with its proportions kept when it has more than maxPixels
// pixels. Raises what drawing raises; an empty graphic gives a null image.
QImage GraphicToImage(TGraphic& graphic, const QColor& background, int64_t maxPixels);

// The first frame of a decoded picture over the background colour, as GraphicToImage draws a
// graphic: for the formats that only the format descriptors know.
QImage PictureToImage(TImage& picture, const QColor& background, int64_t maxPixels);

// The size a width × height image is drawn at under a pixel budget: its own, or scaled down
// with its proportions kept, never below 1 × 1.
QSize DrawingSize(int64_t width, int64_t height, int64_t maxPixels);

}  // namespace varnel

/*
 * Turns device-independent bitmaps into QImages: the header is parsed and held to a pixel limit,
 * then the rows are decoded and copied into an image. PackedDib finds where the rows begin and
 * passes both parts to DibImage, so the two forms meet the same checks. A failure at any step
 * gives an empty optional, which PatternBrush accepts.
 */
#include "metafile/MetafileBitmaps.h"

#include "graphics/IconDIB.h"
#include "platform/ImageLimits.h"

namespace varnel {

namespace {

QImage ToQImage(const TDIBPixels& dib, bool keepAlpha) {
    QImage image(dib.Width, dib.Height, keepAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (image.isNull()) return image;
    for (int32_t y = 0; y < dib.Height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(image.scanLine(y));
        const uint32_t* src = dib.Pixels.data() + static_cast<size_t>(y) * dib.Width;
        // Format_RGB32 expects a top byte of 0xFF, so a source pixel of 0x00123456 is stored as
        // 0xFF123456.
        for (int32_t x = 0; x < dib.Width; ++x) row[x] = keepAlpha ? src[x] : (src[x] | 0xFF000000u);
    }
    return image;
}

}  // namespace

std::optional<QImage> DibImage(const TDecodeContext& context, TByteReader info, TByteReader bits, uint32_t usage,
                               std::span<const uint32_t> palette, bool keepAlpha) {
    const std::optional<TDIBHeader> header = ParseDIBHeader(info, usage == DIB_PAL_COLORS, palette);
    if (!header) return std::nullopt;
    // The sign of the height tells the row order, not the size: -5 means five rows.
    const int32_t rows = header->Height < 0 ? -header->Height : header->Height;
    if (int64_t{header->Width} * rows > kMaxMetafileBitmapPixels) return std::nullopt;
    const std::optional<TDIBPixels> pixels = DecodeDIBRows(*header, rows, bits, context);
    if (!pixels) return std::nullopt;
    QImage image = ToQImage(*pixels, keepAlpha && pixels->AlphaUsed);
    if (image.isNull()) return std::nullopt;
    return image;
}

std::optional<QImage> PackedDib(const TDecodeContext& context, TByteReader bytes, uint32_t usage,
                                std::span<const uint32_t> palette) {
    const std::optional<TDIBHeader> header = ParseDIBHeader(bytes, usage == DIB_PAL_COLORS, palette);
    if (!header) return std::nullopt;
    return DibImage(context, bytes, bytes.From(header->InfoBytes), usage, palette);
}

// Turns the y axis over: in an image 100 high, y 10 and h 20 give a top edge at 70.
QRectF DibSource(const QImage& image, double x, double y, double w, double h) {
    return QRectF(x, image.height() - y - h, w, h);
}

TBrushObject PatternBrush(std::optional<QImage> image) {
    TBrushObject brush;
    brush.Style = TLogBrushStyle::BS_DIBPATTERNPT;
    if (image) {
        brush.Pattern = *image;
    } else {
        brush.Style = TLogBrushStyle::BS_SOLID;
        brush.Color = 0;
    }
    return brush;
}

}  // namespace varnel

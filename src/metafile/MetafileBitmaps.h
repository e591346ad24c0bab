// Bitmaps embedded in metafile records: decoded into images for the rasteriser, their source
// rectangles, and brushes made from them.
#pragma once

#include <QImage>
#include <QRectF>

#include <cstdint>
#include <optional>
#include <span>

#include "image/DecodeContext.h"
#include "metafile/MetafileObjects.h"
#include "platform/ByteReader.h"

namespace varnel {

// The bitmap of a header and separate rows; nothing when either is unusable or too large for
// the player or the context. usage DIB_PAL_COLORS: the colour table indexes palette.
// keepAlpha: 32-bit rows keep their alpha when they use it (else every pixel is opaque).
std::optional<QImage> DibImage(const TDecodeContext& context, TByteReader info, TByteReader bits, uint32_t usage,
                               std::span<const uint32_t> palette, bool keepAlpha = false);
// The bitmap of a header directly followed by its rows.
std::optional<QImage> PackedDib(const TDecodeContext& context, TByteReader bytes, uint32_t usage,
                                std::span<const uint32_t> palette);
// The source rectangle of a bitmap given with a bottom-left origin for bottom-up rows.
QRectF DibSource(const QImage& image, double x, double y, double w, double h);
// A brush painting the bitmap; black when there is none.
TBrushObject PatternBrush(std::optional<QImage> image);

}  // namespace varnel

// The size step of a conversion and the turn and flip before it, as the Size page's options
// ask: a whole picture resized (every frame of an animation the same way, their places and the
// canvas with them), and the hint that lets a reader read a picture nearer that size.
#pragma once

#include "image/FormatOptions.h"
#include "image/Image.h"
#include "image/RowStream.h"
#include "resize/ResizeWeights.h"

namespace varnel {

// The picture turned by --rotate, then mirrored by --flip.
void TurnAndFlip(TImage& image, const TFormatOptions& options, const TDecodeContext& context);
// The picture at the size --resize asks for, reckoned from the size of the picture in its file
// when the reader gave it smaller or drawn at that size already; nothing without --resize.
void ResizeAsAsked(TImage& image, const TFormatOptions& options, const TDecodeContext& context);
// The canvas at width × height, every frame resampled by the same factors and placed where
// they put it. Nothing when the canvas has that size already.
void ResizeImage(TImage& image, int32_t width, int32_t height, TResizeFilter filter, const TDecodeContext& context);
// For TDecodeContext::TargetSize: the size the steps make of a picture stored at a size (the
// turn included); null without --resize.
std::function<TPictureSize(int32_t, int32_t)> ResizeTargetHint(const TFormatOptions& options);
// For TDecodeContext::ResizeRows: the resize of a picture taken from its rows as they are read,
// when the steps do nothing to it before the resize (no turn asked, none that the file asks
// for) and the filter mixes pixels; null otherwise. The pixels are those ResizeAsAsked makes.
std::function<bool(const TRowStream&, const TDecodeContext&, TImagePixels&)>
ResizeWhileReading(const TFormatOptions& options);

}  // namespace varnel

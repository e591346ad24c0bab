// Resampling of a picture's pixels to another size: separable (rows, then columns), in linear
// light (sRGB samples decoded to linear values, filtered, encoded back), with alpha
// premultiplied while filtering and the in-between values kept as floats. Large pictures are
// split across the context's threads.
#pragma once

#include "image/DecodeContext.h"
#include "image/ImagePixels.h"
#include "image/RowStream.h"
#include "resize/ResizeWeights.h"

namespace varnel {

// The pixels at width × height. The layout and depth stay, except that a palette picture comes
// back as RGB (RGBA when its palette has see-through entries): its colours mix, and a writer
// that needs a palette chooses one again. Nearest keeps every layout, palette included, as it
// only picks pixels.
TImagePixels Resampled(const TImagePixels& source, int32_t width, int32_t height, TResizeFilter filter,
                       const TDecodeContext& context);

// The same pixels as Resampled gives for the whole picture, from a stream's rows of that shape
// (its Start already called): each row is resampled as it comes and never held for long, so
// that the picture at full size is never in memory. With threads to spare, this thread reads
// the rows while the others resample them. Rows of palette indices are refused
// (EInvalidGraphicOperation): they come without their palette.
TImagePixels ResampledRows(const TRowStream& stream, const TRowShape& shape, int32_t width, int32_t height,
                           TResizeFilter filter, const TDecodeContext& context);

// sRGB coding of one sample value from 0 to 1, and back: the formulas the tables are made of.
double SRGBToLinear(double value);
double LinearToSRGB(double value);

}  // namespace varnel

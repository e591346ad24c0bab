/*
 * Turns, mirrors and resizes a decoded picture by the text of its options, and makes two callbacks
 * with which a reader can do the sizing earlier. TurnAndFlip has to run before ResizeAsAsked,
 * which compares the canvas with the size it was read at, both ways round, to find the size to
 * measure from. ResizeAsAsked then hands the target to ResizeImage, which works through the
 * frames. The callbacks parse the options once, when they are made, and carry the results by
 * value, so they do not lean on the options afterwards.
 */
#include "resize/ResizeStep.h"

#include <algorithm>
#include <cmath>

#include "image/ImageOrientation.h"
#include "image/PhotoOptions.h"
#include "resize/Resampler.h"
#include "resize/ResizeGeometry.h"
#include "resize/SizeOptions.h"

namespace varnel {

namespace {

// The orientation values that turn a stored picture clockwise, and that mirror it.
int TurnOrientation(const std::string& degrees) {
    // These are EXIF orientation numbers: 6 is a quarter turn clockwise, 3 a half turn, 8 a
    // quarter turn anticlockwise. Any other word gives 1, which callers test for as nothing to do.
    if (degrees == "90") return 6;
    if (degrees == "180") return 3;
    if (degrees == "270") return 8;
    return 1;
}

int FlipOrientation(const std::string& side) {
    if (side == "horizontal") return 2;
    if (side == "vertical") return 4;
    return 1;
}

// The default word and any unlisted one fall through to Lanczos3.
TResizeFilter FilterOf(const TFormatOptions& options) {
    const std::string word = options.Text(FilterOption());
    if (word == "mitchell") return TResizeFilter::Mitchell;
    if (word == "nearest") return TResizeFilter::Nearest;
    return TResizeFilter::Lanczos3;
}

int32_t Scaled(int32_t at, double factor) {
    return static_cast<int32_t>(std::lround(at * factor));
}

}  // namespace

void TurnAndFlip(TImage& image, const TFormatOptions& options, const TDecodeContext& context) {
    const int turn = TurnOrientation(options.Text(RotateOption()));
    const int flip = FlipOrientation(options.Text(FlipOption()));
    // The turn comes first because a quarter turn and a mirror do not commute: swapping the two
    // lines would give another picture for 90 or 270 degrees.
    if (turn != 1) Orient(image, turn, context);
    if (flip != 1) Orient(image, flip, context);
}

void ResizeImage(TImage& image, int32_t width, int32_t height, TResizeFilter filter, const TDecodeContext& context) {
    if (image.Width() == width && image.Height() == height) return;
    image.DropOrigin(context);
    // Both factors come from the canvas while it still has its old size, so that a frame covering
    // only part of it is scaled like the rest.
    const double across = static_cast<double>(width) / image.Width();
    const double down = static_cast<double>(height) / image.Height();
    for (TImageFrame& frame : image.MutableFrames(context)) {
        // Edges are rounded, not lengths, so frames that touch still touch. At factor 0.5 a frame
        // from 3 to 7 goes from 2 to 4, and a neighbour starting at 7 starts at 4 too.
        const int32_t left = Scaled(frame.Left, across), top = Scaled(frame.Top, down);
        const int32_t right = Scaled(frame.Left + frame.Pixels.Width(), across);
        const int32_t bottom = Scaled(frame.Top + frame.Pixels.Height(), down);
        const int32_t frameWidth = std::max(1, right - left), frameHeight = std::max(1, bottom - top);
        // Rounding can put a thin frame just past the canvas: going from 100 to 10 wide, a frame
        // at 99 lands on 10 and is pulled back to 9, with the width of one pixel assured above.
        frame.Left = std::clamp(left, 0, std::max(0, width - 1));
        frame.Top = std::clamp(top, 0, std::max(0, height - 1));
        frame.Pixels = Resampled(frame.Pixels, frameWidth, frameHeight, filter, context);
        if (context.StopRequested()) throw EDecodeStopped(SDecodeStopped);
    }
    image.SetSize(width, height);
    // The natural and read sizes described the picture before this resize; ResizeAsAsked would
    // measure from them if they stayed.
    image.SetNaturalSize({}, {});
}

void ResizeAsAsked(TImage& image, const TFormatOptions& options, const TDecodeContext& context) {
    const std::optional<TResizeGeometry> geometry = TResizeGeometry::Parse(options.Text(ResizeOption()));
    if (!geometry) return;
    // A picture read at another size is measured by its file's size, turned as it now stands.
    TPictureSize basis{image.Width(), image.Height()};
    const TPictureSize natural = image.NaturalSize(), read = image.ReadSize();
    if (natural.Width > 0 && natural.Height > 0) {
        // With "50%", a 4000x3000 file read at 1000x750 has to become 2000x1500, not 500x375. If
        // it has since been turned to 750x1000, the swapped comparison matches and the basis is
        // 3000x4000.
        if (basis == read)
            basis = natural;
        else if (basis == TPictureSize{read.Height, read.Width})
            basis = {natural.Height, natural.Width};
    }
    int32_t width = 0, height = 0;
    geometry->TargetSize(basis.Width, basis.Height, width, height);
    // The target is reckoned from the basis but compared with the canvas, so a picture the reader
    // already gave at the target size is not resampled again.
    ResizeImage(image, width, height, FilterOf(options), context);
}

std::function<TPictureSize(int32_t, int32_t)> ResizeTargetHint(const TFormatOptions& options) {
    const std::optional<TResizeGeometry> geometry = TResizeGeometry::Parse(options.Text(ResizeOption()));
    if (!geometry) return nullptr;
    // Only the turn counts here, since a mirror leaves width and height as they are.
    const bool sidesSwap = OrientationSwapsSides(TurnOrientation(options.Text(RotateOption())));
    return [geometry = *geometry, sidesSwap](int32_t width, int32_t height) {
        TPictureSize target;
        if (sidesSwap) {
            // The request applies to the turned picture, the answer to the stored one, so both
            // pairs are swapped. For 4000x3000 stored, a 90 degree turn and "800x600", the turned
            // 3000x4000 fits as 450x600 and the answer is 600x450.
            geometry.TargetSize(height, width, target.Height, target.Width);
        } else {
            geometry.TargetSize(width, height, target.Width, target.Height);
        }
        return target;
    };
}

std::function<bool(const TRowStream&, const TDecodeContext&, TImagePixels&)>
ResizeWhileReading(const TFormatOptions& options) {
    const std::optional<TResizeGeometry> geometry = TResizeGeometry::Parse(options.Text(ResizeOption()));
    const TResizeFilter filter = FilterOf(options);
    // Nearest picks its pixels from the whole picture (ResampledRows reads it whole for it).
    if (!geometry || filter == TResizeFilter::Nearest || TurnOrientation(options.Text(RotateOption())) != 1 ||
        FlipOrientation(options.Text(FlipOption())) != 1)
        return nullptr;
    const bool fileTurnsIt = !options.Flag(NoAutoOrientOption());
    return [geometry = *geometry, filter, fileTurnsIt](const TRowStream& rows, const TDecodeContext& context,
                                                       TImagePixels& resized) {
        // A turn the file asks for has to precede the resize, which rows taken as they come cannot
        // do. This refusal and the next come before Start, so no row has been asked for when false
        // is returned.
        if (fileTurnsIt && ValidOrientation(rows.Orientation) && rows.Orientation != 1) return false;
        int32_t width = 0, height = 0;
        geometry.TargetSize(rows.Natural.Width, rows.Natural.Height, width, height);
        if (TPictureSize{width, height} == rows.Natural) return false;
        const TRowShape shape = rows.Start();
        if (shape.Width == width && shape.Height == height) {
            // Read at that size already: the rows are the picture.
            resized = TImagePixels(width, height, shape.Layout, shape.BitsPerSample, context);
            for (int32_t y = 0; y < height; ++y) rows.ReadRow(resized.MutableRow(y).data());
        } else {
            resized = ResampledRows(rows, shape, width, height, filter, context);
        }
        // Looked at before reporting success, so that pixels from a stopped reading are not passed
        // on as a picture.
        if (context.StopRequested()) throw EDecodeStopped(SDecodeStopped);
        return true;
    };
}

}  // namespace varnel

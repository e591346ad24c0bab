/*
 * Turns Windows and enhanced metafiles into pictures with transparency, though a metafile only
 * ever draws onto an opaque bitmap. The descriptor's Read loads the metafile, lets the decode
 * context choose a size, and gives ImageOfGraphic a callback that makes the frame. That callback
 * plays the drawing three times at the chosen size, once for the colours and twice for the mask,
 * and merges both into RGBA rows. The two public drawing functions go through the same helpers at
 * the metafile's own size.
 */
#include "graphics/MetafileFormat.h"

#include "graphics/GraphicOrigin.h"
#include "graphics/MetafilePlayer.h"

namespace varnel {

namespace {

// Drawn over the background into a bitmap of width × height: the drawing scaled to fill it.
std::unique_ptr<TBitmap> DrawnAt(TMetafile& metafile, TColor background, int32_t width, int32_t height) {
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetPixelFormat(TBitmapPixelFormat::px24Bit);
    bitmap->SetSize(width, height);
    TCanvas& canvas = bitmap->Canvas();
    // The whole bitmap is filled before the drawing is played, because pixels the metafile never
    // touches must keep exactly this colour for the mask to work.
    canvas.Brush().Color = background;
    canvas.Brush().Style = TBrushStyle::bsSolid;
    canvas.FillRect(canvas.ClipRect());
    if (width == metafile.Width() && height == metafile.Height())
        canvas.Draw(0, 0, metafile);
    else
        canvas.StretchDraw(TRect{0, 0, width, height}, metafile);
    return bitmap;
}

std::unique_ptr<TBitmap> MaskAt(TMetafile& metafile, int32_t width, int32_t height) {
    std::unique_ptr<TBitmap> mask = DrawnAt(metafile, clWhite, width, height);
    const std::unique_ptr<TBitmap> overBlack = DrawnAt(metafile, clBlack, width, height);
    // The copy mode must be set before the draw, or the black version would simply replace the
    // white one. An untouched pixel gives FFFFFF xor 000000 = FFFFFF; one painted 336699 in both
    // plays gives 000000.
    mask->Canvas().SetCopyMode(SRCINVERT);
    mask->Canvas().Draw(0, 0, *overBlack);
    return mask;
}

}  // namespace

std::unique_ptr<TBitmap> MetafileDrawnOver(TMetafile& metafile, TColor background) {
    return DrawnAt(metafile, background, metafile.Width(), metafile.Height());
}

std::unique_ptr<TBitmap> MetafileBackgroundMask(TMetafile& metafile) {
    return MaskAt(metafile, metafile.Width(), metafile.Height());
}

namespace {

// Drawn at width × height over white, with alpha 0 wherever the drawing leaves the background
// uncovered.
std::vector<TImageFrame> MetafileFrames(TGraphic& graphic, const TDecodeContext& context, int32_t width,
                                        int32_t height) {
    auto& metafile = static_cast<TMetafile&>(graphic);
    // Comes first, so that a missing player raises its own error before any bitmap is made.
    RequireMetafilePlayer();
    // The size may come from a resize and not from the file, so it is checked here, at the 32 bits
    // a pixel of the result takes, before three bitmaps of that size are allocated.
    context.CheckImageSize(width, height, 32);
    const std::unique_ptr<TBitmap> drawn = DrawnAt(metafile, clWhite, width, height);
    const std::unique_ptr<TBitmap> mask = MaskAt(metafile, width, height);
    const TPixelStorage& colors = drawn->Storage();
    const TPixelStorage& uncovered = mask->Storage();
    TImagePixels pixels(colors.Width(), colors.Height(), TSampleLayout::RGBA, 8, context);
    std::vector<TColor> line(static_cast<size_t>(colors.Width())), maskLine(line.size());
    for (int32_t y = 0; y < colors.Height(); ++y) {
        colors.ReadColors(y, 0, colors.Width(), line.data());
        uncovered.ReadColors(y, 0, colors.Width(), maskLine.data());
        const std::span<uint8_t> row = pixels.MutableRow(y);
        for (size_t x = 0; x < line.size(); ++x) {
            row[4 * x] = GetRValue(line[x]);
            row[4 * x + 1] = GetGValue(line[x]);
            row[4 * x + 2] = GetBValue(line[x]);
            // Alpha is either 0 or 255: only pure white in the mask counts as uncovered, and any
            // other value makes the pixel opaque. Uncovered pixels keep the white of the colour
            // bitmap under their alpha of 0.
            row[4 * x + 3] = maskLine[x] == clWhite ? 0 : 255;
        }
    }
    std::vector<TImageFrame> frames;
    frames.push_back(TImageFrame{std::move(pixels)});
    return frames;
}

TFormatDescriptor MakeMetafileFormat() {
    TFormatDescriptor format;
    format.Name = "Metafile";
    // Text is drawn in the system's fonts, which the player opens as it needs them.
    format.ReadPlace = TReadPlace::FontHelper;
    format.Extensions = {{"wmf", "Metafiles"}, {"emf", "Enhanced Metafiles"}};
    format.SourceNames = {"WMF", "EMF"};
    format.MimeTypes = {"image/wmf", "image/x-wmf", "image/emf", "image/x-emf"};
    // A placeable file begins with kPlaceableKey, 0x9AC6CDD7, lowest byte first. An enhanced one
    // has its signature in bytes 40 to 43, so at least 44 bytes are needed before they are looked
    // at.
    format.Sniff = [](std::span<const uint8_t> head) {
        return StartsWith(head, {0xD7, 0xCD, 0xC6, 0x9A}) ||
               (head.size() >= 44 && head[40] == ' ' && head[41] == 'E' && head[42] == 'M' && head[43] == 'F');
    };
    // A drawing is drawn at the size the steps will make of it, so that its edges stay sharp.
    format.Read = [](TStream& stream, const TDecodeContext& context) {
        auto metafile = std::make_unique<TMetafile>();
        // Set before the load, so that the context is already in place while the stream is read.
        metafile->SetDecodeContext(&context);
        metafile->LoadFromStream(stream);
        const TPictureSize natural{metafile->Width(), metafile->Height()};
        TPictureSize drawn = natural;
        // Without a TargetSize function, or with an empty natural size, the drawing keeps its own
        // size.
        if (context.TargetSize && natural.Width > 0 && natural.Height > 0) drawn = context.TargetSize(natural.Width, natural.Height);
        TImage picture = ImageOfGraphic(std::move(metafile), false,
                                        [drawn](TGraphic& graphic, const TDecodeContext& frameContext) {
                                            return MetafileFrames(graphic, frameContext, drawn.Width, drawn.Height);
                                        });
        // A 400 × 300 drawing wanted at 200 × 150 becomes a 200 × 150 picture that is also told
        // both sizes, so its natural size is not lost.
        if (drawn != natural) {
            picture.SetSize(drawn.Width, drawn.Height);
            picture.SetNaturalSize(natural, drawn);
        }
        return picture;
    };
    return format;
}

}  // namespace

const TFormatDescriptor& MetafileFormat() {
    static const TFormatDescriptor format = MakeMetafileFormat();
    return format;
}

}  // namespace varnel

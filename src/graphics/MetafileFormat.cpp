#include "graphics/MetafileFormat.h"

#include "graphics/GraphicOrigin.h"
#include "graphics/MetafilePlayer.h"

namespace varnel {

std::unique_ptr<TBitmap> MetafileDrawnOver(TMetafile& metafile, TColor background) {
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetPixelFormat(TBitmapPixelFormat::px24Bit);
    bitmap->SetSize(metafile.Width(), metafile.Height());
    TCanvas& canvas = bitmap->Canvas();
    canvas.Brush().Color = background;
    canvas.Brush().Style = TBrushStyle::bsSolid;
    canvas.FillRect(canvas.ClipRect());
    canvas.Draw(0, 0, metafile);
    return bitmap;
}

std::unique_ptr<TBitmap> MetafileBackgroundMask(TMetafile& metafile) {
    std::unique_ptr<TBitmap> mask = MetafileDrawnOver(metafile, clWhite);
    const std::unique_ptr<TBitmap> overBlack = MetafileDrawnOver(metafile, clBlack);
    mask->Canvas().SetCopyMode(SRCINVERT);
    mask->Canvas().Draw(0, 0, *overBlack);
    return mask;
}

namespace {

// Drawn over white, with alpha 0 wherever the drawing leaves the background uncovered.
std::vector<TImageFrame> MetafileFrames(TGraphic& graphic, const TDecodeContext& context) {
    auto& metafile = static_cast<TMetafile&>(graphic);
    RequireMetafilePlayer();
    context.CheckImageSize(metafile.Width(), metafile.Height(), 32);
    const std::unique_ptr<TBitmap> drawn = MetafileDrawnOver(metafile, clWhite);
    const std::unique_ptr<TBitmap> mask = MetafileBackgroundMask(metafile);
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
    format.Extensions = {{"wmf", "Metafiles"}, {"emf", "Enhanced Metafiles"}};
    format.SourceNames = {"WMF", "EMF"};
    format.MimeTypes = {"image/wmf", "image/x-wmf", "image/emf", "image/x-emf"};
    format.Sniff = [](std::span<const uint8_t> head) {
        return StartsWith(head, {0xD7, 0xCD, 0xC6, 0x9A}) ||
               (head.size() >= 44 && head[40] == ' ' && head[41] == 'E' && head[42] == 'M' && head[43] == 'F');
    };
    format.Read = [](TStream& stream, const TDecodeContext& context) {
        return ReadThroughGraphic(std::make_unique<TMetafile>(), stream, context, NeverOpaque, MetafileFrames);
    };
    return format;
}

}  // namespace

const TFormatDescriptor& MetafileFormat() {
    static const TFormatDescriptor format = MakeMetafileFormat();
    return format;
}

}  // namespace varnel

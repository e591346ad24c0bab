#include "app/run/OutputOptions.h"

#include <algorithm>

#include "gif/GIFImage.h"
#include "graphics/JPEGImage.h"
#include "png/PNGImage.h"

namespace varnel {

namespace {

using TPR = TPaletteReduction;
using TED = TErrorDiffusion;

constexpr TOptionName<TPaletteReduction> kPaletteNames[] = {
    {"web", TPR::prWebCube},          {"optimized", TPR::prOctree}, {"optimized-system", TPR::prOctreeSystem},
    {"halftone", TPR::prSystemHalftone}, {"system", TPR::prSystem20}, {"gray", TPR::prGray256},
    {"gray4", TPR::prSystemGray},     {"mono", TPR::prBlackWhite},
};

constexpr TOptionName<TErrorDiffusion> kDitherNames[] = {
    {"none", TED::edNearest},     {"floyd-steinberg", TED::edFloydSteinberg},
    {"stucki", TED::edStucki},    {"sierra", TED::edSierra},
    {"jarvis", TED::edJarvisJudiceNinke}, {"stevenson-arce", TED::edStevensonArce},
    {"burkes", TED::edBurkes},
};

template <typename T>
std::optional<T> ValueOfWord(std::span<const TOptionName<T>> names, const std::string& word) {
    for (const TOptionName<T>& name : names)
        if (word == name.Word) return name.Value;
    return std::nullopt;
}

template <typename T>
std::string WordOfValue(std::span<const TOptionName<T>> names, T value) {
    for (const TOptionName<T>& name : names)
        if (name.Value == value) return name.Word;
    return {};
}

}  // namespace

void ApplyOutputOptions(const TOutputOptions& options, TGraphic& destination) {
    if (destination.InheritsFrom(TGIFImage::StaticClass())) {
        auto& gif = static_cast<TGIFImage&>(destination);
        const bool known = !WordOfGIFPalette(options.GIF.Palette).empty() && !WordOfDither(options.GIF.Dither).empty();
        gif.SetReductionMethod(static_cast<uint8_t>(known ? options.GIF.Palette : TPR::prWebCube));
        gif.SetDitherMethod(static_cast<uint8_t>(known ? options.GIF.Dither : TED::edNearest));
        // A palette chosen here is matched exactly; the default cube has its own formula, so
        // that its files stay as they are without options.
        gif.SetNearestMatching(true);
        // Only the octree palette has a colour count of its own choosing; a count left at 0
        // keeps the image's table exactly as without options.
        if (known && options.GIF.Palette == TPR::prOctree)
            gif.SetReductionColorCount(
                std::clamp(options.GIF.Colors, TGIFOutputOptions::kMinColors, TGIFOutputOptions::kMaxColors));
    } else if (destination.InheritsFrom(TJPEGImage::StaticClass())) {
        auto& jpeg = static_cast<TJPEGImage&>(destination);
        jpeg.SetCompressionQuality(options.JPEG.Quality);
        jpeg.SetProgressiveEncoding(options.JPEG.Progressive);
    } else if (destination.InheritsFrom(TPNGImage::StaticClass())) {
        static_cast<TPNGImage&>(destination).SetCompressionLevel(options.PNG.Level);
    }
}

TFormatOptions FormatOptionsOf(const TOutputOptions& options) {
    TFormatOptions values;
    const bool known = !WordOfGIFPalette(options.GIF.Palette).empty() && !WordOfDither(options.GIF.Dither).empty();
    values.Set("gif-palette", known ? WordOfGIFPalette(options.GIF.Palette) : "web");
    values.Set("dither", known ? WordOfDither(options.GIF.Dither) : "none");
    values.Set("colors", std::to_string(options.GIF.Colors));
    values.Set("jpeg-quality", std::to_string(options.JPEG.Quality));
    values.Set("jpeg-progressive", options.JPEG.Progressive ? "true" : "false");
    values.Set("png-level", std::to_string(options.PNG.Level));
    return values;
}

std::span<const TOptionName<TPaletteReduction>> GIFPaletteNames() { return kPaletteNames; }
std::span<const TOptionName<TErrorDiffusion>> DitherNames() { return kDitherNames; }

std::optional<TPaletteReduction> GIFPaletteOfWord(const std::string& word) {
    return ValueOfWord(GIFPaletteNames(), word);
}
std::optional<TErrorDiffusion> DitherOfWord(const std::string& word) { return ValueOfWord(DitherNames(), word); }
std::string WordOfGIFPalette(TPaletteReduction palette) { return WordOfValue(GIFPaletteNames(), palette); }
std::string WordOfDither(TErrorDiffusion dither) { return WordOfValue(DitherNames(), dither); }

}  // namespace varnel

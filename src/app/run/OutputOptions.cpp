/*
 * Carries the user's choices onto a destination picture in two steps. ApplyOutputOptions sets up
 * the encoder and the colour reduction while the destination is still fresh; FinishOutput works on
 * the pixels it holds afterwards and can rebuild a PNG as a palette image. Two name tables join
 * enum values and words in both directions. The same lookup doubles as the test for a known value:
 * one that has no word falls back to the web cube or to no dithering.
 */
#include "app/run/OutputOptions.h"

#include <algorithm>
#include <vector>

#include "gif/GIFImage.h"
#include "graphics/JPEGImage.h"
#include "png/PNGImage.h"

namespace varnel {

namespace {

using TPR = TPaletteReduction;
using TED = TErrorDiffusion;
using TGP = TGIFPalette;

// A palette added to the enum needs a row here as well: without a word, ApplyOutputOptions takes
// it for unknown and uses the web cube.
constexpr TOptionName<TGIFPalette> kPaletteNames[] = {
    {"web", TGP::Web},           {"optimized", TGP::Optimized}, {"octree", TGP::Octree},
    {"optimized-system", TGP::OptimizedSystem}, {"halftone", TGP::Halftone}, {"system", TGP::System},
    {"gray", TGP::Gray},         {"gray4", TGP::Gray4},         {"mono", TGP::Mono},
};

constexpr TOptionName<TErrorDiffusion> kDitherNames[] = {
    {"none", TED::edNearest},     {"floyd-steinberg", TED::edFloydSteinberg},
    {"stucki", TED::edStucki},    {"sierra", TED::edSierra},
    {"jarvis", TED::edJarvisJudiceNinke}, {"stevenson-arce", TED::edStevensonArce},
    {"burkes", TED::edBurkes},
};

// Makes the image a palette image of at most colors colours, with as few bits per pixel as its
// entries allow; pixels of its transparent colour, when it has one, take an entry of their own
// that the palette's alpha makes see-through. An indexed image with no more entries already is
// one and stays as it is.
void ReduceToPalettePNG(TPNGImage& png, int colors, TErrorDiffusion dither) {
    if (png.Empty()) return;
    const int bits = BitsPerPixelOf(png.PixelFormat());
    // One to eight bits means the pixels are indices. With colors = 64, a table of 16 entries
    // returns here untouched, while one of 200 goes on to be reduced.
    if (bits >= 1 && bits <= 8 && png.Storage().ColorTable().size() <= static_cast<size_t>(colors)) return;
    const int32_t width = png.Width();
    const int32_t height = png.Height();
    // The loop below steps three bytes a pixel and reads them as blue, green, red, so the rows
    // must have this format first.
    png.SetPixelFormat(TBitmapPixelFormat::px24Bit);
    std::vector<uint8_t> alpha;
    // One byte per pixel in row order, 0 for the transparent colour and 0xFF for the rest. The key
    // has to be compared now, because reduction may change the colours. Without a transparent
    // colour the list stays empty.
    if (png.Transparent()) {
        const TColor key = png.TransparentColor();
        alpha.reserve(static_cast<size_t>(width) * static_cast<size_t>(height));
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t* row = png.Storage().Row(y);
            for (int32_t x = 0; x < width; ++x, row += 3)
                alpha.push_back(RGB(row[2], row[1], row[0]) == key ? 0 : 0xFF);
        }
    }
    // The same method and quantizer that ReductionOf and QuantizerOf give for
    // TGIFPalette::Optimized; change them together, or the two formats no longer choose their
    // colours alike.
    std::unique_ptr<TBitmap> reduced = ReduceToPalette(png, TReductionRequest{.Method = TPR::prOctree,
                                                                              .Diffusion = dither,
                                                                              .OctreeColors = colors,
                                                                              .Quantizer = TPaletteQuantizer::pqWu,
                                                                              .Alpha = alpha});
    // The entries the pixels use, up to the highest.
    const TPixelStorage& indices = reduced->Storage();
    // Starts at 1 so that the palette has at least one entry. A highest index of 15 gives 16
    // entries and 4 bits per pixel; 16 gives 17 entries and needs 8 bits.
    int used = 1;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = indices.Row(y);
        used = std::max(used, *std::max_element(row, row + width) + 1);
    }
    const std::vector<TRGBQuad>& table = indices.ColorTable();
    std::vector<TPaletteEntry> entries;
    for (size_t i = 0; i < static_cast<size_t>(used); ++i)
        entries.push_back(TPaletteEntry{table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue, 0});
    // Asks whether a pixel really matched, not whether the image had a transparent colour: when
    // none did, entry 0 is an ordinary colour and must stay opaque.
    const bool transparent = std::find(alpha.begin(), alpha.end(), 0) != alpha.end();

    // The image is emptied and built anew from reduced, which holds the indices and the table;
    // width and height were taken at the start for the same reason.
    png.SetImage(nullptr);
    png.SetPixelFormat(used <= 2    ? TBitmapPixelFormat::px1Bit
                       : used <= 16 ? TBitmapPixelFormat::px4Bit
                                    : TBitmapPixelFormat::px8Bit);
    png.SetPaletteEntries(entries);
    png.SetSizeForOverwrite(width, height);
    TPixelStorage& storage = png.MutableStorage();
    // Each index is widened to 32 bits, one value per pixel, and WriteValues puts it into the row
    // at the depth chosen above. The buffer serves all rows.
    std::vector<uint32_t> values(static_cast<size_t>(width));
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = indices.Row(y);
        std::copy(row, row + width, values.begin());
        storage.WriteValues(y, 0, width, values.data());
    }
    // Rows of palette indices are best left unfiltered: the differences of indices mean
    // nothing, and the filters only break up their repeats.
    png.SetFilterSet(pfNone);
    // The transparent pixels have entry 0.
    png.SetTransparent(false);
    // A single alpha value is enough: in a PNG the palette entries past the end of the list count
    // as opaque.
    png.SetPaletteAlpha(transparent ? std::vector<uint8_t>{0} : std::vector<uint8_t>{});
}

// Compares exactly, so "Web" is not found where "web" is.
template <typename T>
std::optional<T> ValueOfWord(std::span<const TOptionName<T>> names, const std::string& word) {
    for (const TOptionName<T>& name : names)
        if (word == name.Word) return name.Value;
    return std::nullopt;
}

// The empty string for a value outside the table is relied on: ApplyOutputOptions and FinishOutput
// use it to detect numbers that are no enumerator.
template <typename T>
std::string WordOfValue(std::span<const TOptionName<T>> names, T value) {
    for (const TOptionName<T>& name : names)
        if (name.Value == value) return name.Word;
    return {};
}

}  // namespace

TPaletteReduction ReductionOf(TGIFPalette palette) {
    // Optimized and Octree share a method and differ only in QuantizerOf. With no default label, a
    // compiler can warn about an enumerator left out, while values outside the enum still reach
    // the web cube below.
    switch (palette) {
        case TGP::Optimized:
        case TGP::Octree: return TPR::prOctree;
        case TGP::OptimizedSystem: return TPR::prOctreeSystem;
        case TGP::Halftone: return TPR::prSystemHalftone;
        case TGP::System: return TPR::prSystem20;
        case TGP::Gray: return TPR::prGray256;
        case TGP::Gray4: return TPR::prSystemGray;
        case TGP::Mono: return TPR::prBlackWhite;
        case TGP::Web: break;
    }
    return TPR::prWebCube;
}

TPaletteQuantizer QuantizerOf(TGIFPalette palette) {
    return palette == TGP::Optimized ? TPaletteQuantizer::pqWu : TPaletteQuantizer::pqOctree;
}

bool HasColorCount(TGIFPalette palette) { return palette == TGP::Optimized || palette == TGP::Octree; }

void ApplyOutputOptions(const TOutputOptions& options, TGraphic& destination) {
    if (destination.InheritsFrom(TGIFImage::StaticClass())) {
        auto& gif = static_cast<TGIFImage&>(destination);
        // Palette and dithering stand or fall together: if either has no word, both go back to the
        // defaults, so a valid palette is dropped along with an unknown dithering.
        const bool known = !WordOfGIFPalette(options.GIF.Palette).empty() && !WordOfDither(options.GIF.Dither).empty();
        gif.SetReductionMethod(static_cast<uint8_t>(known ? ReductionOf(options.GIF.Palette) : TPR::prWebCube));
        gif.SetDitherMethod(static_cast<uint8_t>(known ? options.GIF.Dither : TED::edNearest));
        // A palette chosen here is matched exactly; the default cube has its own formula, so
        // that its files stay as they are without options.
        gif.SetNearestMatching(true);
        // Only the optimized palettes have a colour count of their own choosing; a count left
        // at 0 keeps the image's table exactly as without options.
        if (known && HasColorCount(options.GIF.Palette)) {
            gif.SetReductionQuantizer(static_cast<uint8_t>(QuantizerOf(options.GIF.Palette)));
            // A count of 1 becomes 2 and 300 becomes 256.
            gif.SetReductionColorCount(
                std::clamp(options.GIF.Colors, TGIFOutputOptions::kMinColors, TGIFOutputOptions::kMaxColors));
        }
    } else if (destination.InheritsFrom(TJPEGImage::StaticClass())) {
        auto& jpeg = static_cast<TJPEGImage&>(destination);
        jpeg.SetCompressionQuality(options.JPEG.Quality);
        jpeg.SetProgressiveEncoding(options.JPEG.Progressive);
    } else if (destination.InheritsFrom(TPNGImage::StaticClass())) {
        static_cast<TPNGImage&>(destination).SetCompressionLevel(options.PNG.Level);
    }
}

void FinishOutput(const TOutputOptions& options, TGraphic& destination) {
    // Zero means the picture keeps its colours, so it has to be tested before the clamp, which
    // would turn it into 2.
    if (options.PNG.Colors == 0 || !destination.InheritsFrom(TPNGImage::StaticClass())) return;
    const int colors = std::clamp(options.PNG.Colors, TPNGOutputOptions::kMinColors, TPNGOutputOptions::kMaxColors);
    const TErrorDiffusion dither = WordOfDither(options.PNG.Dither).empty() ? TED::edNearest : options.PNG.Dither;
    ReduceToPalettePNG(static_cast<TPNGImage&>(destination), colors, dither);
}

std::span<const TOptionName<TGIFPalette>> GIFPaletteNames() { return kPaletteNames; }
std::span<const TOptionName<TErrorDiffusion>> DitherNames() { return kDitherNames; }

std::optional<TGIFPalette> GIFPaletteOfWord(const std::string& word) {
    return ValueOfWord(GIFPaletteNames(), word);
}
std::optional<TErrorDiffusion> DitherOfWord(const std::string& word) { return ValueOfWord(DitherNames(), word); }
std::string WordOfGIFPalette(TGIFPalette palette) { return WordOfValue(GIFPaletteNames(), palette); }
std::string WordOfDither(TErrorDiffusion dither) { return WordOfValue(DitherNames(), dither); }

}  // namespace varnel

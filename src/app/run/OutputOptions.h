// What the user may choose for each destination format: the GIF palette, its colour count and
// the dithering, the JPEG quality and progressive form, the PNG compression level. The
// defaults give exactly the files a destination object writes when nothing is set. The names
// are the words the command line and the saved settings use.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "color/ColorReduction.h"
#include "graphics/Graphic.h"
#include "image/FormatOptions.h"

namespace varnel {

struct TGIFOutputOptions {
    static constexpr int kMinColors = 2;
    static constexpr int kMaxColors = 256;
    TPaletteReduction Palette = TPaletteReduction::prWebCube;
    // The colours of the prOctree palette; the other palettes have their own number.
    int Colors = kMaxColors;
    TErrorDiffusion Dither = TErrorDiffusion::edNearest;
    friend bool operator==(const TGIFOutputOptions&, const TGIFOutputOptions&) = default;
};

struct TJPEGOutputOptions {
    static constexpr int kMinQuality = 1;
    static constexpr int kMaxQuality = 100;
    int Quality = 90;
    bool Progressive = false;
    friend bool operator==(const TJPEGOutputOptions&, const TJPEGOutputOptions&) = default;
};

struct TPNGOutputOptions {
    static constexpr int kMinLevel = 0;
    static constexpr int kMaxLevel = 9;
    int Level = 6;  // zlib's own default level
    friend bool operator==(const TPNGOutputOptions&, const TPNGOutputOptions&) = default;
};

struct TOutputOptions {
    TGIFOutputOptions GIF;
    TJPEGOutputOptions JPEG;
    TPNGOutputOptions PNG;
    friend bool operator==(const TOutputOptions&, const TOutputOptions&) = default;
};

// Hands the options for its format to a fresh destination object, before it takes its source
// over (a GIF destination reduces the colours while it does). Objects of other classes are left
// as they are; values out of range are held to the nearest allowed one.
void ApplyOutputOptions(const TOutputOptions& options, TGraphic& destination);

// The options as the destination formats' writers take them, by option name.
TFormatOptions FormatOptionsOf(const TOutputOptions& options);

// A word and the value it names, in the order they are offered.
template <typename T>
struct TOptionName {
    const char* Word;
    T Value;
};

// "web" (the 216-colour cube), "optimized", "optimized-system", "halftone", "system", "gray",
// "gray4", "mono".
std::span<const TOptionName<TPaletteReduction>> GIFPaletteNames();
// "none", "floyd-steinberg", "stucki", "sierra", "jarvis", "stevenson-arce", "burkes".
std::span<const TOptionName<TErrorDiffusion>> DitherNames();

// The value a word names (exactly, in lower case), or nothing.
std::optional<TPaletteReduction> GIFPaletteOfWord(const std::string& word);
std::optional<TErrorDiffusion> DitherOfWord(const std::string& word);
// The word of a value; empty for a value without one.
std::string WordOfGIFPalette(TPaletteReduction palette);
std::string WordOfDither(TErrorDiffusion dither);

}  // namespace varnel

// What the user may choose for each destination format: the GIF palette, its colour count and
// the dithering, the JPEG quality and progressive form, the PNG compression level and palette.
// The defaults give exactly the files a destination object writes when nothing is set. The
// names are the words the command line and the saved settings use.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "color/ColorReduction.h"
#include "graphics/Graphic.h"

namespace varnel {

// The GIF palettes to choose from: the colour reduction methods, with the palette chosen for
// each picture by either quantizer.
enum class TGIFPalette : uint8_t {
    Web,              // the 216-colour cube
    Optimized,        // chosen for the least error (TPaletteQuantizer::pqWu)
    Octree,           // chosen by the octree
    OptimizedSystem,  // the octree's 236 colours framed by the 20 system colours
    Halftone,
    System,
    Gray,
    Gray4,
    Mono,
};

// The reduction method of a palette, and its quantizer.
TPaletteReduction ReductionOf(TGIFPalette palette);
TPaletteQuantizer QuantizerOf(TGIFPalette palette);
// True for the palettes whose number of colours is chosen: Optimized and Octree.
bool HasColorCount(TGIFPalette palette);

struct TGIFOutputOptions {
    static constexpr int kMinColors = 2;
    static constexpr int kMaxColors = 256;
    TGIFPalette Palette = TGIFPalette::Web;
    // The colours of the optimized palettes; the other palettes have their own number.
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
    static constexpr int kMinColors = 2;
    static constexpr int kMaxColors = 256;
    int Level = 6;  // zlib's own default level
    // When not 0 (2..256): the picture becomes a palette image of at most that many colours,
    // chosen as for the optimized GIF palette and mapped with Dither.
    int Colors = 0;
    TErrorDiffusion Dither = TErrorDiffusion::edNearest;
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
// What the options ask of the picture once the destination holds it: a PNG destination with a
// colour count becomes a palette image. Nothing for other destinations.
void FinishOutput(const TOutputOptions& options, TGraphic& destination);

// A word and the value it names, in the order they are offered.
template <typename T>
struct TOptionName {
    const char* Word;
    T Value;
};

// "web" (the 216-colour cube), "optimized", "octree", "optimized-system", "halftone", "system",
// "gray", "gray4", "mono".
std::span<const TOptionName<TGIFPalette>> GIFPaletteNames();
// "none", "floyd-steinberg", "stucki", "sierra", "jarvis", "stevenson-arce", "burkes".
std::span<const TOptionName<TErrorDiffusion>> DitherNames();

// The value a word names (exactly, in lower case), or nothing.
std::optional<TGIFPalette> GIFPaletteOfWord(const std::string& word);
std::optional<TErrorDiffusion> DitherOfWord(const std::string& word);
// The word of a value; empty for a value without one.
std::string WordOfGIFPalette(TGIFPalette palette);
std::string WordOfDither(TErrorDiffusion dither);

}  // namespace varnel

// Colour reduction: turns any bitmap into an 8-bit palette bitmap. A reduction method chooses
// the palette and its lookup, a dither mode chooses the engine that maps every pixel, and the
// indices are written through a DIB writer.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "color/ColorLookup.h"
#include "color/DitherEngine.h"
#include "graphics/Bitmap.h"
#include "platform/Palette.h"

namespace varnel {

// How the palette is chosen.
enum class TPaletteReduction : uint8_t {
    prNone = 0,            // no palette: the result is a 24-bit copy
    prSystem20 = 1,        // the 20 static system colours
    prSystemHalftone = 2,  // the system halftone palette
    prSystemGray = 3,      // four grays
    prBlackWhite = 4,
    prGray256 = 5,
    prWebCube = 6,         // the 216-colour cube (the default)
    prOctree = 7,          // octree palette of 2^bits colours
    prOctreeSystem = 8,    // 236 octree colours framed by the 20 static system colours
    prCustomPalette = 9,   // a copy of the caller's palette
};

// How pixels are mapped onto the palette.
enum class TErrorDiffusion : uint8_t {
    edNearest = 0,  // nearest colour, no diffusion (the default)
    edFloydSteinberg = 1,
    edStucki = 2,
    edSierra = 3,
    edJarvisJudiceNinke = 4,
    edStevensonArce = 5,
    edBurkes = 6,
};

// Which quantizer chooses the prOctree palette.
enum class TPaletteQuantizer : uint8_t {
    pqOctree = 0,  // the octree (the classic choice)
    pqWu = 1,      // the variance cut refined by k-means, for the least squared error
};

// Above this many pixels a newly created result bitmap is first switched to 1 bit per pixel,
// which keeps the empty bitmap's interim allocation small.
inline constexpr int64_t LargeFrameThreshold = 500000;

// The engine for a dither mode over rows of rowWidth pixels; null for a mode above edBurkes.
std::unique_ptr<TDitherEngine> CreateDitherEngine(TErrorDiffusion diffusion, int32_t rowWidth, TColorLookup& lookup);

// The entries of a palette that a method takes whatever the picture (the cube, the gray ramp, the
// system palettes, black and white), in index order; empty for the methods that choose theirs.
std::vector<TPaletteEntry> FixedPaletteEntries(TPaletteReduction method);

// A new bitmap owned by the caller: for prNone a 24-bit copy of bitmap; otherwise an 8-bit
// bitmap of the same size whose colour table is the chosen palette completed with black to 256
// entries. Every method but prNone converts bitmap itself to 24 bits per pixel. paletteBits
// (1..8) is read by prOctree only, customPalette (borrowed) by prCustomPalette only.
// A method above prCustomPalette, a dither mode above edBurkes, prOctree with paletteBits
// outside 1..8 and a palette without colours give an empty bitmap instead of an error.
std::unique_ptr<TBitmap> ReduceToPalette(TBitmap& bitmap, TPaletteReduction method, TErrorDiffusion diffusion,
                                         int32_t paletteBits, HPALETTE customPalette);

// Everything a reduction can be asked for, including what goes beyond the classic settings.
struct TReductionRequest {
    TPaletteReduction Method = TPaletteReduction::prWebCube;
    TErrorDiffusion Diffusion = TErrorDiffusion::edNearest;
    int32_t PaletteBits = 8;
    HPALETTE CustomPalette = nullptr;  // borrowed
    // When not 0: prOctree's colour budget, 2..256, in place of 2^PaletteBits.
    int32_t OctreeColors = 0;
    // The palettes without a formula of their own (all but the cube, the gray ramp and black
    // and white) are matched exactly, by squared distance, instead of through the cached
    // lookup's 15-bit cells.
    bool NearestMatching = false;
    // The quantizer of prOctree. pqWu always matches exactly (as NearestMatching), and its
    // edFloydSteinberg is the bounded serpentine walk of TBoundedErrorDitherer.
    TPaletteQuantizer Quantizer = TPaletteQuantizer::pqOctree;
    // For pqWu: empty, or one alpha value per pixel, top row first. Pixels of alpha below
    // kOpaqueAlpha are transparent: they get index 0, which no other pixel uses.
    std::span<const uint8_t> Alpha{};
};

// The same reduction for a request; OctreeColors outside 2..256 (and not 0) and, for pqWu, an
// Alpha shorter than the picture give an empty bitmap as well.
std::unique_ptr<TBitmap> ReduceToPalette(TBitmap& bitmap, const TReductionRequest& request);

}  // namespace varnel

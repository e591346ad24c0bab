/*
 * Turns a bitmap into an indexed one by settling three things in order: a palette, a lookup that
 * matches colours against it, and an engine that dithers rows through that lookup. The
 * ReduceToPalette overload taking a request does the work; the other only packs its arguments into
 * one. Rows then pass from a 24-bit reader through the engine into an 8-bit writer, and the
 * finished image is handed to the result at the end. Several unusable settings end the work early,
 * before a writer exists, and return the result without a picture.
 */
#include "color/ColorReduction.h"

#include "color/BoundedErrorDitherer.h"
#include "color/ColorQuantizer.h"
#include "color/DIB.h"
#include "color/NearestColorLookup.h"
#include "color/StandardPalettes.h"
#include "color/WuQuantizer.h"
#include "image/DecodeContext.h"

namespace varnel {

// The lookup is passed on by reference, so the caller keeps it alive for as long as the engine is
// used.
std::unique_ptr<TDitherEngine> CreateDitherEngine(TErrorDiffusion diffusion, int32_t rowWidth, TColorLookup& lookup) {
    switch (diffusion) {
        case TErrorDiffusion::edNearest:
            return std::make_unique<TDitherEngine>(rowWidth, lookup);
        case TErrorDiffusion::edFloydSteinberg:
            return std::make_unique<TFloydSteinbergDitherer>(rowWidth, lookup);
        case TErrorDiffusion::edStucki:
            return std::make_unique<TStuckiDitherer>(rowWidth, lookup);
        case TErrorDiffusion::edSierra:
            return std::make_unique<TSierraDitherer>(rowWidth, lookup);
        case TErrorDiffusion::edJarvisJudiceNinke:
            return std::make_unique<TJaJuNiDitherer>(rowWidth, lookup);
        case TErrorDiffusion::edStevensonArce:
            return std::make_unique<TSteveArcheDitherer>(rowWidth, lookup);
        case TErrorDiffusion::edBurkes:
            return std::make_unique<TBurkesDitherer>(rowWidth, lookup);
    }
    // Reached only by a value that matches no enumerator; ReduceToPalette turns the null into an
    // empty result.
    return nullptr;
}

namespace {

// The palette of a method that does not look at the picture; null for the others.
TPaletteHandle FixedPalette(TPaletteReduction method) {
    switch (method) {
        case TPaletteReduction::prSystem20:
            return TPaletteHandle(StockDefaultPalette());  // deleting the stock palette does nothing
        case TPaletteReduction::prSystemHalftone:
            return TPaletteHandle(SystemHalftonePalette());
        case TPaletteReduction::prSystemGray:
            return TPaletteHandle(SystemGrayPalette());
        case TPaletteReduction::prBlackWhite:
            return TPaletteHandle(BlackWhitePalette());
        case TPaletteReduction::prGray256:
            return TPaletteHandle(GrayRampPalette());
        case TPaletteReduction::prWebCube:
            return TPaletteHandle(WebCubePalette());
        // The null handle tells callers that the method has no fixed palette; FixedPaletteEntries
        // turns it into an empty list.
        default:
            return TPaletteHandle();
    }
}

// The palette of a method; null for prNone.
TPaletteHandle MethodPalette(TPaletteReduction method, const TDIBReader& reader, TBitmap& bitmap, int32_t octreeColors,
                             HPALETTE customPalette) {
    switch (method) {
        case TPaletteReduction::prOctree:
            // Depth 8 uses all bits of each channel, so before any merging each distinct colour
            // has a leaf of its own.
            return TPaletteHandle(BuildOctreePalette(reader, octreeColors, 8, false));
        case TPaletteReduction::prOctreeSystem:
            // The system colours fix the budget at 236, so octreeColors plays no part here. This
            // builder opens its own reader on the bitmap.
            return TPaletteHandle(BuildBitmapOctreePalette(bitmap, 256, 8, true));
        case TPaletteReduction::prCustomPalette:
            // The handle gets a copy to own, which leaves the caller's palette merely borrowed.
            return TPaletteHandle(CopyPalette(customPalette));
        default:
            return FixedPalette(method);
    }
}

// Three methods have a lookup class made for their palette, and for these nearestMatching has no
// effect. The remaining methods choose between exact and cached matching.
std::unique_ptr<TColorLookup> MethodLookup(TPaletteReduction method, HPALETTE palette, bool nearestMatching) {
    switch (method) {
        case TPaletteReduction::prBlackWhite:
            return std::make_unique<TMonochromeLookup>(palette);
        case TPaletteReduction::prGray256:
            return std::make_unique<TGrayScaleLookup>(palette);
        case TPaletteReduction::prWebCube:
            return std::make_unique<TNetscapeColorLookup>(palette);
        default:
            if (nearestMatching) return std::make_unique<TNearestColorLookup>(palette);
            return std::make_unique<TFastColorLookup>(palette);
    }
}

}  // namespace

std::vector<TPaletteEntry> FixedPaletteEntries(TPaletteReduction method) {
    const TPaletteHandle palette = FixedPalette(method);
    if (!palette) return {};
    return PaletteEntries(palette.Get());
}

std::unique_ptr<TBitmap> ReduceToPalette(TBitmap& bitmap, TPaletteReduction method, TErrorDiffusion diffusion,
                                         int32_t paletteBits, HPALETTE customPalette) {
    return ReduceToPalette(bitmap, TReductionRequest{.Method = method,
                                                     .Diffusion = diffusion,
                                                     .PaletteBits = paletteBits,
                                                     .CustomPalette = customPalette});
}

std::unique_ptr<TBitmap> ReduceToPalette(TBitmap& bitmap, const TReductionRequest& request) {
    const TPaletteReduction method = request.Method;
    auto result = std::make_unique<TBitmap>();
    // Handled before the reader is made, so the source bitmap keeps its pixel format; only the
    // copy is converted.
    if (method == TPaletteReduction::prNone) {
        result->Assign(&bitmap);
        result->SetPixelFormat(TBitmapPixelFormat::px24Bit);
        return result;
    }
    const int32_t width = bitmap.Width();
    const int32_t height = bitmap.Height();
    // Widened before multiplying, because 50000 by 50000 pixels would overflow 32 bits. The
    // threshold itself does not count as large: 1000 by 500 stays as it is, 1000 by 501 switches.
    if (static_cast<int64_t>(width) * height > LargeFrameThreshold) result->SetPixelFormat(TBitmapPixelFormat::px1Bit);

    // The constructor converts the caller's bitmap, so that change remains even when one of the
    // checks below returns early.
    const TDIBReader reader(bitmap, TBitmapPixelFormat::px24Bit);
    if (method > TPaletteReduction::prCustomPalette) return result;
    int32_t octreeColors = request.OctreeColors;
    if (method == TPaletteReduction::prOctree) {
        // The budget must fit a 256-entry palette, and a single colour is no choice.
        if (octreeColors == 0) {
            if (request.PaletteBits < 1 || request.PaletteBits > 8) return result;
            // PaletteBits matters only while OctreeColors is 0: 5 bits give 32 colours, and the
            // range 1..8 gives 2..256.
            octreeColors = int32_t{1} << request.PaletteBits;
        }
        if (octreeColors < 2 || octreeColors > 256) return result;
    }
    const bool wu = method == TPaletteReduction::prOctree && request.Quantizer == TPaletteQuantizer::pqWu;
    // Alpha given with another quantizer or method is dropped here, so it is neither checked for
    // length nor used.
    const std::span<const uint8_t> alpha = wu ? request.Alpha : std::span<const uint8_t>{};
    // The rows below index alpha by y * width, so a 4 by 3 picture needs at least 12 values. Extra
    // values are ignored.
    if (!alpha.empty() && alpha.size() < static_cast<size_t>(width) * static_cast<size_t>(height)) return result;
    TPaletteHandle palette;
    // The palette that opaque pixels are matched against: the transparent entry is no match.
    TPaletteHandle opaquePalette;
    uint8_t firstOpaque = 0;
    if (wu) {
        TWuQuantizer quantizer(octreeColors);
        quantizer.ScanImage(reader, alpha);
        const std::vector<TPaletteEntry> entries = quantizer.BuildPalette();
        palette = TPaletteHandle(CreatePalette(entries));
        // A picture that is all transparent has its transparent entry alone.
        if (quantizer.HasTransparency() && entries.size() > 1) {
            firstOpaque = 1;
            // Drops entry 0, so positions in this palette are one lower than in the full one: its
            // entry 0 is entry 1 there. firstOpaque carries that offset to the engine.
            opaquePalette = TPaletteHandle(CreatePalette(std::span(entries).subspan(1)));
        }
    } else {
        palette = MethodPalette(method, reader, bitmap, octreeColors, request.CustomPalette);
    }
    // Declared after the palettes and before the engine, so on return the engine goes first, then
    // the lookup, then the palettes.
    const std::unique_ptr<TColorLookup> lookup =
        MethodLookup(method, firstOpaque != 0 ? opaquePalette.Get() : palette.Get(), wu || request.NearestMatching);
    if (lookup->ColorCount() == 0) return result;
    std::unique_ptr<TDitherEngine> engine;
    // Only this pairing gets the bounded ditherer; Floyd-Steinberg with the octree or another
    // method uses the ordinary engine.
    if (wu && request.Diffusion == TErrorDiffusion::edFloydSteinberg)
        engine = std::make_unique<TBoundedErrorDitherer>(width, *lookup);
    else
        engine = CreateDitherEngine(request.Diffusion, width, *lookup);
    if (!engine) return result;

    // Takes the full palette, including the transparent entry, not the one used for matching. It
    // is read at the first RowAddress call, so the handle must still be alive then. A zero width
    // or height raises an exception here.
    TDIBWriter writer(*result, TBitmapPixelFormat::px8Bit, width, height, palette.Get());
    for (int32_t y = 0; y < height; ++y) {
        PollStop();
        const uint8_t* source = reader.ConstRowAddress(y);
        uint8_t* indices = writer.RowAddress(y);
        if (alpha.empty())
            engine->DitherRow(source, indices);
        else
            engine->DitherMaskedRow(source, indices, alpha.data() + static_cast<size_t>(y) * static_cast<size_t>(width),
                                    firstOpaque);
        // Called after every row, masked or not, to move the engine on before the next one.
        engine->AdvanceLine();
    }
    // Committing explicitly lets a failure reach the caller; the writer's destructor would swallow
    // it.
    writer.Commit();
    return result;
}

}  // namespace varnel

/*
 * Turns a PNG image into a palette image of 1, 4 or 8 bits per pixel, in place. The pixels become
 * 24-bit colours, a separate bitmap receives their reduction to indices, and the image is then
 * rebuilt from it with the smallest format that holds the indices in use. Transparency, given as
 * alpha or taken from the transparent colour, ends as the alpha of palette entry 0.
 */
#include "png/PNGPaletteReduction.h"

#include <algorithm>
#include <memory>

#include "png/PNGChunk.h"

namespace varnel {

void ReduceToPalettePNG(TPNGImage& png, int colors, TErrorDiffusion dither, std::vector<uint8_t> alpha) {
    if (png.Empty()) return;
    const int bits = BitsPerPixelOf(png.PixelFormat());
    // An image whose colour table is already small enough stays untouched, including its filters
    // and transparent colour. Given alpha rules this out, since it has to be worked into the
    // palette.
    if (alpha.empty() && bits >= 1 && bits <= 8 && png.Storage().ColorTable().size() <= static_cast<size_t>(colors))
        return;
    const int32_t width = png.Width();
    const int32_t height = png.Height();
    png.SetPixelFormat(TBitmapPixelFormat::px24Bit);
    if (alpha.empty() && png.Transparent()) {
        const TColor key = png.TransparentColor();
        alpha.reserve(static_cast<size_t>(width) * static_cast<size_t>(height));
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t* row = png.Storage().Row(y);
            // One alpha byte per pixel, row by row from the top. The 24-bit rows hold blue, green,
            // red, hence the reversed indices.
            for (int32_t x = 0; x < width; ++x, row += 3)
                alpha.push_back(RGB(row[2], row[1], row[0]) == key ? 0 : 0xFF);
        }
    }
    std::unique_ptr<TBitmap> reduced = ReduceToPalette(png, TReductionRequest{.Method = TPaletteReduction::prOctree,
                                                                              .Diffusion = dither,
                                                                              .OctreeColors = colors,
                                                                              .Quantizer = TPaletteQuantizer::pqWu,
                                                                              .Alpha = alpha});
    // The entries the pixels use, up to the highest.
    const TPixelStorage& indices = reduced->Storage();
    // Starts at 1 so that the palette has at least one entry. A highest index of 17 gives 18
    // entries and so 8 bits per pixel; 15 gives 16 and fits 4 bits.
    int used = 1;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = indices.Row(y);
        used = std::max(used, *std::max_element(row, row + width) + 1);
    }
    const std::vector<TRGBQuad>& table = indices.ColorTable();
    std::vector<TPaletteEntry> entries;
    for (size_t i = 0; i < static_cast<size_t>(used); ++i)
        entries.push_back(TPaletteEntry{table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue, 0});
    const bool transparent = std::find(alpha.begin(), alpha.end(), 0) != alpha.end();

    // The old pixels go first, so that neither the new format nor the new palette converts them.
    // The indices survive this because the reduced bitmap owns them.
    png.SetImage(nullptr);
    png.SetPixelFormat(used <= 2    ? TBitmapPixelFormat::px1Bit
                       : used <= 16 ? TBitmapPixelFormat::px4Bit
                                    : TBitmapPixelFormat::px8Bit);
    png.SetPaletteEntries(entries);
    png.SetSizeForOverwrite(width, height);
    TPixelStorage& storage = png.MutableStorage();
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
    // An alpha of exactly 0 somewhere is what counts; partial values alone leave the image opaque.
    // The empty list also clears alpha set for an earlier palette.
    png.SetPaletteAlpha(transparent ? std::vector<uint8_t>{0} : std::vector<uint8_t>{});
}

}  // namespace varnel

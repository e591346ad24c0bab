// The colour reduction of the GIF writer and of --png-colors on pictures made from the input:
// byte 0 chooses the colour count (2 to 256), byte 1 the palette (optimized or octree), the
// dithering and whether the picture has alpha, byte 2 the width (1 to 64); the rest are the
// pixels, 3 bytes each (red, green, blue) or 4 with alpha, as many rows as they fill. Every
// index must fall inside the colour count; with alpha the transparent pixels must have entry 0
// and no other pixel may. Crashes, sanitizer reports and broken promises are findings.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "color/ColorReduction.h"
#include "color/DitherEngine.h"
#include "graphics/Bitmap.h"
#include "platform/Exceptions.h"

namespace {

using namespace varnel;

constexpr size_t kHeaderBytes = 3;
constexpr int32_t kMaxWidth = 64;
// Enough rows for the dithering to carry errors far; more only slows each run down.
constexpr int32_t kMaxHeight = 64;
constexpr int kDiffusions = static_cast<int>(TErrorDiffusion::edBurkes) + 1;

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kHeaderBytes) return 0;
    const int32_t colors = 2 + data[0] % 255;
    const uint8_t choice = data[1];
    const bool optimized = (choice & 1) == 0;
    const auto diffusion = static_cast<TErrorDiffusion>((choice >> 1) % kDiffusions);
    // Only the optimized palette keeps a transparent entry; the octree takes the colours alone.
    const bool withAlpha = optimized && (choice & 0x80) != 0;
    const int32_t width = 1 + data[2] % kMaxWidth;
    const size_t pixelBytes = withAlpha ? 4 : 3;
    const size_t rowBytes = pixelBytes * static_cast<size_t>(width);
    const int32_t height = static_cast<int32_t>(std::min<size_t>((size - kHeaderBytes) / rowBytes, kMaxHeight));
    if (height == 0) return 0;

    TBitmap bitmap;
    bitmap.SetPixelFormat(TBitmapPixelFormat::px24Bit);
    bitmap.SetSize(width, height);
    std::vector<uint8_t> alpha;
    const uint8_t* pixel = data + kHeaderBytes;
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = bitmap.ScanLine(y);
        for (int32_t x = 0; x < width; ++x, pixel += pixelBytes, row += 3) {
            row[0] = pixel[2];
            row[1] = pixel[1];
            row[2] = pixel[0];
            if (withAlpha) alpha.push_back(pixel[3]);
        }
    }

    std::unique_ptr<TBitmap> reduced;
    try {
        reduced = ReduceToPalette(bitmap, TReductionRequest{.Method = TPaletteReduction::prOctree,
                                                            .Diffusion = diffusion,
                                                            .OctreeColors = colors,
                                                            .Quantizer = optimized ? TPaletteQuantizer::pqWu
                                                                                   : TPaletteQuantizer::pqOctree,
                                                            .Alpha = alpha});
    } catch (const Exception&) {
        // Every request here is valid: the reduction has nothing to refuse.
        std::abort();
    }
    Check(reduced->Width() == width && reduced->Height() == height);
    Check(reduced->PixelFormat() == TBitmapPixelFormat::px8Bit);
    bool anyTransparent = false;
    bool allTransparent = true;
    for (uint8_t value : alpha) {
        anyTransparent = anyTransparent || value < kOpaqueAlpha;
        allTransparent = allTransparent && value < kOpaqueAlpha;
    }
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = reduced->ScanLine(y);
        for (int32_t x = 0; x < width; ++x) {
            Check(row[x] < colors);
            if (!anyTransparent || allTransparent) continue;
            const bool transparent = alpha[static_cast<size_t>(y) * static_cast<size_t>(width) + x] < kOpaqueAlpha;
            Check(transparent == (row[x] == 0));
        }
    }
    return 0;
}

// Throughput of ReduceToPalette on a 12-megapixel photograph: the real 13-megapixel phone photo
// of the test images, decoded and cropped to 3000 x 4000. The peer is the bitmap's own
// conversion to 8 bits (nearest colour of its halftone table), run on the same pixels. Then the
// palettes chosen for the picture alone (the variance cut against the octree), and the whole
// conversion of the photo's JPEG file to a GIF file in memory with each.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "color/ColorQuantizer.h"
#include "color/ColorReduction.h"
#include "color/WuQuantizer.h"
#include "gif/GIFFormat.h"
#include "gif/GIFImage.h"
#include "graphics/JPEGFormat.h"
#include "graphics/JPEGImage.h"
#include "image/FormatOptions.h"
#include "platform/Stream.h"

namespace varnel {
namespace {

constexpr int32_t kWidth = 3000;
constexpr int32_t kHeight = 4000;

std::string PhotoPath() {
    const char* root = std::getenv("VARNEL_TESTDATA");
    return std::string(root != nullptr ? root : VARNEL_DEFAULT_TESTDATA) + "/jpeg/large-13mp_3120x4208.jpg";
}

TBitmap& Photo() {
    static std::unique_ptr<TBitmap> photo = [] {
        TJPEGImage jpeg;
        jpeg.LoadFromFile(PhotoPath());
        TBitmap decoded;
        decoded.Assign(&jpeg);
        decoded.SetPixelFormat(TBitmapPixelFormat::px24Bit);
        auto cropped = std::make_unique<TBitmap>();
        cropped->SetPixelFormat(TBitmapPixelFormat::px24Bit);
        cropped->SetSize(kWidth, kHeight);
        for (int32_t y = 0; y < kHeight; ++y) {
            const uint8_t* from = decoded.Storage().Row(y + 100);
            std::copy(from + 3 * 60, from + 3 * (60 + kWidth), cropped->ScanLine(y));
        }
        return cropped;
    }();
    return *photo;
}

void Report(benchmark::State& state) {
    const double pixels = double(kWidth) * kHeight;
    state.SetItemsProcessed(int64_t(state.iterations() * pixels));
    state.counters["MPixel/s"] = benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void Reduce(benchmark::State& state, TPaletteReduction method, TErrorDiffusion diffusion) {
    TBitmap& photo = Photo();
    for (auto _ : state) {
        auto result = ReduceToPalette(photo, method, diffusion, 8, nullptr);
        benchmark::DoNotOptimize(result->Storage().Row(0));
    }
    Report(state);
}

void BM_ReduceDefaultWebCubeNearest(benchmark::State& state) {
    Reduce(state, TPaletteReduction::prWebCube, TErrorDiffusion::edNearest);
}
void BM_ReduceOctreeFloydSteinberg(benchmark::State& state) {
    Reduce(state, TPaletteReduction::prOctree, TErrorDiffusion::edFloydSteinberg);
}
void BM_ReduceWebCubeFloydSteinberg(benchmark::State& state) {
    Reduce(state, TPaletteReduction::prWebCube, TErrorDiffusion::edFloydSteinberg);
}
void BM_ReduceHalftoneStucki(benchmark::State& state) {
    Reduce(state, TPaletteReduction::prSystemHalftone, TErrorDiffusion::edStucki);
}

// Peer: the bitmap's own conversion of the same pixels to 8 bits.
void BM_PeerBitmapTo8Bit(benchmark::State& state) {
    TBitmap& photo = Photo();
    for (auto _ : state) {
        TBitmap copy;
        copy.Assign(&photo);
        copy.SetPixelFormat(TBitmapPixelFormat::px8Bit);
        benchmark::DoNotOptimize(copy.Storage().Row(0));
    }
    Report(state);
}

// The whole import of the photo into a GIF image with the default settings (reduction to the
// cube, then the frame's pixels and table), and the same followed by rendering the frame back
// into a bitmap: both should cost little more than the reduction itself.
void BM_ImportIntoGIF(benchmark::State& state) {
    TBitmap& photo = Photo();
    for (auto _ : state) {
        TBitmap source;
        source.Assign(&photo);
        TGIFImage gif;
        gif.Assign(&source);
        benchmark::DoNotOptimize(gif.FrameAt(0)->Pixels().data());
    }
    Report(state);
}
void BM_ImportIntoGIFAndRender(benchmark::State& state) {
    TBitmap& photo = Photo();
    for (auto _ : state) {
        TBitmap source;
        source.Assign(&photo);
        TGIFImage gif;
        gif.Assign(&source);
        gif.FrameAt(0)->DropCachedBitmap();
        TBitmap result;
        result.Assign(&gif);
        benchmark::DoNotOptimize(result.Storage().Row(0));
    }
    Report(state);
}

// The palettes alone, from the photo's 24-bit rows.
void BM_PaletteVarianceCut(benchmark::State& state) {
    TBitmap& photo = Photo();
    for (auto _ : state) {
        const TDIBReader reader(photo, TBitmapPixelFormat::px24Bit);
        TWuQuantizer quantizer(256);
        quantizer.ScanImage(reader);
        benchmark::DoNotOptimize(quantizer.BuildPalette());
    }
    Report(state);
}
void BM_PaletteOctree(benchmark::State& state) {
    TBitmap& photo = Photo();
    for (auto _ : state) {
        const TDIBReader reader(photo, TBitmapPixelFormat::px24Bit);
        TPaletteHandle palette(BuildOctreePalette(reader, 256, 8, false));
        benchmark::DoNotOptimize(palette.Get());
    }
    Report(state);
}

// The reduction as a GIF destination does it for each palette chosen for the picture.
void ReduceChosen(benchmark::State& state, TPaletteQuantizer quantizer, TErrorDiffusion diffusion) {
    TBitmap& photo = Photo();
    for (auto _ : state) {
        auto result = ReduceToPalette(photo, TReductionRequest{.Method = TPaletteReduction::prOctree,
                                                               .Diffusion = diffusion,
                                                               .OctreeColors = 256,
                                                               .NearestMatching = true,
                                                               .Quantizer = quantizer});
        benchmark::DoNotOptimize(result->Storage().Row(0));
    }
    Report(state);
}
void BM_ReduceVarianceCutNearest(benchmark::State& state) {
    ReduceChosen(state, TPaletteQuantizer::pqWu, TErrorDiffusion::edNearest);
}
void BM_ReduceVarianceCutFloydSteinberg(benchmark::State& state) {
    ReduceChosen(state, TPaletteQuantizer::pqWu, TErrorDiffusion::edFloydSteinberg);
}
void BM_ReduceOctreeExactNearest(benchmark::State& state) {
    ReduceChosen(state, TPaletteQuantizer::pqOctree, TErrorDiffusion::edNearest);
}

// The whole conversion of the 13-megapixel JPEG file to a GIF file in memory, as the run does
// it: the JPEG read into a picture, then the GIF destination's write with its palette option.
void JPEGFileToGIF(benchmark::State& state, const char* palette) {
    static const std::vector<uint8_t> file = [] {
        TFileStream stream(PhotoPath(), TFileMode::fmOpenRead);
        std::vector<uint8_t> bytes(static_cast<size_t>(stream.Size()));
        stream.ReadBuffer(bytes.data(), stream.Size());
        return bytes;
    }();
    TFormatOptions options;
    options.Set("gif-palette", palette);
    const TDecodeContext& context = TDecodeContext::Default();
    for (auto _ : state) {
        TMemoryStream input(file);
        TImage image = JPEGFormat().Read(input, context);
        TMemoryStream output;
        GIFFormat().Write(image, output, TWriteRequest{options, context});
        benchmark::DoNotOptimize(output.Size());
    }
    const double pixels = 3120.0 * 4208.0;
    state.counters["MPixel/s"] = benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
void BM_JPEGFileToGIFWeb(benchmark::State& state) { JPEGFileToGIF(state, "web"); }
void BM_JPEGFileToGIFOctree(benchmark::State& state) { JPEGFileToGIF(state, "octree"); }
void BM_JPEGFileToGIFOptimized(benchmark::State& state) { JPEGFileToGIF(state, "optimized"); }

BENCHMARK(BM_ReduceDefaultWebCubeNearest)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImportIntoGIF)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImportIntoGIFAndRender)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReduceOctreeFloydSteinberg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReduceWebCubeFloydSteinberg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReduceHalftoneStucki)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PeerBitmapTo8Bit)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PaletteVarianceCut)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PaletteOctree)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReduceVarianceCutNearest)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReduceVarianceCutFloydSteinberg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReduceOctreeExactNearest)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_JPEGFileToGIFWeb)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_JPEGFileToGIFOctree)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_JPEGFileToGIFOptimized)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace varnel

BENCHMARK_MAIN();

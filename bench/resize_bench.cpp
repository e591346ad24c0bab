// The resampler's kernels on a 12-megapixel picture: to a 256-pixel thumbnail and to a
// 2048-pixel web size, by each filter and layout, on one thread and on all. Throughput in
// source megapixels per second. The peers' whole conversions are compared by resize_peers.sh.
#include <benchmark/benchmark.h>

#include <random>
#include <thread>

#include "resize/Resampler.h"

namespace {

using namespace varnel;

constexpr int32_t kWidth = 4000, kHeight = 3000;

const TImagePixels& Source(TSampleLayout layout, int bits) {
    static std::vector<std::pair<std::pair<TSampleLayout, int>, TImagePixels>> cache;
    for (const auto& [key, pixels] : cache)
        if (key == std::pair(layout, bits)) return pixels;
    TImagePixels pixels(kWidth, kHeight, layout, bits, TDecodeContext::Default());
    std::mt19937 random(1);
    for (int32_t y = 0; y < kHeight; ++y)
        for (uint8_t& sample : pixels.MutableRow(y)) sample = static_cast<uint8_t>(random() & 0xFF);
    cache.emplace_back(std::pair(layout, bits), std::move(pixels));
    return cache.back().second;
}

void Resize(benchmark::State& state, TSampleLayout layout, int bits, TResizeFilter filter) {
    const TImagePixels& source = Source(layout, bits);
    const auto side = static_cast<int32_t>(state.range(0));
    TDecodeContext context;
    context.Threads = state.range(1) == 0 ? static_cast<int>(std::thread::hardware_concurrency()) : 1;
    for (auto _ : state) {
        TImagePixels resized = Resampled(source, side, side * 3 / 4, filter, context);
        benchmark::DoNotOptimize(resized.Row(0).data());
    }
    state.counters["MP/s"] = benchmark::Counter(1e-6 * kWidth * kHeight * static_cast<double>(state.iterations()),
                                                benchmark::Counter::kIsRate);
}

// Arguments: the longer side of the result, and 1 for one thread or 0 for all.
void Sizes(benchmark::internal::Benchmark* bench) {
    bench->ArgNames({"side", "single"})->Args({256, 1})->Args({2048, 1})->Args({256, 0})->Args({2048, 0});
    bench->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK_CAPTURE(Resize, RGB_lanczos3, TSampleLayout::RGB, 8, TResizeFilter::Lanczos3)->Apply(Sizes);
BENCHMARK_CAPTURE(Resize, RGB_mitchell, TSampleLayout::RGB, 8, TResizeFilter::Mitchell)->Apply(Sizes);
BENCHMARK_CAPTURE(Resize, RGB_nearest, TSampleLayout::RGB, 8, TResizeFilter::Nearest)->Apply(Sizes);
BENCHMARK_CAPTURE(Resize, RGBA_lanczos3, TSampleLayout::RGBA, 8, TResizeFilter::Lanczos3)->Apply(Sizes);
BENCHMARK_CAPTURE(Resize, Grey16_lanczos3, TSampleLayout::Grey, 16, TResizeFilter::Lanczos3)->Apply(Sizes);

}  // namespace

BENCHMARK_MAIN();

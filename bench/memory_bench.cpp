// The cost of first writes to fresh whole-image memory: a 36 MB block (a 12-megapixel 24-bit
// bitmap) allocated, written once in full and freed, with and without the hint for 2 MiB pages
// that pixel buffers and memory streams give, and a memory stream grown by appends to that size.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/PixelBuffer.h"
#include "platform/Stream.h"

namespace {

using namespace varnel;

constexpr size_t kImageBytes = size_t{4000} * 3000 * 3;

void Throughput(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kImageBytes));
}

void BM_FreshBlockSmallPages(benchmark::State& state) {
    for (auto _ : state) {
        auto* block = static_cast<uint8_t*>(std::calloc(kImageBytes, 1));
        std::memset(block, 0x5A, kImageBytes);
        benchmark::DoNotOptimize(block);
        std::free(block);
    }
    Throughput(state);
}

void BM_FreshPixelBuffer(benchmark::State& state) {
    for (auto _ : state) {
        TPixelBuffer buffer(kImageBytes);
        std::memset(buffer.data(), 0x5A, kImageBytes);
        benchmark::DoNotOptimize(buffer.data());
    }
    Throughput(state);
}

void BM_MemoryStreamAppends(benchmark::State& state) {
    const std::vector<uint8_t> block(65536, 0x5A);
    for (auto _ : state) {
        TMemoryStream stream;
        for (size_t written = 0; written < kImageBytes; written += block.size())
            stream.WriteBuffer(block.data(), static_cast<int64_t>(block.size()));
        benchmark::DoNotOptimize(stream.Memory());
    }
    Throughput(state);
}

}  // namespace

BENCHMARK(BM_FreshBlockSmallPages)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FreshPixelBuffer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemoryStreamAppends)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();

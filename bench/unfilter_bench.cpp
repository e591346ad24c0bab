// PNG unfiltering throughput per filter type on rows of a 4096-pixel RGB photograph-like
// picture, the decoder's loops beside plain byte loops of the filters' definitions (the peer).
// Arguments: filter type (1 Sub, 2 Up, 3 Average, 4 Paeth) and bytes per pixel (3 or 4).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "png/PNGChunkIDAT.h"

namespace {

using namespace varnel;
using Bytes = std::vector<uint8_t>;

constexpr size_t kPixels = 4096;
constexpr int kRows = 64;

// Smooth rows with a little noise, as filtered photographs look to the unfilter.
std::vector<Bytes> MakeRows(size_t rowBytes) {
    std::mt19937 random(7);
    std::vector<Bytes> rows(kRows, Bytes(rowBytes));
    for (int y = 0; y < kRows; ++y)
        for (size_t x = 0; x < rowBytes; ++x) rows[y][x] = static_cast<uint8_t>(random() % 9);
    return rows;
}

void UnfilterBytes(uint8_t type, Bytes& row, size_t b, const Bytes& prior) {
    const size_t n = row.size();
    for (size_t x = 0; x < n; ++x) {
        const int left = x >= b ? row[x - b] : 0;
        const int upperLeft = x >= b ? prior[x - b] : 0;
        const int above = prior[x];
        int predictor = 0;
        switch (type) {
            case 1: predictor = left; break;
            case 2: predictor = above; break;
            case 3: predictor = (left + above) >> 1; break;
            default: predictor = TChunkIDAT::PaethValue(static_cast<uint8_t>(left), static_cast<uint8_t>(above),
                                                        static_cast<uint8_t>(upperLeft));
        }
        row[x] = static_cast<uint8_t>(row[x] + predictor);
    }
}

template <bool Decoder>
void BM_Unfilter(benchmark::State& state) {
    const auto type = static_cast<uint8_t>(state.range(0));
    const auto bpp = static_cast<size_t>(state.range(1));
    const std::vector<Bytes> source = MakeRows(kPixels * bpp);
    std::vector<Bytes> rows = source;
    for (auto _ : state) {
        state.PauseTiming();
        rows = source;
        state.ResumeTiming();
        for (int y = 1; y < kRows; ++y) {
            if constexpr (Decoder)
                TChunkIDAT::ApplyUnfilter(type, rows[y], static_cast<int>(bpp), rows[y - 1]);
            else
                UnfilterBytes(type, rows[y], bpp, rows[y - 1]);
        }
        benchmark::DoNotOptimize(rows.back().data());
    }
    state.counters["MP/s"] =
        benchmark::Counter(double(kPixels) * (kRows - 1) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void Cases(benchmark::internal::Benchmark* b) {
    for (int type = 1; type <= 4; ++type)
        for (int bpp : {3, 4}) b->Args({type, bpp});
}

BENCHMARK(BM_Unfilter<true>)->Name("BM_UnfilterDecoder")->Apply(Cases)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Unfilter<false>)->Name("BM_UnfilterByteLoop")->Apply(Cases)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

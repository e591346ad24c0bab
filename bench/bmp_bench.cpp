// BMP read and write throughput for large 24-bit and 8-bit images (and RLE8 reading), with a
// plain copy of the same bytes as the peer that bounds what a reader or writer can reach.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "graphics/Bitmap.h"
#include "platform/Stream.h"

namespace {

using namespace varnel;

constexpr int32_t kWidth = 4000;
constexpr int32_t kHeight = 3000;

// A 4000 x 3000 image with a gradient and some noise, so that no row is like the next.
std::vector<uint8_t> MakeFile(TBitmapPixelFormat format) {
    TBitmap bitmap;
    bitmap.SetPixelFormat(format);
    bitmap.SetSize(kWidth, kHeight);
    uint32_t seed = 12345;
    const int bytesPerPixel = format == TBitmapPixelFormat::px24Bit ? 3 : 1;
    for (int32_t y = 0; y < kHeight; ++y) {
        uint8_t* row = bitmap.ScanLine(y);
        for (int32_t x = 0; x < kWidth * bytesPerPixel; ++x) {
            seed = seed * 1103515245u + 12345u;
            row[x] = static_cast<uint8_t>((x + y) / 32 + ((seed >> 16) & 7));
        }
    }
    TMemoryStream out;
    bitmap.SaveToStream(out);
    return out.TakeBytes();
}

// An RLE8 file of the same size: runs of 8 pixels, a line end per row, an end of bitmap.
std::vector<uint8_t> MakeRLE8File() {
    std::vector<uint8_t> data;
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; x += 8) {
            data.push_back(8);
            data.push_back(static_cast<uint8_t>((x + y) / 16));
        }
        data.push_back(0);
        data.push_back(0);
    }
    data.push_back(0);
    data.push_back(1);
    std::vector<uint8_t> file = {'B', 'M'};
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) file.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    auto put16 = [&](uint32_t v) {
        for (int i = 0; i < 2; ++i) file.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    const uint32_t offset = 14 + 40 + 1024;
    put32(offset + static_cast<uint32_t>(data.size()));
    put32(0);
    put32(offset);
    put32(40);
    put32(kWidth);
    put32(kHeight);
    put16(1);
    put16(8);
    put32(1);
    put32(static_cast<uint32_t>(data.size()));
    put32(0);
    put32(0);
    put32(256);
    put32(0);
    for (int i = 0; i < 256; ++i) put32(static_cast<uint32_t>(i * 0x010101));
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

void Report(benchmark::State& state, size_t bytes) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.counters["MB/s"] = benchmark::Counter(static_cast<double>(bytes) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["MP/s"] = benchmark::Counter(double{kWidth} * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void Read(benchmark::State& state, const std::vector<uint8_t>& file) {
    TMemoryStream stream(file);
    for (auto _ : state) {
        stream.SetPosition(0);
        TBitmap bitmap;
        bitmap.LoadFromStream(stream);
        benchmark::DoNotOptimize(bitmap.Image()->Storage.Bits().data());
    }
    Report(state, file.size());
}

void Write(benchmark::State& state, const std::vector<uint8_t>& file) {
    TMemoryStream in(file);
    TBitmap bitmap;
    bitmap.LoadFromStream(in);
    TMemoryStream out;
    for (auto _ : state) {
        out.SetPosition(0);
        bitmap.SaveToStream(out);
        benchmark::DoNotOptimize(out.Memory());
    }
    Report(state, file.size());
}

const std::vector<uint8_t>& File24() {
    static const std::vector<uint8_t> file = MakeFile(TBitmapPixelFormat::px24Bit);
    return file;
}
const std::vector<uint8_t>& File8() {
    static const std::vector<uint8_t> file = MakeFile(TBitmapPixelFormat::px8Bit);
    return file;
}

void BM_Read24Bit(benchmark::State& state) { Read(state, File24()); }
void BM_Write24Bit(benchmark::State& state) { Write(state, File24()); }
void BM_Read8Bit(benchmark::State& state) { Read(state, File8()); }
void BM_Write8Bit(benchmark::State& state) { Write(state, File8()); }

// RLE8 expands into pixels and keeps the file bytes; MB/s counts the compressed bytes.
void BM_ReadRLE8(benchmark::State& state) {
    static const std::vector<uint8_t> file = MakeRLE8File();
    Read(state, file);
}

// The peer: copying the 24-bit file's bytes into a fresh buffer.
void BM_CopyPeer24Bit(benchmark::State& state) {
    const std::vector<uint8_t>& file = File24();
    for (auto _ : state) {
        std::vector<uint8_t> copy(file.size());
        std::memcpy(copy.data(), file.data(), file.size());
        benchmark::DoNotOptimize(copy.data());
    }
    Report(state, file.size());
}

BENCHMARK(BM_Read24Bit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write24Bit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read8Bit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write8Bit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadRLE8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyPeer24Bit)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

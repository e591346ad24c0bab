// LZW decode and encode throughput of the GIF codec next to giflib, on the same frames.
// Frames: a photo-like one (the 256-colour photograph earthris.gif, tiled 4 × 4 to 1280 × 800)
// and a flat-colour one (the diagram msmeta01.gif, tiled 3 × 6 to 1302 × 786). Both libraries
// read and write whole one-frame files in memory; the RLE encoder is measured beside them.
#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../tests/gif/GiflibMemoryIO.h"
#include "gif/GIFImage.h"
#include "gif/LZWDecoder.h"

namespace {

using namespace varnel;
using Bytes = std::vector<uint8_t>;

// Every benchmark here gets its picture from FrameOf, which prepares a photo and a flat frame on
// its first call and keeps them for the life of the process. Tiled builds such a frame as colours,
// palette indices and a finished GIF file. The decoders and the Varnel encoders start from the
// file bytes, while the giflib encoder starts from the raw indices and colours. Throughput runs
// after each timed loop, because it needs the final iteration count.
struct Frame {
    int Width = 0;
    int Height = 0;
    std::vector<TColor> Colors;
    Bytes Pixels;
    Bytes File;  // the frame as a GIF file written by Varnel
};

// An empty VARNEL_TESTDATA counts as unset, so both cases fall back to the folder compiled into
// the program.
std::string TestData(const std::string& relative) {
    const char* root = std::getenv("VARNEL_TESTDATA");
    return std::string(root != nullptr && *root != '\0' ? root : VARNEL_DEFAULT_TESTDATA) + "/" + relative;
}

Frame Tiled(const std::string& file, int across, int down) {
    TGIFImage source;
    source.LoadFromFile(TestData(file));
    const TGIFSubImage& tile = *source.FrameAt(0);
    Frame f;
    f.Width = tile.FrameWidth() * across;
    f.Height = tile.FrameHeight() * down;
    TGIFColorMap& table = const_cast<TGIFSubImage&>(tile).ActiveTable();
    for (int i = 0; i < table.EntryCount(); ++i) f.Colors.push_back(table.ColorAt(i));
    // The modulo repeats the tile in both directions. With a 320 x 200 tile, pixel (325, 201)
    // reads index 1 * 320 + 5 = 325 of the tile.
    for (int y = 0; y < f.Height; ++y)
        for (int x = 0; x < f.Width; ++x)
            f.Pixels.push_back(tile.Pixels()[static_cast<size_t>((y % tile.FrameHeight()) * tile.FrameWidth() +
                                                                 x % tile.FrameWidth())]);
    TGIFImage image;
    for (TColor c : f.Colors) image.ScreenHeader().GlobalTable().AppendColor(c);
    auto frame = std::make_unique<TGIFSubImage>(&image);
    // The bounds must be set before the copy, because memcpy writes Width * Height bytes into the
    // buffer behind Pixels() and cannot enlarge it.
    frame->SetFrameBounds(0, 0, f.Width, f.Height);
    std::memcpy(frame->Pixels().data(), f.Pixels.data(), f.Pixels.size());
    image.AddFrame(std::move(frame));
    TMemoryStream out;
    image.SaveToStream(out);
    f.File = out.TakeBytes();
    return f;
}

// The first call builds both frames, whichever kind is asked for. Callers therefore fetch their
// frame before the timed loop.
const Frame& FrameOf(int kind) {
    static const Frame photo = Tiled("gif/real/earthris.gif", 4, 4);
    static const Frame flat = Tiled("gif/real/msmeta01.gif", 3, 6);
    return kind == 0 ? photo : flat;
}

void Throughput(benchmark::State& state, const Frame& f) {
    // The counter holds the total of all iterations, and kIsRate divides it by the elapsed time.
    // 100 iterations of a 1280 x 800 frame are 102.4 megapixels, so 0.5 seconds would show 204.8.
    state.counters["MP/s"] = benchmark::Counter(static_cast<double>(f.Width) * f.Height * state.iterations() / 1e6,
                                                benchmark::Counter::kIsRate);
    state.SetLabel(state.range(0) == 0 ? "photo" : "flat");
}


void BM_VarnelDecode(benchmark::State& state) {
    const Frame& f = FrameOf(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        TGIFImage image;
        TMemoryStream stream(f.File);
        image.LoadFromStream(stream);
        benchmark::DoNotOptimize(image.FrameAt(0)->Pixels().data());
    }
    Throughput(state, f);
}

void BM_GiflibDecode(benchmark::State& state) {
    const Frame& f = FrameOf(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        test::GiflibMemoryReader reader{&f.File};
        int error = 0;
        GifFileType* gif = DGifOpen(&reader, test::GiflibReadMemory, &error);
        if (gif == nullptr || DGifSlurp(gif) != GIF_OK) state.SkipWithError("giflib failed");
        benchmark::DoNotOptimize(gif->SavedImages[0].RasterBits);
        DGifCloseFile(gif, &error);
    }
    Throughput(state, f);
}

// Loading and choosing the method happen once before the loop, so the time covers only saving into
// a new stream. The "bytes" counter shows the size written by the last iteration.
void VarnelEncode(benchmark::State& state, uint8_t compression) {
    const Frame& f = FrameOf(static_cast<int>(state.range(0)));
    TGIFImage image;
    TMemoryStream input(f.File);
    image.LoadFromStream(input);
    image.SetCompressionMethod(compression);
    size_t bytes = 0;
    for (auto _ : state) {
        TMemoryStream out;
        image.SaveToStream(out);
        bytes = out.Bytes().size();
        benchmark::DoNotOptimize(out.Memory());
    }
    Throughput(state, f);
    state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_VarnelEncodeLZW(benchmark::State& state) { VarnelEncode(state, gcmLZW); }
void BM_VarnelEncodeRLE(benchmark::State& state) { VarnelEncode(state, gcmRLE); }

void BM_GiflibEncode(benchmark::State& state) {
    const Frame& f = FrameOf(static_cast<int>(state.range(0)));
    // GifMakeMapObject reads all 256 entries, so the vector has full size even when the picture
    // has fewer colours; the remaining entries stay black.
    std::vector<GifColorType> colors(256);
    for (size_t i = 0; i < f.Colors.size(); ++i)
        colors[i] = {GetRValue(f.Colors[i]), GetGValue(f.Colors[i]), GetBValue(f.Colors[i])};
    size_t bytes = 0;
    Bytes row(static_cast<size_t>(f.Width));
    for (auto _ : state) {
        Bytes out;
        int error = 0;
        GifFileType* gif = EGifOpen(&out, test::GiflibWriteMemory, &error);
        ColorMapObject* map = GifMakeMapObject(256, colors.data());
        EGifPutScreenDesc(gif, f.Width, f.Height, 8, 0, map);
        EGifPutImageDesc(gif, 0, 0, f.Width, f.Height, false, nullptr);
        for (int y = 0; y < f.Height; ++y) {
            // EGifPutLine takes a non-const line and may mask its bytes in place, so it gets a
            // scratch copy and the shared frame stays unchanged.
            std::memcpy(row.data(), f.Pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(f.Width), row.size());
            EGifPutLine(gif, row.data(), f.Width);
        }
        // Closing writes the GIF trailer, so the size of out is read only afterwards. The library
        // keeps its own copy of the colour map, which is why map is freed separately.
        EGifCloseFile(gif, &error);
        GifFreeMapObject(map);
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    Throughput(state, f);
    state.counters["bytes"] = static_cast<double>(bytes);
}

}  // namespace

// The argument is the kind passed to FrameOf, and Throughput derives its label from the same
// number, so a new kind has to be added in both.
BENCHMARK(BM_VarnelDecode)->Arg(0)->Arg(1);
BENCHMARK(BM_GiflibDecode)->Arg(0)->Arg(1);
BENCHMARK(BM_VarnelEncodeLZW)->Arg(0)->Arg(1);
BENCHMARK(BM_GiflibEncode)->Arg(0)->Arg(1);
BENCHMARK(BM_VarnelEncodeRLE)->Arg(0)->Arg(1);

BENCHMARK_MAIN();

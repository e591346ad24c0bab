// PNG decode and encode throughput next to libpng, on the same images and at the same zlib
// level (the default, 6). Images: a photo-like 24-bit picture (smooth gradients with a little
// noise) and an 8-bit palette picture of flat areas, 1024 × 768 each.
#include <benchmark/benchmark.h>
#include <png.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <vector>

#include "graphics/Bitmap.h"
#include "png/PNGImage.h"

namespace {

using namespace varnel;
using Bytes = std::vector<uint8_t>;

// Both pictures are computed in memory, so no test files are needed. The decode benchmarks read a
// file that LibpngEncode writes before the timing starts, which gives both decoders the same
// bytes. The encode benchmarks start from the same Picture rows: FillImage converts them once into
// a Varnel image, while LibpngEncode passes them to libpng directly. SetCounters reports the file
// size beside the speed, so a fast encoder that compresses less can be recognised.
constexpr int kWidth = 1024;
constexpr int kHeight = 768;

// The test pictures as top-down rows of RGB or palette indices.
struct Picture {
    bool Indexed;
    Bytes Rows;  // 3 bytes per pixel, or 1 index per pixel
    std::vector<png_color> Palette;
};

Picture MakePicture(bool indexed) {
    Picture p{indexed, {}, {}};
    // The fixed seed yields the same noise in every run, so timings and file sizes of different
    // runs can be compared.
    std::mt19937 random(1);
    if (indexed) {
        for (int i = 0; i < 256; ++i)
            p.Palette.push_back({static_cast<png_byte>(i), static_cast<png_byte>(255 - i), static_cast<png_byte>(i * 7)});
        // Integer division makes flat blocks of 37 x 29 pixels. Pixel (74, 29) gets 2 * 13 + 1 * 7
        // = 33. The last block reaches 27 * 13 + 26 * 7 = 533, which the mask wraps to 21, a valid
        // index.
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) p.Rows.push_back(static_cast<uint8_t>(((x / 37) * 13 + (y / 29) * 7) & 0xFF));
    } else {
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                // One value from 0 to 4 is added to all three channels, so the noise changes
                // brightness rather than hue.
                const int n = static_cast<int>(random() % 5);
                p.Rows.push_back(static_cast<uint8_t>((x * 255 / kWidth + n) & 0xFF));
                p.Rows.push_back(static_cast<uint8_t>((y * 255 / kHeight + n) & 0xFF));
                // This channel runs from 64 to 126 + 64 + 4 = 194, so the mask never changes it.
                p.Rows.push_back(static_cast<uint8_t>(((x + y) * 127 / (kWidth + kHeight) + 64 + n) & 0xFF));
            }
    }
    return p;
}

const Picture& PictureOf(bool indexed) {
    static const Picture rgb = MakePicture(false);
    static const Picture palette = MakePicture(true);
    return indexed ? palette : rgb;
}

// libpng hands over the output in pieces, and appending them in call order builds the file. The io
// pointer is the vector given to png_set_write_fn.
void WriteToVector(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
// An empty function is needed because libpng replaces a null flush callback with its default,
// which would treat the io pointer as a FILE.
void FlushNothing(png_structp) {}

Bytes LibpngEncode(const Picture& p) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, WriteToVector, FlushNothing);
    png_set_compression_level(png, Z_DEFAULT_COMPRESSION);
    png_set_IHDR(png, info, kWidth, kHeight, 8, p.Indexed ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // The palette must be set before png_write_info, which writes the chunks that precede the
    // image data.
    if (p.Indexed) png_set_PLTE(png, info, p.Palette.data(), static_cast<int>(p.Palette.size()));
    png_write_info(png, info);
    // The rows have no padding: 1024 bytes for indices and 3072 for RGB.
    const size_t stride = p.Indexed ? kWidth : 3 * kWidth;
    for (int y = 0; y < kHeight; ++y) png_write_row(png, p.Rows.data() + static_cast<size_t>(y) * stride);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Holds the read position between callbacks. It does not own the bytes, so the file must outlive
// the decoding.
struct MemoryReader {
    const Bytes* Data;
    size_t Position;
};
void ReadFromVector(png_structp png, png_bytep out, png_size_t count) {
    auto* r = static_cast<MemoryReader*>(png_get_io_ptr(png));
    std::memcpy(out, r->Data->data() + r->Position, count);
    r->Position += count;
}

void LibpngDecode(const Bytes& file, Bytes& rows) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    MemoryReader reader{&file, 0};
    png_set_read_fn(png, &reader, ReadFromVector);
    png_read_info(png, info);
    // No transformations are requested, so rows arrive as stored in the file, as RGB or indices;
    // the blue-green-red order of Varnel bitmaps is not produced here.
    const size_t stride = png_get_rowbytes(png, info);
    const uint32_t height = png_get_image_height(png, info);
    // The caller keeps this vector across iterations, so later calls find it at the right size and
    // do not allocate again.
    rows.resize(stride * height);
    for (uint32_t y = 0; y < height; ++y) png_read_row(png, rows.data() + y * stride, nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
}

// The picture as a bitmap inside a PNG image, ready to be saved.
void FillImage(TPNGImage& image, const Picture& p) {
    image.SetPixelFormat(p.Indexed ? TBitmapPixelFormat::px8Bit : TBitmapPixelFormat::px24Bit);
    if (p.Indexed) {
        std::vector<TPaletteEntry> entries;
        for (const png_color& c : p.Palette) entries.push_back({c.red, c.green, c.blue, 0});
        image.SetPaletteEntries(entries);
    }
    // The size is set before any row is filled, since ScanLine has to point into storage of these
    // dimensions.
    image.SetSize(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y) {
        uint8_t* line = image.ScanLine(y);
        if (p.Indexed) {
            std::memcpy(line, p.Rows.data() + static_cast<size_t>(y) * kWidth, kWidth);
        } else {
            const uint8_t* rgb = p.Rows.data() + static_cast<size_t>(y) * 3 * kWidth;
            for (int x = 0; x < kWidth; ++x) {
                // Swaps red and blue, because the bitmap stores blue first: RGB 10, 20, 30 becomes
                // 30, 20, 10.
                line[3 * x] = rgb[3 * x + 2];
                line[3 * x + 1] = rgb[3 * x + 1];
                line[3 * x + 2] = rgb[3 * x];
            }
        }
    }
}

void SetCounters(benchmark::State& state, size_t bytes) {
    // The value is for one iteration, 0.786432 megapixels; this counter kind multiplies it by the
    // iteration count before dividing by the time.
    state.counters["MP/s"] = benchmark::Counter(double(kWidth) * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["file_bytes"] = static_cast<double>(bytes);
}

void BM_DecodeVarnel(benchmark::State& state) {
    const Bytes file = LibpngEncode(PictureOf(state.range(0) != 0));
    TMemoryStream stream(file);
    // One image is loaded again and again, like the reused row buffer on the libpng side.
    TPNGImage image;
    for (auto _ : state) {
        stream.SetPosition(0);
        image.LoadFromStream(stream);
        benchmark::DoNotOptimize(image.Storage().Bits().data());
    }
    SetCounters(state, file.size());
}

void BM_DecodeLibpng(benchmark::State& state) {
    const Bytes file = LibpngEncode(PictureOf(state.range(0) != 0));
    Bytes rows;
    for (auto _ : state) {
        LibpngDecode(file, rows);
        benchmark::DoNotOptimize(rows.data());
    }
    SetCounters(state, file.size());
}

void BM_EncodeVarnel(benchmark::State& state) {
    TPNGImage image;
    FillImage(image, PictureOf(state.range(0) != 0));
    size_t size = 0;
    for (auto _ : state) {
        // A new stream per iteration puts the growth of the output into the timing, as the new
        // vector in LibpngEncode does for libpng.
        TMemoryStream out;
        image.SaveToStream(out);
        size = static_cast<size_t>(out.Size());
        benchmark::DoNotOptimize(out.Memory());
    }
    SetCounters(state, size);
}

void BM_EncodeLibpng(benchmark::State& state) {
    const Picture& p = PictureOf(state.range(0) != 0);
    size_t size = 0;
    for (auto _ : state) {
        const Bytes out = LibpngEncode(p);
        size = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    SetCounters(state, size);
}

// Argument 0: the 24-bit photo-like picture; 1: the 8-bit palette picture.
BENCHMARK(BM_DecodeVarnel)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeLibpng)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeVarnel)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeLibpng)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

// This stays outside the unnamed namespace because it defines main, which must be global.
BENCHMARK_MAIN();

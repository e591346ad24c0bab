// JPEG decoding and compression through TJPEGImage next to the bare library on the same images
// (the peer does the same work: memory in, blue-green-red rows out, and back), and next to the
// library's own command-line tools. Throughput in megapixels per second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "graphics/Bitmap.h"
#include "graphics/JPEGImage.h"
#include "platform/Stream.h"

namespace {

using namespace varnel;

// The argument of each benchmark is an index into kFiles. The in-process decoders read file bytes
// that FileBytes has cached, so the disk stays out of their timing. The encoders start from pixels
// that Picture decodes once with the bare library, which gives TJPEGImage and the library
// identical input. The tool benchmarks start a process in each iteration, so their times include
// process start and file reading. CountPixels turns the pixels of one iteration into a rate after
// the loop.
std::string TestFile(const std::string& name) {
    const char* root = std::getenv("VARNEL_TESTDATA");
    return std::string(root != nullptr && *root != '\0' ? root : VARNEL_DEFAULT_TESTDATA) + "/jpeg/" + name;
}

// The returned reference holds only until a call with a new name, because adding an entry can
// reallocate the cache. The callers here are done with one file before they ask for another.
const std::vector<uint8_t>& FileBytes(const std::string& name) {
    static std::vector<std::pair<std::string, std::vector<uint8_t>>> cache;
    for (const auto& [cached, bytes] : cache)
        if (cached == name) return bytes;
    std::ifstream in(TestFile(name), std::ios::binary);
    cache.emplace_back(name, std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}));
    return cache.back().second;
}

// The position is the benchmark argument: 0 is the small image of about 0.27 megapixels, 1 the
// large one of about 13.1. The DenseRange calls at the end name these indices and must follow a
// change in length.
const char* const kFiles[] = {"baseline-422-exif-comment_640x428.jpg", "large-13mp_3120x4208.jpg"};

void CountPixels(benchmark::State& state, int64_t pixels) {
    state.counters["MP/s"] =
        benchmark::Counter(static_cast<double>(pixels) * static_cast<double>(state.iterations()) / 1e6,
                           benchmark::Counter::kIsRate);
}

// A Width of 0 also means "not decoded yet", which Picture relies on.
struct TPicture24 {
    int32_t Width = 0;
    int32_t Height = 0;
    size_t Stride = 0;
    std::vector<uint8_t> Rows;  // top-down, each padded to a multiple of 4 bytes
};

// The bare library: decode into one buffer of blue-green-red rows.
TPicture24 LibraryDecode(const std::vector<uint8_t>& file) {
    jpeg_decompress_struct info{};
    jpeg_error_mgr error{};
    // The error manager has to be in place before jpeg_create_decompress, which can already report
    // errors through it. The standard one prints a message and ends the process on a fatal error.
    info.err = jpeg_std_error(&error);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, file.data(), file.size());
    jpeg_read_header(&info, TRUE);
    // Reading the header sets a default output colour space, so this choice must come after it and
    // before jpeg_start_decompress, which fixes the output format.
    info.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&info);
    TPicture24 picture;
    picture.Width = static_cast<int32_t>(info.output_width);
    picture.Height = static_cast<int32_t>(info.output_height);
    // Rounds the row length up to a multiple of 4. A width of 5 needs 15 bytes, and (15 + 3) / 4 *
    // 4 gives 16; a width of 3120 needs 9360 and stays there.
    picture.Stride = (info.output_width * 3 + 3) / 4 * 4;
    picture.Rows.resize(picture.Stride * info.output_height);
    // jpeg_read_scanlines advances output_scanline itself, so the loop needs no counter and the
    // row pointer is worked out again on each pass.
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = picture.Rows.data() + picture.Stride * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return picture;
}

// Decodes on the first request for an index and returns the stored picture afterwards. The array
// never moves, so references to its elements stay valid. The index is not checked and must be
// below the length of kFiles.
const TPicture24& Picture(int64_t index) {
    static TPicture24 pictures[std::size(kFiles)];
    TPicture24& picture = pictures[index];
    if (picture.Width == 0) picture = LibraryDecode(FileBytes(kFiles[index]));
    return picture;
}

void BM_DecodeTJPEGImage(benchmark::State& state) {
    const std::vector<uint8_t>& file = FileBytes(kFiles[state.range(0)]);
    int64_t pixels = 0;
    TMemoryStream stream(file);
    for (auto _ : state) {
        // The stream is shared by all iterations and has to be rewound, as the previous load has
        // read from it.
        stream.SetPosition(0);
        TJPEGImage image;
        image.LoadFromStream(stream);
        benchmark::DoNotOptimize(image.Bitmap().Storage().Row(0));
        pixels = int64_t{image.Width()} * image.Height();
    }
    CountPixels(state, pixels);
}

void BM_DecodeLibrary(benchmark::State& state) {
    const std::vector<uint8_t>& file = FileBytes(kFiles[state.range(0)]);
    int64_t pixels = 0;
    for (auto _ : state) {
        const TPicture24 picture = LibraryDecode(file);
        benchmark::DoNotOptimize(picture.Rows.data());
        pixels = int64_t{picture.Width} * picture.Height;
    }
    CountPixels(state, pixels);
}

// The tool reads the file and writes a BMP file, which the converter does as well.
void BM_DecodeTool(benchmark::State& state) {
    const std::string file = TestFile(kFiles[state.range(0)]);
    // Only the dimensions are used, for the pixel count; fetching them here keeps the decoding out
    // of the timed loop.
    const TPicture24& picture = Picture(state.range(0));
    const std::string command = "djpeg -bmp -outfile /dev/null '" + file + "'";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("djpeg failed");
    CountPixels(state, int64_t{picture.Width} * picture.Height);
}

void BM_EncodeTJPEGImage(benchmark::State& state) {
    const TPicture24& picture = Picture(state.range(0));
    TBitmap bitmap;
    bitmap.SetPixelFormat(TBitmapPixelFormat::px24Bit);
    bitmap.SetSize(picture.Width, picture.Height);
    // Source rows lie Stride bytes apart, but only Width * 3 bytes are copied, so the padding is
    // left behind. The bitmap is filled once, and the loop times just Assign and SaveToStream.
    for (int32_t y = 0; y < picture.Height; ++y)
        std::copy_n(picture.Rows.begin() + static_cast<std::ptrdiff_t>(picture.Stride * y), picture.Width * 3,
                    bitmap.ScanLine(y));
    for (auto _ : state) {
        TJPEGImage image;
        image.Assign(&bitmap);
        TMemoryStream out;
        image.SaveToStream(out);
        benchmark::DoNotOptimize(out.Bytes().data());
    }
    CountPixels(state, int64_t{picture.Width} * picture.Height);
}

void BM_EncodeLibrary(benchmark::State& state) {
    const TPicture24& picture = Picture(state.range(0));
    for (auto _ : state) {
        jpeg_compress_struct info{};
        jpeg_error_mgr error{};
        info.err = jpeg_std_error(&error);
        jpeg_create_compress(&info);
        // A null buffer with size 0 makes jpeg_mem_dest allocate memory and enlarge it as needed.
        // That memory belongs to the caller: jpeg_destroy_compress does not release it, hence the
        // std::free at the end of the iteration.
        unsigned char* buffer = nullptr;
        unsigned long size = 0;
        jpeg_mem_dest(&info, &buffer, &size);
        info.image_width = static_cast<JDIMENSION>(picture.Width);
        info.image_height = static_cast<JDIMENSION>(picture.Height);
        info.input_components = 3;
        info.in_color_space = JCS_EXT_BGR;
        // The defaults depend on in_color_space, so that is set first. They also reset the
        // quality, so jpeg_set_quality must follow. Quality 90 with baseline tables matches the
        // options given to cjpeg below.
        jpeg_set_defaults(&info);
        jpeg_set_quality(&info, 90, TRUE);
        jpeg_start_compress(&info, TRUE);
        while (info.next_scanline < info.image_height) {
            JSAMPROW row = const_cast<JSAMPROW>(picture.Rows.data() + picture.Stride * info.next_scanline);
            jpeg_write_scanlines(&info, &row, 1);
        }
        // Finishing flushes the last bytes and stores the final address in buffer, so buffer is
        // not used before this call.
        jpeg_finish_compress(&info);
        jpeg_destroy_compress(&info);
        benchmark::DoNotOptimize(buffer);
        std::free(buffer);
    }
    CountPixels(state, int64_t{picture.Width} * picture.Height);
}

// The tool reads a BMP file and writes the JPEG file.
void BM_EncodeTool(benchmark::State& state) {
    const TPicture24& picture = Picture(state.range(0));
    // The argument is part of the name, so the two images do not share one temporary file. It is
    // written before the loop and removed after it, both outside the timing.
    const std::filesystem::path bmp =
        std::filesystem::temp_directory_path() / ("varnel-jpeg-bench-" + std::to_string(state.range(0)) + ".bmp");
    const std::string decode = "djpeg -bmp -outfile '" + bmp.string() + "' '" + TestFile(kFiles[state.range(0)]) + "'";
    if (std::system(decode.c_str()) != 0) state.SkipWithError("djpeg failed");
    const std::string command = "cjpeg -quality 90 -baseline -outfile /dev/null '" + bmp.string() + "'";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("cjpeg failed");
    std::filesystem::remove(bmp);
    CountPixels(state, int64_t{picture.Width} * picture.Height);
}

BENCHMARK(BM_DecodeTJPEGImage)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeLibrary)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
// The work runs in a child process, whose CPU time does not count as this process's own, so
// wall-clock time is measured instead.
BENCHMARK(BM_DecodeTool)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EncodeTJPEGImage)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeLibrary)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeTool)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

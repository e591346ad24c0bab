/*
 * Builds PNG files byte by byte, takes them apart again and decodes them with libpng and pngcheck,
 * giving the tests a judge that shares no code with the codec. Chunk frames and checksums the
 * data; PNGFile and SimplePNG join such chunks, and SplitChunks reverses this, framing each chunk
 * anew to check it. Both libpng readers run through DecodeWithLibpng, one for samples at the
 * file's depth and one for the bitmap's 8-bit RGB with gamma applied. Several helpers record
 * GoogleTest failures themselves, so they belong inside a running test.
 */
#include "PNGTestSupport.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cfenv>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "support/TestSupport.h"

namespace varnel::test {

// PNG stores numbers with the high byte first: 2835 is 0x0B13 and becomes 00 00 0B 13.
Bytes BE32(uint32_t v) {
    return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
            static_cast<uint8_t>(v)};
}

// The length counts the data alone, while the CRC covers type and data but not the length. The
// type must have four characters, the number the CRC reads.
Bytes Chunk(const std::string& type, const Bytes& data) {
    Bytes out = BE32(static_cast<uint32_t>(data.size()));
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type.data()), 4);
    if (!data.empty()) crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));  // a null buffer resets
    const Bytes c = BE32(static_cast<uint32_t>(crc));
    out.insert(out.end(), c.begin(), c.end());
    return out;
}

// The values are not checked, so headers that break the standard can be built as well. The fixed 0
// is the filter method; with it the data has the 13 bytes a header needs.
Bytes IHDRData(uint32_t width, uint32_t height, uint8_t depth, uint8_t colorType, uint8_t interlace,
               uint8_t compression) {
    Bytes d = BE32(width);
    const Bytes h = BE32(height);
    d.insert(d.end(), h.begin(), h.end());
    d.insert(d.end(), {depth, colorType, compression, 0, interlace});
    return d;
}

Bytes Deflate(const Bytes& raw) {
    // compress2 takes the room available in size and leaves the packed length there, which is why
    // the buffer starts at the upper bound and is cut afterwards.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    Bytes out(size);
    EXPECT_EQ(compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), Z_DEFAULT_COMPRESSION), Z_OK);
    out.resize(size);
    return out;
}

Bytes Inflate(const Bytes& compressed) {
    Bytes out;
    z_stream s{};
    inflateInit(&s);
    s.next_in = const_cast<Bytef*>(compressed.data());
    s.avail_in = static_cast<uInt>(compressed.size());
    uint8_t buffer[4096];
    int result = Z_OK;
    // Each round empties one buffer. Input that stops short makes inflate return something other
    // than Z_OK once it can get no further, so the loop ends and the check below reports it.
    while (result == Z_OK) {
        s.next_out = buffer;
        s.avail_out = sizeof buffer;
        result = inflate(&s, Z_NO_FLUSH);
        out.insert(out.end(), buffer, buffer + (sizeof buffer - s.avail_out));
    }
    inflateEnd(&s);
    EXPECT_EQ(result, Z_STREAM_END);
    return out;
}

Bytes PNGFile(const std::vector<Bytes>& chunks) {
    Bytes out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    for (const Bytes& c : chunks) out.insert(out.end(), c.begin(), c.end());
    return out;
}

// The raw rows must already carry their filter bytes. Extra chunks go between the header and the
// image data, where tRNS, iCCP and pHYs have to stand.
Bytes SimplePNG(uint32_t width, uint32_t height, uint8_t depth, uint8_t colorType, const Bytes& rawRows,
                const std::vector<Bytes>& extraChunks, uint8_t interlace) {
    std::vector<Bytes> chunks = {Chunk("IHDR", IHDRData(width, height, depth, colorType, interlace))};
    chunks.insert(chunks.end(), extraChunks.begin(), extraChunks.end());
    chunks.push_back(Chunk("IDAT", Deflate(rawRows)));
    chunks.push_back(Chunk("IEND", {}));
    return PNGFile(chunks);
}

std::vector<TChunkInfo> SplitChunks(const Bytes& file) {
    std::vector<TChunkInfo> chunks;
    EXPECT_GE(file.size(), 8u);
    size_t pos = 8;
    // Twelve bytes are the smallest chunk: length, type and CRC around no data.
    while (pos + 12 <= file.size()) {
        const uint32_t length = (uint32_t{file[pos]} << 24) | (uint32_t{file[pos + 1]} << 16) |
                                (uint32_t{file[pos + 2]} << 8) | file[pos + 3];
        if (pos + 12 + length > file.size()) {
            ADD_FAILURE() << "chunk runs past the end";
            break;
        }
        TChunkInfo info{std::string(file.begin() + static_cast<long>(pos) + 4, file.begin() + static_cast<long>(pos) + 8),
                        Bytes(file.begin() + static_cast<long>(pos) + 8,
                              file.begin() + static_cast<long>(pos + 8 + length))};
        // Building the chunk again from its parts and comparing the bytes checks the stored CRC
        // without computing it separately.
        const Bytes framed = Chunk(info.Type, info.Data);
        EXPECT_TRUE(std::equal(framed.begin(), framed.end(), file.begin() + static_cast<long>(pos)))
            << "CRC of " << info.Type;
        chunks.push_back(std::move(info));
        pos += 12 + length;
    }
    // Bytes left over after the last whole chunk end the loop early and are caught here.
    EXPECT_EQ(pos, file.size());
    return chunks;
}

std::vector<std::string> ChunkTypes(const Bytes& file) {
    std::vector<std::string> types;
    for (const TChunkInfo& c : SplitChunks(file)) types.push_back(c.Type);
    return types;
}

std::array<uint8_t, 256> GammaDecodeTable(uint32_t gamma) {
    std::array<uint8_t, 256> table{};
    // The file's gamma is stored times 100000 and set against a display of 2.2. At 100000 the
    // exponent is 1 / 2.2, which lifts 128 to 186; at 45455 it is almost exactly 1 and the table
    // changes nothing.
    const long double exponent = 1.0L / ((gamma / 100000.0L) * 2.2L);
    for (int i = 0; i < 256; ++i)
        table[static_cast<size_t>(i)] = static_cast<uint8_t>(std::nearbyint(255.0L * std::pow(i / 255.0L, exponent)));
    return table;
}

namespace {

struct ReadSource {
    const Bytes* Data;
    size_t Position;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t count) {
    auto* source = static_cast<ReadSource*>(png_get_io_ptr(png));
    // png_error does not return but jumps back to the setjmp below, so the copy is never reached
    // with too few bytes left.
    if (source->Position + count > source->Data->size()) png_error(png, "read past the end");
    std::memcpy(out, source->Data->data() + source->Position, count);
    source->Position += count;
}

// Given no handler, libpng would print its warnings to the error output.
void IgnoreWarning(png_structp, png_const_charp) {}

// What libpng is asked to give: RGB by the bitmap's rules, or RGBA samples at the file's depth.
enum class TLibpngRows { BitmapRGB, RGBASamples };

struct TLibpngResult {
    int Width = 0;
    int Height = 0;
    int Depth = 8;
    Bytes Rows;
    bool HasGamma = false;
    uint32_t Gamma = 0;
};

// Kept apart from C++ objects with destructors, since libpng leaves it through longjmp.
bool DecodeWithLibpng(const Bytes& file, TLibpngRows wanted, TLibpngResult& result) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, IgnoreWarning);
    png_infop info = png_create_info_struct(png);
    ReadSource source{&file, 0};
    std::vector<png_bytep> rows;
    // The first pass returns 0 and goes on. Any later png_error lands here again with another
    // value, so this must be in place before the file is read.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &source, ReadFromMemory);
    png_read_info(png, info);
    const int colorType = png_get_color_type(png, info);
    const int depth = png_get_bit_depth(png, info);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    if (wanted == TLibpngRows::BitmapRGB) {
        // Stripping keeps the high byte and does not round: 0x12FF becomes 0x12.
        if (depth == 16) png_set_strip_16(png);
        if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
        if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
        png_set_strip_alpha(png);
    } else {
        // Expanding turns palettes into RGB, small grey depths into 8 bits and tRNS into alpha. A
        // filler channel is added only where no alpha results from that, so each pixel ends with
        // four samples.
        png_set_expand(png);
        const bool alpha = (colorType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
        if (!alpha) png_set_add_alpha(png, 0xFFFF, PNG_FILLER_AFTER);
    }
    png_set_interlace_handling(png);
    // From here on the getters describe the converted rows, not the file: a 4-bit picture reports
    // depth 8. All conversions have to be requested before this call.
    png_read_update_info(png, info);
    result.Width = static_cast<int>(png_get_image_width(png, info));
    result.Height = static_cast<int>(png_get_image_height(png, info));
    result.Depth = png_get_bit_depth(png, info);
    const size_t channels = wanted == TLibpngRows::BitmapRGB ? 3 : 4;
    const size_t rowBytes = png_get_rowbytes(png, info);
    // The callers read the rows as tightly packed pixels, so any other row size is an error: 32
    // RGBA pixels at 16 bits must take 32 × 4 × 2 = 256 bytes.
    if (rowBytes != static_cast<size_t>(result.Width) * channels * static_cast<size_t>(result.Depth / 8))
        png_error(png, "not the pixels asked for");
    result.Rows.assign(rowBytes * static_cast<size_t>(result.Height), 0);
    rows.resize(static_cast<size_t>(result.Height));
    // The row pointers lead into the one buffer, which must not be resized until libpng has filled
    // it.
    for (int y = 0; y < result.Height; ++y) rows[static_cast<size_t>(y)] = result.Rows.data() + static_cast<size_t>(y) * rowBytes;
    png_read_image(png, rows.data());
    png_fixed_point g = 0;
    result.HasGamma = png_get_gAMA_fixed(png, info, &g) != 0;
    result.Gamma = static_cast<uint32_t>(g);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

}  // namespace

std::optional<RGBASamples> LibpngSamples(const Bytes& file) {
    TLibpngResult result;
    if (!DecodeWithLibpng(file, TLibpngRows::RGBASamples, result)) {
        ADD_FAILURE() << "libpng refused the file";
        return std::nullopt;
    }
    RGBASamples image{result.Width, result.Height, result.Depth, {}};
    if (image.Depth == 16) {
        // libpng hands out 16-bit samples high byte first, so 0x12 and 0x34 join to 0x1234
        // whatever the machine's byte order.
        for (size_t i = 0; i + 1 < result.Rows.size(); i += 2)
            image.Samples.push_back(static_cast<uint16_t>(result.Rows[i] << 8 | result.Rows[i + 1]));
    } else {
        image.Samples.assign(result.Rows.begin(), result.Rows.end());
    }
    return image;
}

std::optional<RGBImage> LibpngReference(const Bytes& file) {
    TLibpngResult result;
    if (!DecodeWithLibpng(file, TLibpngRows::BitmapRGB, result)) {
        ADD_FAILURE() << "libpng refused the file";
        return std::nullopt;
    }
    RGBImage image{result.Width, result.Height, std::move(result.Rows)};
    // The gamma is applied here and not by libpng, so that the rounding is that of the table.
    // LibpngSamples leaves it out.
    if (result.HasGamma) {
        const auto table = GammaDecodeTable(result.Gamma);
        for (uint8_t& v : image.Pixels) v = table[v];
    }
    return image;
}

RGBImage BitmapPixels(TBitmap& bitmap) {
    RGBImage image;
    const TPixelStorage& storage = bitmap.Storage();
    image.Width = storage.Width();
    image.Height = storage.Height();
    for (int32_t y = 0; y < image.Height; ++y)
        for (int32_t x = 0; x < image.Width; ++x) {
            const TColor c = storage.PixelColor(x, y);
            image.Pixels.insert(image.Pixels.end(), {GetRValue(c), GetGValue(c), GetBValue(c)});
        }
    return image;
}

void LoadPNG(TPNGImage& image, const Bytes& file) {
    TMemoryStream stream(file);
    image.LoadFromStream(stream);
}

Bytes SavePNG(TPNGImage& image) {
    TMemoryStream stream;
    image.SaveToStream(stream);
    return stream.Bytes();
}

std::string PNGMessage(const std::string& text) {
    return "Portable Graphics Network format handler error\r\n\r\n" + text;
}

Bytes ImageData(const Bytes& file) {
    // One compressed stream may be split over several IDAT chunks at any byte, so the pieces must
    // be joined before they are inflated.
    Bytes joined;
    for (const TChunkInfo& c : SplitChunks(file))
        if (c.Type == "IDAT") joined.insert(joined.end(), c.Data.begin(), c.Data.end());
    return Inflate(joined);
}

std::string PngcheckFailure(const Bytes& file) {
    TempDir dir;
    const std::string path = dir.File("check.png");
    WriteFileBytes(path, file);
    const std::string command = "pngcheck -q '" + path + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return "pngcheck could not be started";
    std::string output;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    // A missing pngcheck also ends here with a status other than 0, from the shell, and so counts
    // as a failure instead of passing unnoticed.
    const int status = pclose(pipe);
    if (status == 0) return "";
    // An empty string means success to the callers, so a failure without output needs a text of
    // its own.
    return output.empty() ? "pngcheck failed" : output;
}

}  // namespace varnel::test

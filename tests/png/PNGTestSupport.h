// Helpers of the PNG tests: PNG files built from bytes (chunks framed with zlib's own CRC,
// image data deflated by zlib directly), the reference decoding by libpng mapped to what a
// bitmap holds, the pixels of a bitmap, and a pngcheck run.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "graphics/Bitmap.h"
#include "png/PNGImage.h"

namespace varnel::test {

using Bytes = std::vector<uint8_t>;

// Length, type, data and CRC of one chunk.
Bytes Chunk(const std::string& type, const Bytes& data);
Bytes IHDRData(uint32_t width, uint32_t height, uint8_t depth, uint8_t colorType, uint8_t interlace = 0,
               uint8_t compression = 0);
Bytes BE32(uint32_t value);
// The zlib stream of the bytes at zlib's default level.
Bytes Deflate(const Bytes& raw);
Bytes Inflate(const Bytes& compressed);
// Signature followed by the chunks.
Bytes PNGFile(const std::vector<Bytes>& chunks);
// A whole file: IHDR, the extra chunks, one IDAT of the deflated raw (filtered) rows, IEND.
Bytes SimplePNG(uint32_t width, uint32_t height, uint8_t depth, uint8_t colorType, const Bytes& rawRows,
                const std::vector<Bytes>& extraChunks = {}, uint8_t interlace = 0);

struct TChunkInfo {
    std::string Type;
    Bytes Data;
};
// The chunks of a PNG file in order (checks signature and CRCs with zlib's crc32).
std::vector<TChunkInfo> SplitChunks(const Bytes& file);
std::vector<std::string> ChunkTypes(const Bytes& file);

// 8-bit RGB pixels, row after row.
struct RGBImage {
    int Width = 0;
    int Height = 0;
    Bytes Pixels;
    std::array<uint8_t, 3> At(int x, int y) const {
        const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(Width) + static_cast<size_t>(x)) * 3;
        return {Pixels[i], Pixels[i + 1], Pixels[i + 2]};
    }
};

// libpng's decoding mapped by the rules a bitmap follows: samples reduced to their high byte,
// grey and palette expanded to RGB, alpha and tRNS ignored, and, where the file has a gAMA
// chunk, every sample sent through the decode table of that gamma. Fails the test (and
// returns none) when libpng refuses the file.
std::optional<RGBImage> LibpngReference(const Bytes& file);
// libpng's samples of a file as RGBA at the file's depth (8 or 16): low grey depths scaled to 8
// bits, palette entries and transparency chunks expanded, grey spread to colour, alpha added as
// opaque where the file has none; no gamma. Fails the test (and returns none) when libpng
// refuses the file.
struct RGBASamples {
    int Width = 0;
    int Height = 0;
    int Depth = 8;
    std::vector<uint16_t> Samples;  // four per pixel, row after row
};
std::optional<RGBASamples> LibpngSamples(const Bytes& file);
// The decode table of a gAMA value: round(255 × (i/255)^(1/(g/100000 × 2.2))), ties to even.
std::array<uint8_t, 256> GammaDecodeTable(uint32_t gamma);
// The colours of a bitmap as RGB.
RGBImage BitmapPixels(TBitmap& bitmap);

// Loads the bytes into the image / saves the image into bytes.
void LoadPNG(TPNGImage& image, const Bytes& file);
Bytes SavePNG(TPNGImage& image);
// The codec's message form around a text.
std::string PNGMessage(const std::string& text);
// The inflated data of all IDAT chunks of a file.
Bytes ImageData(const Bytes& file);

// Runs pngcheck on the bytes; returns its output, empty when it passed.
std::string PngcheckFailure(const Bytes& file);

}  // namespace varnel::test

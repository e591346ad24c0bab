// Helpers of the JPEG tests: the library's own command-line tools as independent references,
// and a minimal reader and writer of uncompressed BMP files to exchange pixels with them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/PixelStorage.h"

namespace varnel::test {

// Runs `tool args` (tool: djpeg or cjpeg) with its output in outputFile; fails the calling test
// when the tool is missing. Returns the exit status (2 means the tool only warned).
int RunJPEGTool(const std::string& tool, const std::string& args, const std::filesystem::path& outputFile);

// An uncompressed 8- or 24-bit BMP file's pixels: rows top-down, each width × bytes per pixel
// long (no padding), and its colour table.
struct TReferenceImage {
    int32_t Width = 0;
    int32_t Height = 0;
    int BitsPerPixel = 0;
    std::vector<TRGBQuad> ColorTable;
    std::vector<std::vector<uint8_t>> Rows;
};

TReferenceImage ReadReferenceBmp(const std::filesystem::path& path);
// The same view of pixel storage (8 or 24 bits).
TReferenceImage ImageOf(const TPixelStorage& storage);
// Writes a bottom-up 24-bit BMP with zero resolution fields; pixels are blue, green, red rows
// top-down without padding.
void WriteBmp24(const std::filesystem::path& path, int32_t width, int32_t height, const std::vector<uint8_t>& pixels);

}  // namespace varnel::test

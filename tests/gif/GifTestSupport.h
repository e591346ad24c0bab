// Helpers of the GIF tests: byte fixtures built in the test, LZW codes packed by hand, loading
// with collected warnings, and giflib as the independent reference decoder.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gif/GIFImage.h"
#include "support/DecodeContextSupport.h"

namespace varnel::test {

using Bytes = std::vector<uint8_t>;

// Concatenates byte runs.
Bytes Cat(std::initializer_list<Bytes> parts);
Bytes Str(const std::string& text);

// "GIF89a" (or another signature), the screen descriptor and optionally a global table of
// `colors` entries (a power of two) with entry i = (i, i, i).
Bytes ScreenHeader(uint16_t width, uint16_t height, int colors, const std::string& signature = "GIF89a");
// An image descriptor; flags as in the file.
Bytes Descriptor(uint16_t left, uint16_t top, uint16_t width, uint16_t height, uint8_t flags = 0);
// Codes packed least significant bit first; each pair is (code, width).
Bytes PackCodes(const std::vector<std::pair<int, int>>& codes);
// Image data: the code size byte, the data cut into sub-blocks of at most `blockSize` bytes,
// and the terminator.
Bytes ImageData(uint8_t codeSize, const Bytes& data, size_t blockSize = 255);

// Loads with a collector of the codec's warnings and of what reaches the user, through a copy
// of the context; rethrows load errors.
struct LoadedGif {
    TDecodeContext Context;
    TWarningRecorder UserWarnings;
    std::unique_ptr<TGIFImage> Image = std::make_unique<TGIFImage>();
    std::vector<std::string> Warnings;
    bool Warned(const std::string& message) const;
};
std::unique_ptr<LoadedGif> LoadGif(const Bytes& bytes, const TDecodeContext& context = TDecodeContext::Default());
Bytes SaveGif(TGIFImage& image);

// One frame as giflib decodes it, rows in top-to-bottom order.
struct RefFrame {
    int Left = 0, Top = 0, Width = 0, Height = 0;
    bool Interlaced = false;
    bool HasLocalTable = false;
    std::vector<TColor> Colors;  // the table that applies (local, else global)
    Bytes Indices;
    // Extension blocks before the frame: function code and the bytes of each sub-block joined.
    std::vector<std::pair<int, Bytes>> Extensions;
};
struct RefGif {
    bool Ok = false;
    int Error = 0;
    std::string Version;
    int Width = 0, Height = 0;
    std::vector<TColor> GlobalColors;
    std::vector<RefFrame> Frames;
    std::vector<std::pair<int, Bytes>> TrailingExtensions;
};
RefGif DecodeWithGiflib(const Bytes& bytes);

// The pixel data of a one-frame file encoded by giflib (code size, sub-blocks, terminator).
Bytes EncodeWithGiflib(int width, int height, int colorBits, const Bytes& indices, bool interlaced = false);

// A frame of random indices below `limit`, with runs mixed in when `runs` is set.
Bytes RandomPixels(size_t count, int limit, unsigned seed, bool runs = false);

}  // namespace varnel::test

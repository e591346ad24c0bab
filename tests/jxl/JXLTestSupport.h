// What the JPEG XL tests share: the reference tool's decode of a file (its Netpbm output, or the
// frames of its animated PNG), and the samples of a picture to compare with it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/ImagePixels.h"

namespace varnel::test {

// Samples as numbers, whatever their width, with the picture's shape.
struct TSampleGrid {
    int32_t Width = 0;
    int32_t Height = 0;
    int Channels = 0;
    int MaxValue = 0;
    std::vector<uint16_t> Samples;
    friend bool operator==(const TSampleGrid&, const TSampleGrid&) = default;
};

TSampleGrid GridOf(const TImagePixels& pixels);

// Runs a command line through the shell; its exit status.
int RunCommand(const std::string& command);
// Runs djxl on the file into a Netpbm file and reads it back.
TSampleGrid DjxlSamples(const std::string& jxlPath);
// Runs djxl on an animated file into an animated PNG and gives each of its frames.
std::vector<TSampleGrid> DjxlFrames(const std::string& jxlPath);

}  // namespace varnel::test

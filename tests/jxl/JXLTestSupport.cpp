/*
 * Turns both sides of a comparison into the same TSampleGrid, so that tests can use plain
 * equality. GridOf copies the samples of a decoded picture, while DjxlSamples and DjxlFrames run
 * djxl into a temporary directory and parse what it wrote. A still goes through Netpbm, read by
 * the small parser here. An animation goes through an animated PNG, which is split into single PNG
 * files that the library's own PNG reader decodes. The djxl program must be on the path, and a
 * failed run is recorded as a test failure.
 */
#include "JXLTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "image/DecodeContext.h"
#include "platform/Stream.h"
#include "png/PNGChunk.h"
#include "png/PNGFormat.h"
#include "support/TestSupport.h"

namespace varnel::test {

namespace {

// Reads with at(), so a chunk cut short throws instead of reading past the end.
uint32_t BE32(const std::vector<uint8_t>& bytes, size_t at) {
    return (uint32_t{bytes.at(at)} << 24) | (uint32_t{bytes.at(at + 1)} << 16) | (uint32_t{bytes.at(at + 2)} << 8) |
           bytes.at(at + 3);
}

// P5, P6 or P7 with big-endian samples past 255.
TSampleGrid ReadNetpbm(const std::vector<uint8_t>& bytes) {
    TSampleGrid grid;
    // Only the first 200 bytes are searched for the header, which has to fit in them.
    const std::string text(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), 200));
    size_t headerEnd = 0;
    if (text.starts_with("P7")) {
        // The 7 is the length of the end marker with its newline, so the samples start right at
        // headerEnd.
        headerEnd = text.find("ENDHDR\n") + 7;
        std::istringstream header(text.substr(3, headerEnd - 3));
        std::string key;
        while (header >> key) {
            if (key == "WIDTH") header >> grid.Width;
            if (key == "HEIGHT") header >> grid.Height;
            if (key == "DEPTH") header >> grid.Channels;
            if (key == "MAXVAL") header >> grid.MaxValue;
            // Reads the value, such as RGB_ALPHA, over the key to discard it, so the loop does not
            // take it for the next keyword.
            if (key == "TUPLTYPE") header >> key;
        }
    } else {
        std::istringstream header(text.substr(2));
        header >> grid.Width >> grid.Height >> grid.MaxValue;
        // Adds back the two skipped magic bytes and the single whitespace after the last number.
        // For "P6 640 427 255" and one newline, the stream stops at 12 and the samples start at
        // byte 15.
        headerEnd = 2 + static_cast<size_t>(header.tellg()) + 1;
        grid.Channels = text[1] == '5' ? 1 : 3;
    }
    const size_t count = static_cast<size_t>(grid.Width) * grid.Height * grid.Channels;
    const size_t width = grid.MaxValue > 255 ? 2 : 1;
    EXPECT_EQ(bytes.size(), headerEnd + count * width);
    grid.Samples.resize(count);
    // The bound on the file size keeps a short file from being read past its end. Its missing
    // samples stay 0, after the size check above has recorded the failure.
    for (size_t i = 0; i < count && headerEnd + (i + 1) * width <= bytes.size(); ++i)
        grid.Samples[i] = width == 2 ? static_cast<uint16_t>((bytes[headerEnd + 2 * i] << 8) | bytes[headerEnd + 2 * i + 1])
                                     : bytes[headerEnd + i];
    return grid;
}

}  // namespace

TSampleGrid GridOf(const TImagePixels& pixels) {
    // The maximum value follows the depth, so 8-bit and 16-bit grids are unequal even where their
    // sample numbers agree.
    TSampleGrid grid{pixels.Width(), pixels.Height(), pixels.Channels(), pixels.BitsPerSample() == 16 ? 65535 : 255, {}};
    for (int32_t y = 0; y < pixels.Height(); ++y) {
        if (pixels.BitsPerSample() == 16) {
            const auto row = pixels.Row16(y);
            grid.Samples.insert(grid.Samples.end(), row.begin(), row.end());
        } else {
            const auto row = pixels.Row(y);
            grid.Samples.insert(grid.Samples.end(), row.begin(), row.end());
        }
    }
    return grid;
}

int RunCommand(const std::string& command) { return std::system(command.c_str()); }

TSampleGrid DjxlSamples(const std::string& jxlPath) {
    const TempDir dir;
    const std::string out = dir.File("decoded.ppm");
    const std::string command = "djxl '" + jxlPath + "' '" + out + "' --quiet";
    // The tool writes alpha of another depth than the colour only when told a depth for both.
    if (RunCommand(command + " >/dev/null 2>&1") != 0) {
        EXPECT_EQ(RunCommand(command + " --bits_per_sample=16 >/dev/null 2>&1"), 0) << command;
    }
    TSampleGrid grid = ReadNetpbm(ReadFileBytes(out));
    // The tool gives samples above 8 bits at full 16-bit range whatever MAXVAL it writes.
    if (grid.MaxValue > 255) grid.MaxValue = 65535;
    return grid;
}

std::vector<TSampleGrid> DjxlFrames(const std::string& jxlPath) {
    const TempDir dir;
    const std::string out = dir.File("decoded.png");
    const std::string command = "djxl '" + jxlPath + "' '" + out + "' --quiet >/dev/null 2>&1";
    EXPECT_EQ(RunCommand(command), 0) << command;
    const std::vector<uint8_t> apng = ReadFileBytes(out);
    // Each frame of the tool's animation covers the canvas: it becomes a still PNG of its own.
    std::vector<uint8_t> header;
    std::vector<std::vector<uint8_t>> frameData;
    // Starts behind the 8-byte PNG signature. The 12 bytes are a chunk's length, type and
    // checksum, the least that must remain for another chunk.
    for (size_t at = 8; at + 12 <= apng.size();) {
        const uint32_t length = BE32(apng, at);
        const std::string type(apng.begin() + at + 4, apng.begin() + at + 8);
        const auto data = apng.begin() + at + 8;
        if (type == "IHDR") header.assign(data, data + length);
        if (type == "fcTL") frameData.emplace_back();
        // An IDAT before the first fcTL is a still image outside the animation, so it is left out.
        // Otherwise it belongs to the first frame.
        if (type == "IDAT" && !frameData.empty()) frameData.back().insert(frameData.back().end(), data, data + length);
        // The frame data follows a 4-byte sequence number, which a plain IDAT does not have, so
        // those bytes are dropped.
        if (type == "fdAT") frameData.back().insert(frameData.back().end(), data + 4, data + length);
        at += 12 + length;
    }
    std::vector<TSampleGrid> frames;
    for (const std::vector<uint8_t>& data : frameData) {
        TMemoryStream png;
        png.WriteBuffer(kPNGSignature);
        // The animation's own header serves each still unchanged, which holds only because every
        // frame has the size of the canvas.
        WriteChunkFrame(png, ChunkType("IHDR"), header);
        WriteChunkFrame(png, ChunkType("IDAT"), data);
        WriteChunkFrame(png, ChunkType("IEND"), {});
        // Writing left the position at the end, so it goes back to the start before the PNG is
        // read.
        png.SetPosition(0);
        TImage image = ReadPNG(png, TDecodeContext::Default());
        frames.push_back(GridOf(image.FirstFrame(TDecodeContext::Default()).Pixels));
    }
    return frames;
}

}  // namespace varnel::test

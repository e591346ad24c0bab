/*
 * Runs command-line JPEG tools and brings BMP files and in-memory pixel storage into one form,
 * TReferenceImage, so the two can be compared directly. In that form rows carry no padding and the
 * reserved byte of every palette entry is zero. A missing tool or a malformed BMP is recorded as a
 * non-fatal gtest failure, so the calling test keeps running and receives -1 or an incomplete
 * image.
 */
#include "JPEGReference.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/wait.h>

#include "support/TestSupport.h"

namespace varnel::test {

namespace {

// Little-endian read; at() throws past the end. The top byte is widened first because a promoted
// int would shift 0x80 and above into its sign bit.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    return b.at(at) | (b.at(at + 1) << 8) | (b.at(at + 2) << 16) | (static_cast<uint32_t>(b.at(at + 3)) << 24);
}

}  // namespace

// The tool's stdout becomes outputFile. args is left unquoted so that the shell splits it into
// separate options.
int RunJPEGTool(const std::string& tool, const std::string& args, const std::filesystem::path& outputFile) {
    if (std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) != 0) {
        ADD_FAILURE() << tool << " is missing (Debian package libjpeg-turbo-progs)";
        return -1;
    }
    const std::string command = tool + " " + args + " > '" + outputFile.string() + "' 2>/dev/null";
    const int status = std::system(command.c_str());
    // system() returns a wait status, so the exit code must be extracted; death by signal gives
    // -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TReferenceImage ReadReferenceBmp(const std::filesystem::path& path) {
    const std::vector<uint8_t> b = ReadFileBytes(path);
    TReferenceImage image;
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') {
        ADD_FAILURE() << "not a BMP file: " << path;
        return image;
    }
    const uint32_t pixelOffset = U32(b, 10);
    const uint32_t headerSize = U32(b, 14);
    image.Width = static_cast<int32_t>(U32(b, 18));
    const auto height = static_cast<int32_t>(U32(b, 22));
    image.Height = height < 0 ? -height : height;
    image.BitsPerPixel = b.at(28);
    const uint32_t colorsUsed = U32(b, 46);
    // Zero colours used means a full palette, so 8 bits gives 256 entries.
    const uint32_t colors = image.BitsPerPixel <= 8 ? (colorsUsed != 0 ? colorsUsed : 1u << image.BitsPerPixel) : 0;
    for (uint32_t i = 0; i < colors; ++i) {
        const size_t at = 14 + headerSize + 4 * i;
        image.ColorTable.push_back(TRGBQuad{b.at(at), b.at(at + 1), b.at(at + 2), 0});
    }
    const size_t rowBytes = static_cast<size_t>(image.Width) * (image.BitsPerPixel / 8);
    // Rows are padded to four bytes: 3 pixels at 24 bits take 9 bytes, stride 12.
    const size_t stride = (rowBytes + 3) / 4 * 4;
    for (int32_t y = 0; y < image.Height; ++y) {
        // Positive height means bottom-up storage: with height 4, y 0 reads physical row 3.
        const size_t physical = height < 0 ? y : image.Height - 1 - y;
        const size_t at = pixelOffset + physical * stride;
        // Checks rowBytes, not stride, so a last row lacking its padding is accepted.
        if (at + rowBytes > b.size()) {
            ADD_FAILURE() << "BMP pixel data cut short: " << path;
            return image;
        }
        image.Rows.emplace_back(b.begin() + static_cast<std::ptrdiff_t>(at),
                                b.begin() + static_cast<std::ptrdiff_t>(at + rowBytes));
    }
    return image;
}

TReferenceImage ImageOf(const TPixelStorage& storage) {
    TReferenceImage image;
    image.Width = storage.Width();
    image.Height = storage.Height();
    image.BitsPerPixel = storage.BitsPerPixel();
    image.ColorTable = storage.ColorTable();
    for (TRGBQuad& entry : image.ColorTable) entry.rgbReserved = 0;
    const size_t rowBytes = static_cast<size_t>(image.Width) * (image.BitsPerPixel / 8);
    for (int32_t y = 0; y < image.Height; ++y) {
        const uint8_t* row = storage.Row(y);
        image.Rows.emplace_back(row, row + rowBytes);
    }
    return image;
}

// Expects tightly packed pixels, top row first, in BMP's blue, green, red order.
void WriteBmp24(const std::filesystem::path& path, int32_t width, int32_t height, const std::vector<uint8_t>& pixels) {
    const uint32_t stride = (static_cast<uint32_t>(width) * 3 + 3) / 4 * 4;
    const uint32_t imageSize = stride * static_cast<uint32_t>(height);
    std::vector<uint8_t> b = {'B', 'M'};
    Put32(b, 54 + imageSize);
    Put32(b, 0);
    Put32(b, 54);
    Put32(b, 40);
    Put32(b, static_cast<uint32_t>(width));
    Put32(b, static_cast<uint32_t>(height));
    Put16(b, 1);
    Put16(b, 24);
    Put32(b, 0);
    Put32(b, imageSize);
    for (int i = 0; i < 4; ++i) Put32(b, 0);
    for (int32_t y = height - 1; y >= 0; --y) {
        const size_t at = static_cast<size_t>(y) * static_cast<size_t>(width) * 3;
        b.insert(b.end(), pixels.begin() + static_cast<std::ptrdiff_t>(at),
                 pixels.begin() + static_cast<std::ptrdiff_t>(at + static_cast<size_t>(width) * 3));
        // Width 5 gives 15 bytes and one zero of padding.
        b.resize(b.size() + (stride - static_cast<uint32_t>(width) * 3), 0);
    }
    WriteFileBytes(path, b);
}

}  // namespace varnel::test

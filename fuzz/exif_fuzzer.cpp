// Takes arbitrary bytes as an EXIF block and mends it in every way a photo step does (reading
// its orientation and texts, setting the orientation and pixel size, dropping the location and
// the thumbnail), carries it through a JPEG file's APP1 segment and back, and mends the same
// bytes as an XMP packet. Crashes, hangs, sanitizer reports, a block that grows while it is
// mended, an orientation that does not read back as set, and a segment that does not give its
// block back are findings.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "graphics/JPEGMetadata.h"
#include "image/ExifBlock.h"
#include "image/XmpPacket.h"

namespace {

using namespace varnel;

void Check(bool condition) {
    if (!condition) std::abort();
}

// A JFIF file's start without a picture: the metadata segments go after it.
const std::vector<uint8_t> kJFIF = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1,
                                    0,    0,    0xFF, 0xD9};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> input(data, data + size);
    std::vector<uint8_t> block = input;

    const int orientation = ExifOrientation(block);
    Check(orientation >= 1 && orientation <= 8);
    (void)ExifText(block, 0x010F);
    (void)HasExifLocation(block);
    if (orientation != 1) {
        SetExifOrientation(block, 1);
        Check(ExifOrientation(block) == 1);
    }
    SetExifPixelSize(block, 0x12345, 7);
    DropExifLocation(block);
    DropExifThumbnail(block);
    Check(block.size() <= input.size());

    TImageInfo info;
    info.Exif = input;
    TImageInfo read;
    ReadJPEGMetadata(WithJPEGMetadata(kJFIF, info), read);
    Check(read.Exif == (input.size() <= 0xFFFF - 2 - 6 ? input : std::vector<uint8_t>{}));
    // The same bytes as the rest of a JPEG file's start.
    std::vector<uint8_t> file = {0xFF, 0xD8};
    file.insert(file.end(), input.begin(), input.end());
    TImageInfo segments;
    ReadJPEGMetadata(file, segments);

    std::vector<uint8_t> xmp = input;
    SetXmpOrientation(xmp, 1);
    DropXmpLocation(xmp);
    return 0;
}

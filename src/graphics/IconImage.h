// The icon directory and its images: every entry checked against the file, the choice of the
// image that fits a 32 × 32 icon at the display's depth, and the decoding of that image
// (bitmap with AND mask, or PNG-compressed) into colours and transparency.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "image/DecodeContext.h"

namespace varnel {

// One directory entry as the image's own header describes it.
struct TIconEntry {
    uint32_t Offset = 0;
    uint32_t Bytes = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    int BitCount = 0;
    bool Png = false;
    bool Usable = false;  // the image header could be read
};

// The decoded image. Pixels are 0xAARRGGBB, top row first. Without a used alpha channel the
// AND mask decides: painting keeps the surface where its bit is 1 and then applies the colour
// with exclusive-or, as icons are drawn (a black colour leaves the surface unchanged).
struct TIconImage {
    int32_t Width = 0;
    int32_t Height = 0;
    int BitCount = 0;
    std::vector<uint32_t> Pixels;
    std::vector<uint8_t> AndMask;  // one byte per pixel, 1 = surface shows through
    bool AlphaUsed = false;
    bool Png = false;  // decoded from a PNG-compressed image

    bool Empty() const { return Width == 0 || Height == 0; }
    // True where the pixel counts as see-through for a one-colour transparency: alpha below
    // half when the alpha channel is used, else the AND mask bit.
    bool Transparent(int32_t x, int32_t y) const;
};

// Reads the directory; raises EInvalidGraphic "Icon image is not valid" for a type above 1,
// no entries, or an entry that points outside the bytes.
std::vector<TIconEntry> ReadIconDirectory(std::span<const uint8_t> bytes);

// Index of the entry that best fits a 32 × 32 icon at the display depth: the exact size first,
// then the deepest colour the display shows (deeper ones after it, the shallowest of them
// first), then the nearest larger size, then the nearest smaller size, then directory order.
// -1 when no entry is usable.
int ChooseIconEntry(const std::vector<TIconEntry>& entries, int displayBitsPerPixel);

// Decodes the entry; raises EInvalidGraphic "Icon image is not valid" when it cannot, and the
// context's EOutOfResources before decoding an image beyond its limits.
TIconImage DecodeIconEntry(std::span<const uint8_t> bytes, const TIconEntry& entry, const TDecodeContext& context);

// Decodes a PNG-compressed icon image into width × height pixels 0xAARRGGBB, top row first,
// keeping alpha. The PNG unit installs one at start-up; without it, PNG images are decoded
// through the "png" class of the format registry, which keeps no alpha (opaque pixels).
using TIconPNGDecoder = bool (*)(std::span<const uint8_t> png, int32_t& width, int32_t& height,
                                 std::vector<uint32_t>& pixels);
void SetIconPNGDecoder(TIconPNGDecoder decoder);
TIconPNGDecoder IconPNGDecoder();

}  // namespace varnel

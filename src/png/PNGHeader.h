// The PNG header's colour types and interlace methods by name, the bit depths each colour type
// may use, and CheckHeader, the one check of a header before anything is allocated for it.
#pragma once

#include <cstdint>

namespace varnel {

class TChunkIHDR;
class TDecodeContext;

// The colour types of the header's colour type byte. The byte itself may hold any value; an
// unknown one is refused when the image data is decoded.
enum class TPNGColorType : uint8_t { Gray = 0, RGB = 2, Palette = 3, GrayAlpha = 4, RGBA = 6 };

constexpr bool operator==(uint8_t byte, TPNGColorType type) { return byte == static_cast<uint8_t>(type); }

inline constexpr uint8_t kInterlaceNone = 0;
inline constexpr uint8_t kInterlaceAdam7 = 1;

// Channels per pixel of the colour type; raises "Could not read the image because it has an
// unknown color type." for any value that is not a colour type.
int ChannelCount(uint8_t colorType);
// Row length in bytes, without the filter byte, of a row of w pixels; raises like ChannelCount.
int64_t PNGRowBytes(uint8_t colorType, int64_t bitDepth, int64_t w);
// Grey and palette images take every depth the decoder has a bitmap format for; colour and
// alpha images need 8 or 16 bits, since no other depth of theirs can be stored.
bool BitDepthAllowed(uint8_t colorType, int bitDepth);
// Bits per pixel of the bitmap a checked header decodes into.
int TargetBits(TPNGColorType colorType, int bitDepth);

// What decoding needs of a header that CheckHeader accepted.
struct TPNGHeaderFacts {
    int64_t Width = 0;
    int64_t Height = 0;
    TPNGColorType ColorType = TPNGColorType::Gray;
    int BitDepth = 0;
    int64_t RowBytes = 0;  // of a whole row, without the filter byte
    int PixelBytes = 0;    // bytes per complete pixel as the filters see it (at least 1)
    int TargetBits = 0;
};

// Checks the header before anything is allocated for it, in this order: the colour type
// (the unknown colour type message), the bit depth for that colour type ("The image uses a bit
// depth that is not valid for its color type."), and the size of the bitmap it would need
// (EOutOfResources "Out of system resources", or the context's own refusal past its limits). The
// interlace method is not checked here: the decoder refuses an unknown one only after the bitmap
// has the header's size.
TPNGHeaderFacts CheckHeader(const TChunkIHDR& header, const TDecodeContext& context);

}  // namespace varnel

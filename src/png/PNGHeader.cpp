/*
 * Turns a header's colour type and bit depth into the sizes decoding works with. CheckHeader
 * drives the other functions, and a refusal at any step leaves by exception, so no partial facts
 * are returned.
 */
#include "png/PNGHeader.h"

#include <algorithm>

#include "image/DecodeContext.h"
#include "png/PNGChunks.h"

namespace varnel {

int ChannelCount(uint8_t colorType) {
    switch (static_cast<TPNGColorType>(colorType)) {
        case TPNGColorType::Gray:
        case TPNGColorType::Palette: return 1;
        case TPNGColorType::GrayAlpha: return 2;
        case TPNGColorType::RGB: return 3;
        case TPNGColorType::RGBA: return 4;
    }
    RaisePNGError(SPNGUnknownColorType);
}

// Ten 1-bit grey pixels take (10 + 7) / 8 = 2 bytes.
int64_t PNGRowBytes(uint8_t colorType, int64_t bitDepth, int64_t w) {
    const int channels = ChannelCount(colorType);
    // Samples below 8 bits pack into bytes only for one-channel images; wider pixels are
    // whole bytes for every depth a header may give them.
    if (channels == 1) return (w * bitDepth + 7) / 8;
    return (w * channels * bitDepth) / 8;
}

bool BitDepthAllowed(uint8_t colorType, int bitDepth) {
    if (colorType == TPNGColorType::Gray || colorType == TPNGColorType::Palette)
        return bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8 || bitDepth == 16;
    return bitDepth == 8 || bitDepth == 16;
}

// Depths round up to the next bitmap format, so 2 bits become 4; 16-bit grey, with or without
// alpha, becomes 8.
int TargetBits(TPNGColorType colorType, int bitDepth) {
    if (colorType == TPNGColorType::RGB || colorType == TPNGColorType::RGBA) return 24;
    if (bitDepth == 1) return 1;
    if (bitDepth <= 4) return 4;
    return 8;
}

TPNGHeaderFacts CheckHeader(const TChunkIHDR& header, const TDecodeContext& context) {
    TPNGHeaderFacts facts;
    facts.Width = header.Width();
    facts.Height = header.Height();
    facts.BitDepth = header.BitDepth();
    const uint8_t colorType = header.ColorType();
    // Raises for an unknown colour type, so the cast to TPNGColorType below only sees named
    // values.
    facts.RowBytes = PNGRowBytes(colorType, facts.BitDepth, facts.Width);
    // One-bit grey gives 1 / 8 = 0, raised to 1; 16-bit RGBA gives 8.
    facts.PixelBytes = std::max(1, ChannelCount(colorType) * facts.BitDepth / 8);
    facts.ColorType = static_cast<TPNGColorType>(colorType);
    if (!BitDepthAllowed(colorType, facts.BitDepth)) RaisePNGError(SPNGInvalidBitDepth);
    facts.TargetBits = TargetBits(facts.ColorType, facts.BitDepth);
    // Measures the bitmap, not the file's samples: 16-bit RGB counts as 24 bits, not 48.
    context.ValidateImageSize(facts.Width, facts.Height, facts.TargetBits);
    return facts;
}

}  // namespace varnel

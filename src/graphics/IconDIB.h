// Device-independent bitmaps as icons and metafiles embed them: the header with its masks and
// colour table, and the decoder of uncompressed and bit-field rows into 32-bit pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "graphics/DIBHeader.h"
#include "image/DecodeContext.h"
#include "platform/ByteReader.h"
#include "platform/PixelStorage.h"

namespace varnel {

// Parses the header at the start of bytes under the embedded-bitmap rules (DIBHeader.h), then
// the masks behind it and its colour table. paletteIndices: the colour table holds 16-bit
// palette indices (a metafile's DIB_PAL_COLORS), which are mapped through paletteColors
// (index past its end: black). Returns nothing for a header that cannot describe a bitmap.
std::optional<TDIBHeader> ParseDIBHeader(TByteReader bytes, bool paletteIndices = false,
                                         std::span<const uint32_t> paletteColors = {});

// 32-bit pixels of a decoded bitmap, top row first, each 0xAARRGGBB.
struct TDIBPixels {
    int32_t Width = 0;
    int32_t Height = 0;
    std::vector<uint32_t> Pixels;
    // 32-bit rows whose fourth byte is not 0 everywhere: the alpha channel carries meaning.
    bool AlphaUsed = false;
};

// Decodes `rows` rows of the described bitmap from bits (bottom-up unless the header's height
// is negative). Fails (nothing) when the 32-bit pixels break the context's limits, the depth or
// compression is not one of 1, 4, 8, 16, 24, 32 bits uncompressed or with bit fields, or bits
// is short. Alpha is 255 everywhere unless the image has 32 bits and its fourth bytes are used.
std::optional<TDIBPixels> DecodeDIBRows(const TDIBHeader& header, int32_t rows, TByteReader bits,
                                        const TDecodeContext& context);

// Header followed directly by the rows, as a packed DIB lies in a file or a record.
std::optional<TDIBPixels> DecodePackedDIB(TByteReader bytes, const TDecodeContext& context, bool paletteIndices = false,
                                          std::span<const uint32_t> paletteColors = {});

}  // namespace varnel

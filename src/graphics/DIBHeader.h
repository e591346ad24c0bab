// The information header of a device-independent bitmap, as BMP files, icons and metafile
// records hold it: one parser and one check for all of them, each reader's rules a parameter.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/ByteReader.h"
#include "platform/ImageLimits.h"
#include "platform/PixelStorage.h"

namespace varnel {

inline constexpr uint32_t kDIBCoreHeaderSize = 12;
inline constexpr uint32_t kDIBInfoHeaderSize = 40;
// Every field a reader uses lies in the first 124 bytes (the fifth header version's size); the
// rest of a longer header is skipped.
inline constexpr uint32_t kDIBParsedHeaderSize = 124;

// Which headers a reader accepts. The two sets below are the rules of the BMP file reader and
// of the decoder of bitmaps embedded in icons and metafile records; where they differ, the
// difference is one field here, not a second parser.
struct TDIBRules {
    uint32_t MinHeaderSize;      // smallest Windows-style header (the 12-byte core header is always taken)
    uint32_t MaxHeaderSize;      // largest header believed
    uint32_t MasksInHeaderFrom;  // headers at least this long hold the colour masks at offset 40;
                                 // shorter ones are followed by them
    bool SignedCoreHeight;       // the core header's 16-bit height is signed (negative: top-down)
    bool PlanesMustBeOne;
    bool TwoBitPixels;           // 2 bits per pixel besides 1, 4, 8, 16, 24 and 32
    bool AlphaBitFields;         // compression 6: bit fields with a fourth mask, for alpha
    bool RLEMatchesDepth;        // RLE8 only at 8 bits, RLE4 only at 4, both with bottom-up rows
    bool MostNegativeHeight;     // a height of -2^31 passes (its row count needs 64 bits)
};

// A BMP file: headers from 16 bytes up, the masks of headers shorter than 52 bytes behind
// them, planes 1, the depths the pixel storage holds, no alpha bit fields.
inline constexpr TDIBRules kBMPFileDIBRules{.MinHeaderSize = 16,
                                            .MaxHeaderSize = UINT32_MAX,
                                            .MasksInHeaderFrom = 52,
                                            .SignedCoreHeight = false,
                                            .PlanesMustBeOne = true,
                                            .TwoBitPixels = true,
                                            .AlphaBitFields = false,
                                            .RLEMatchesDepth = true,
                                            .MostNegativeHeight = true};

// A bitmap inside an icon or a metafile record: information headers of 40 to 1024 bytes,
// masks behind the 40-byte header and at offset 40 of any longer one, alpha bit fields taken
// (32-bit icons carry alpha); rows are counted in 32 bits.
inline constexpr TDIBRules kEmbeddedDIBRules{.MinHeaderSize = kDIBInfoHeaderSize,
                                             .MaxHeaderSize = kMaxEmbeddedDIBHeaderBytes,
                                             .MasksInHeaderFrom = kDIBInfoHeaderSize + 1,
                                             .SignedCoreHeight = true,
                                             .PlanesMustBeOne = false,
                                             .TwoBitPixels = false,
                                             .AlphaBitFields = true,
                                             .RLEMatchesDepth = false,
                                             .MostNegativeHeight = false};

// The facts of a bitmap information header (core or info form).
struct TDIBHeader {
    uint32_t HeaderSize = 0;
    int32_t Width = 0;
    int32_t Height = 0;  // as stored: negative for top-down rows
    uint16_t Planes = 0;
    uint16_t BitCount = 0;
    uint32_t Compression = BI_RGB;
    uint32_t SizeImage = 0;
    int32_t XPelsPerMeter = 0;
    int32_t YPelsPerMeter = 0;
    uint32_t ColorsUsed = 0;
    uint32_t ColorsImportant = 0;
    uint32_t RedMask = 0, GreenMask = 0, BlueMask = 0, AlphaMask = 0;
    // Bytes of colour masks that follow the header (bit fields whose header is too short to
    // hold them): 12, or 16 with an alpha mask; 0 otherwise.
    uint32_t FollowingMaskBytes = 0;
    // Filled by the decoder of embedded bitmaps (IconDIB.h): the colour table as 0x00RRGGBB,
    // for 1, 4 and 8 bits (indices past its end read black), and the bytes taken by header,
    // masks and colour table, which is where packed rows begin.
    std::vector<uint32_t> Colors;
    uint64_t InfoBytes = 0;

    bool Core() const { return HeaderSize == kDIBCoreHeaderSize; }
    bool BitFields() const { return Compression == BI_BITFIELDS || Compression == BI_ALPHABITFIELDS; }
    // Number of rows, in 64 bits so that no stored height overflows it.
    int64_t Rows() const { return Height < 0 ? -int64_t{Height} : int64_t{Height}; }
    // Entries of the colour table behind the header and masks: the colours-used count, or
    // when it is 0 the full table of a depth of 8 bits or fewer.
    uint64_t ColorTableEntries() const {
        if (ColorsUsed != 0) return ColorsUsed;
        return BitCount <= 8 ? uint64_t{1} << BitCount : 0;
    }
    // Bytes of one colour-table entry: blue, green, red, and a fourth byte after an info header.
    uint64_t ColorEntryBytes() const { return Core() ? 3 : 4; }
};

// True when a header of this size may be read under the rules; asked before the rest of the
// header is read.
bool DIBHeaderSizeAllowed(uint32_t size, const TDIBRules& rules);

// Parses and checks the header at the start of bytes: its size, fields (a field past the end
// of bytes reads as 0) and the colour masks that lie at offset 40. Nothing when the rules
// refuse the header, or when masks it should hold are not in bytes.
std::optional<TDIBHeader> ParseDIBHeader(TByteReader bytes, const TDIBRules& rules);

// Reads the header's FollowingMaskBytes of masks (red, green, blue, then alpha) from the
// start of bytes; false when they are not all there.
bool ReadFollowingMasks(TDIBHeader& header, TByteReader bytes);

}  // namespace varnel

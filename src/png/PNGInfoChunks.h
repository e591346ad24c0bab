// The optional chunks of a PNG file and the picture's information: reading the colour profile,
// EXIF block, text chunks and resolution of a loaded chunk list into TImageInfo (and the other
// optional chunks that stay true for the picture into its format chunks), and making the chunks
// a writer puts around the palette from that information.
#pragma once

#include <cstdint>
#include <vector>

#include "image/DecodeContext.h"
#include "image/ImageInfo.h"
#include "png/PNGChunk.h"

namespace varnel {

inline constexpr const char* SPNGFormatName = "PNG";
// The text keyword under which a PNG file carries XMP.
inline constexpr const char* kXmpKeyword = "XML:com.adobe.xmp";
inline constexpr const char* SDamagedOptionalPart = "a damaged optional part of the file was left out";

// Fills info from the chunks of a loaded list. A damaged chunk (a text or profile that does not
// inflate, a chunk of the wrong size) is left out with the warning SDamagedOptionalPart.
// fullSamples: the picture's pixels are the file's own samples, so that the gAMA chunk still
// describes them; otherwise they are the bitmap's, gamma applied, and gAMA is not carried.
void ReadPNGInfo(const TChunkList& chunks, bool fullSamples, TImageInfo& info, const TDecodeContext& context);

struct TPNGChunkData {
    TChunkType Type{};
    std::vector<uint8_t> Bytes;
};

// What the picture's samples are written as, for the chunks that describe samples in the file's
// terms (background, significant bits, histogram).
struct TPNGWrittenHeader {
    uint8_t ColorType = 0;
    int BitDepth = 8;
    size_t PaletteEntries = 0;
};

// The chunks the information gives, in file order: those before the palette (profile,
// resolution, texts, EXIF, then the format chunks of PNG that must precede the palette or may
// go anywhere) and those after it (the format chunks that refer to the palette: background and
// histogram). Format chunks that describe samples another header than the written one gave are
// left out; so is an sRGB chunk beside a written profile. zlibLevel compresses the profile.
struct TPNGInfoChunks {
    std::vector<TPNGChunkData> BeforePalette;
    std::vector<TPNGChunkData> AfterPalette;
};
TPNGInfoChunks MakePNGInfoChunks(const TImageInfo& info, const TPNGWrittenHeader& header, int zlibLevel);

// The colour space that the PNG chunks a picture kept (cHRM, with gAMA where there is one)
// describe, as an ICC profile for formats that know no such chunks; empty when they describe
// none, or sRGB (whose primaries are what a picture without a profile is taken for).
std::vector<uint8_t> PNGChromaticityProfile(const TImageInfo& info);
// Leaves out the kept PNG chunks that describe the samples' colours (cHRM, gAMA, sRGB), once
// the samples are in another colour space.
void DropPNGColorChunks(TImageInfo& info);

}  // namespace varnel

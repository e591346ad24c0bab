// IDAT: the compressed image data. Loading decodes it into the owner image (unfiltering,
// de-interlacing and converting every colour type and bit depth into a 1-, 4-, 8-bit indexed or
// 24-bit bitmap, or into full samples); writing encodes the bitmap with a per-row filter chosen
// by counting runs.
#pragma once

#include <array>
#include <cstdlib>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "png/PNGChunk.h"

namespace varnel {

// Filter types as bits of a filter set.
inline constexpr uint8_t pfNone = 1;
inline constexpr uint8_t pfSub = 2;
inline constexpr uint8_t pfUp = 4;
inline constexpr uint8_t pfAverage = 8;
inline constexpr uint8_t pfPaeth = 16;
inline constexpr uint8_t kDefaultFilterSet = pfNone | pfSub | pfAverage | pfPaeth;

struct TPNGHeaderFacts;

class TChunkIDAT : public TChunk {
    VARNEL_CHUNK_CLASS(TChunkIDAT)

public:
    using TChunk::TChunk;

    // Decodes the image data into the owner image: into its bitmap, or into full samples when
    // the image asks for them and the bitmap cannot hold the file's pixels.
    void AfterLoad() override;
    // Whether the file's pixels hold more than a bitmap keeps: an alpha channel, a transparency
    // chunk of the standard's form, or 16-bit grey or colour samples.
    bool NeedsFullSamples() const;
    // Encodes the owner image and writes it as one or more chunks: straight into a seekable
    // stream, through the data otherwise.
    void WriteToStream(TStream& stream) override;
    // Rebuilds the data from the owner image's pixels.
    void EncodeImage();

    // Row length in bytes (without the filter byte) of a w-pixel row; raises the unknown colour
    // type message.
    int64_t RowBytes(int64_t w) const;
    // Bytes per complete pixel as the filters see it (at least 1).
    int PixelBytes() const;

    // The predictor nearest to left + above - upperLeft; ties go to left, then above.
    static uint8_t PaethValue(uint8_t left, uint8_t above, uint8_t upperLeft) {
        const int pa = std::abs(above - upperLeft);              // |p - left|
        const int pb = std::abs(left - upperLeft);               // |p - above|
        const int pc = std::abs(left + above - 2 * upperLeft);   // |p - upperLeft|
        return (pa <= pb && pa <= pc) ? left : (pb <= pc ? above : upperLeft);
    }
    // Reverses one row's filter in place; prior is the previous row of the same pass.
    static void ApplyUnfilter(uint8_t filterType, std::span<uint8_t> row, int bpp, std::span<const uint8_t> prior);

private:
    void DecodeIntoBitmap(TPNGImage& image, const TPNGHeaderFacts& facts);
    void DecodeIntoSamples(TPNGImage& image, const TPNGHeaderFacts& facts);
    // The zlib stream of the filtered rows of the owner image, written to out.
    void CompressImageInto(TStream& out);
};

// The encoder's filter choice for one raw row: computes the candidate of every filter in the
// set, scores each by the count of 5-byte windows of equal bytes, and keeps the raw row as the
// prior row of the next.
class TFilterChooser {
public:
    TFilterChooser(uint8_t filterSet, int bpp, size_t length);

    // The chosen filter type for the row (the highest score, the lowest type on ties).
    uint8_t Choose(std::span<const uint8_t> raw);
    // The bytes to write for filter type t after Choose (the raw row for None).
    std::span<const uint8_t> Candidate(uint8_t t) const;
    // The score a filter type got for the last row (0 for types not in the set).
    int Score(uint8_t t) const { return scores_[t]; }

private:
    uint8_t filterSet_;
    int bpp_;
    size_t length_;
    std::vector<uint8_t> prior_;
    std::vector<uint8_t> raw_;
    std::array<std::vector<uint8_t>, 5> candidates_;
    std::array<int, 5> scores_{};
};

// The zlib stream of image data rows: raw row y (rowBytes bytes, as the file holds it) comes from
// fillRow, goes out with the filter type the chooser picks from the set (bpp bytes per pixel as
// the filters see it), and everything is deflated at the zlib level. Every PNG the codec writes
// is encoded here.
void CompressPNGRows(TStream& out, int zlibLevel, uint8_t filterSet, int bpp, int64_t rowBytes, int64_t height,
                     const std::function<void(int64_t y, std::span<uint8_t> raw)>& fillRow);

}  // namespace varnel

// Encoding of image data: one pass over the rows, each filtered with the filter whose candidate
// row holds the most runs of five equal bytes, deflated at the compression level (zlib's default
// unless set). The owner image's bitmap and the format writer's samples both come through here.
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "image/DecodeContext.h"
#include "png/PNGChunkIDAT.h"
#include "png/PNGChunkWriter.h"
#include "png/PNGChunks.h"
#include "png/PNGImage.h"
#include "png/PNGZLib.h"

namespace varnel {

namespace {

// 1 when the byte at x (x >= 4) closes a 5-byte window of equal bytes. Comparing against the
// bytes already computed keeps the scan free of a chain from byte to byte.
inline int ClosesRun(const uint8_t* c, size_t x) {
    return static_cast<int>(c[x] == c[x - 1]) & static_cast<int>(c[x - 1] == c[x - 2]) &
           static_cast<int>(c[x - 2] == c[x - 3]) & static_cast<int>(c[x - 3] == c[x - 4]);
}

// Fills the candidate row (head for the first bpp bytes, whose left neighbours are zero; body
// for the rest) and scores it in the same scan.
template <typename Head, typename Body>
int FillAndScore(uint8_t* c, size_t n, size_t bpp, Head head, Body body) {
    int score = 0;
    const size_t guarded = std::min(n, std::max<size_t>(bpp, 4));
    size_t x = 0;
    for (; x < bpp; ++x) {
        c[x] = head(x);
        if (x >= 4) score += ClosesRun(c, x);
    }
    for (; x < guarded; ++x) {
        c[x] = body(x);
        if (x >= 4) score += ClosesRun(c, x);
    }
    for (; x < n; ++x) {
        c[x] = body(x);
        score += ClosesRun(c, x);
    }
    return score;
}

}  // namespace

TFilterChooser::TFilterChooser(uint8_t filterSet, int bpp, size_t length)
    : filterSet_(static_cast<uint8_t>(filterSet | pfNone)), bpp_(bpp), length_(length), prior_(length, 0) {
    for (uint8_t t = 1; t <= 4; ++t)
        if (filterSet_ & (1u << t)) candidates_[t].resize(length);
}

uint8_t TFilterChooser::Choose(std::span<const uint8_t> raw) {
    scores_.fill(0);
    const size_t n = std::min(length_, raw.size());
    const size_t b = std::min(static_cast<size_t>(bpp_), n);
    const uint8_t* r = raw.data();
    const uint8_t* p = prior_.data();
    if (filterSet_ == pfNone) {
        std::memcpy(prior_.data(), r, n);
        return 0;
    }
    for (size_t x = 4; x < n; ++x) scores_[0] += ClosesRun(r, x);
    const auto u8 = [](int v) { return static_cast<uint8_t>(v); };
    if (filterSet_ & pfSub)
        scores_[1] = FillAndScore(
            candidates_[1].data(), n, b, [&](size_t x) { return r[x]; }, [&](size_t x) { return u8(r[x] - r[x - b]); });
    if (filterSet_ & pfUp) {
        const auto up = [&](size_t x) { return u8(r[x] - p[x]); };
        scores_[2] = FillAndScore(candidates_[2].data(), n, b, up, up);
    }
    if (filterSet_ & pfAverage)
        scores_[3] = FillAndScore(
            candidates_[3].data(), n, b, [&](size_t x) { return u8(r[x] - (p[x] >> 1)); },
            [&](size_t x) { return u8(r[x] - ((r[x - b] + p[x]) >> 1)); });
    if (filterSet_ & pfPaeth)
        scores_[4] = FillAndScore(
            candidates_[4].data(), n, b, [&](size_t x) { return u8(r[x] - p[x]); },
            [&](size_t x) { return u8(r[x] - TChunkIDAT::PaethValue(r[x - b], p[x], p[x - b])); });
    std::memcpy(prior_.data(), r, n);
    uint8_t best = 0;
    for (uint8_t t = 1; t <= 4; ++t)
        if ((filterSet_ & (1u << t)) && scores_[t] > scores_[best]) best = t;
    return best;
}

std::span<const uint8_t> TFilterChooser::Candidate(uint8_t t) const {
    if (t == 0 || candidates_[t].empty()) return prior_;
    return candidates_[t];
}

void TChunkIDAT::EncodeImage() {
    Data().Clear();
    if (OwnerImage() == nullptr) return;
    CompressImageInto(Data());
}

void CompressPNGRows(TStream& out, int zlibLevel, uint8_t filterSet, int bpp, int64_t rowBytes, int64_t height,
                     const std::function<void(int64_t y, std::span<uint8_t> raw)>& fillRow) {
    TFilterChooser chooser(filterSet, bpp, static_cast<size_t>(rowBytes));
    std::vector<uint8_t> raw(static_cast<size_t>(rowBytes));
    std::vector<uint8_t> filtered(static_cast<size_t>(rowBytes + 1));
    TZCompressionStream z(zlibLevel, out);
    for (int64_t y = 0; y < height; ++y) {
        PollStop();
        fillRow(y, raw);
        const uint8_t t = chooser.Choose(raw);
        filtered[0] = t;
        const std::span<const uint8_t> candidate = chooser.Candidate(t);
        std::memcpy(filtered.data() + 1, candidate.data(), candidate.size());
        z.Write(filtered.data(), static_cast<int64_t>(filtered.size()));
    }
    z.Finish();
}

void TChunkIDAT::CompressImageInto(TStream& out) {
    TPNGImage* image = OwnerImage();
    const TChunkIHDR& header = Header();
    const TPixelStorage& storage = image->Storage();
    const int64_t width = storage.Width();
    const int64_t height = storage.Height();
    const bool truecolor = header.ColorType() == TPNGColorType::RGB;
    // The header was rebuilt from this bitmap just before; rows are read only in the layout
    // the header describes.
    const int expectedBits = truecolor ? 24 : header.BitDepth();
    if (header.Width() != width || header.Height() != height || storage.BitsPerPixel() != expectedBits ||
        (!truecolor && header.ColorType() != TPNGColorType::Palette) || header.BitDepth() > 8)
        RaisePNGError(SPNGIHDRNotFirst);

    const int64_t rowBytes = RowBytes(width);
    const TChunkGAMA* gamma = GammaChunk();
    TChunkGAMA::TTable table{};
    for (int i = 0; i < 256; ++i) table[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    if (gamma != nullptr) table = gamma->EncodeTable();

    // Compressed rows kept in the data can take many megabytes: room for the most they can take
    // is made once, so that they are never copied into a larger block while the bitmap is also
    // in memory.
    if (&out == &Data()) Data().Reserve(static_cast<int64_t>(compressBound(static_cast<uLong>((rowBytes + 1) * height))));
    CompressPNGRows(out, image->CompressionLevel(), image->FilterSet(), PixelBytes(), rowBytes, height,
                    [&](int64_t y, std::span<uint8_t> raw) {
                        const uint8_t* line = storage.Row(static_cast<int32_t>(y));
                        if (truecolor) {
                            for (int64_t x = 0; x < width; ++x) {
                                raw[3 * x] = table[line[3 * x + 2]];
                                raw[3 * x + 1] = table[line[3 * x + 1]];
                                raw[3 * x + 2] = table[line[3 * x]];
                            }
                        } else {
                            std::memcpy(raw.data(), line, raw.size());
                        }
                    });
}

void TChunkIDAT::WriteToStream(TStream& stream) {
    const bool written = TypeCode()[3] >= 'A' && TypeCode()[3] <= 'Z';
    if (!written || OwnerImage() == nullptr) {
        EncodeImage();
        if (written) WriteChunkFrames(stream, TypeCode(), Bytes());
        return;
    }
    WriteCompressedChunks(stream, TypeCode(), Data(), [&](TStream& out) { CompressImageInto(out); });
}

}  // namespace varnel

// Encoding of the owner image into IDAT data: one pass over the rows, each filtered with the
// filter whose candidate row holds the most runs of five equal bytes, deflated at zlib's
// default level.
#include <algorithm>
#include <cstring>
#include <vector>

#include "png/PNGChunkIDAT.h"
#include "png/PNGChunks.h"
#include "png/PNGImage.h"
#include "png/PNGZLib.h"

namespace varnel {

namespace {

// Counts the positions at which the byte ends a run of at least five equal bytes, that is the
// 5-byte windows of equal bytes, overlapping ones included.
struct TRunCounter {
    int Score = 0;
    int Run = 0;
    uint8_t Last = 0;
    void Add(uint8_t c) {
        Run = (Run > 0 && c == Last) ? Run + 1 : 1;
        Last = c;
        if (Run >= 5) ++Score;
    }
};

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
    {
        TRunCounter runs;
        for (size_t x = 0; x < n; ++x) runs.Add(r[x]);
        scores_[0] = runs.Score;
    }
    if (filterSet_ & pfSub) {
        uint8_t* c = candidates_[1].data();
        TRunCounter runs;
        for (size_t x = 0; x < b; ++x) runs.Add(c[x] = r[x]);
        for (size_t x = b; x < n; ++x) runs.Add(c[x] = static_cast<uint8_t>(r[x] - r[x - b]));
        scores_[1] = runs.Score;
    }
    if (filterSet_ & pfUp) {
        uint8_t* c = candidates_[2].data();
        TRunCounter runs;
        for (size_t x = 0; x < n; ++x) runs.Add(c[x] = static_cast<uint8_t>(r[x] - p[x]));
        scores_[2] = runs.Score;
    }
    if (filterSet_ & pfAverage) {
        uint8_t* c = candidates_[3].data();
        TRunCounter runs;
        for (size_t x = 0; x < b; ++x) runs.Add(c[x] = static_cast<uint8_t>(r[x] - (p[x] >> 1)));
        for (size_t x = b; x < n; ++x) runs.Add(c[x] = static_cast<uint8_t>(r[x] - ((r[x - b] + p[x]) >> 1)));
        scores_[3] = runs.Score;
    }
    if (filterSet_ & pfPaeth) {
        uint8_t* c = candidates_[4].data();
        TRunCounter runs;
        for (size_t x = 0; x < b; ++x) runs.Add(c[x] = static_cast<uint8_t>(r[x] - p[x]));
        for (size_t x = b; x < n; ++x)
            runs.Add(c[x] = static_cast<uint8_t>(r[x] - TChunkIDAT::PaethValue(r[x - b], p[x], p[x - b])));
        scores_[4] = runs.Score;
    }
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
    TPNGImage* image = OwnerImage();
    if (image == nullptr) return;
    const TChunkIHDR& header = Header();
    const TPixelStorage& storage = image->Storage();
    const int64_t width = storage.Width();
    const int64_t height = storage.Height();
    const bool truecolor = header.ColorType() == 2;
    // The header was rebuilt from this bitmap just before; rows are read only in the layout
    // the header describes.
    const int expectedBits = truecolor ? 24 : header.BitDepth();
    if (header.Width() != width || header.Height() != height || storage.BitsPerPixel() != expectedBits ||
        (header.ColorType() != 2 && header.ColorType() != 3) || header.BitDepth() > 8)
        RaisePNGError(SPNGIHDRNotFirst);

    const int64_t rowBytes = RowBytes(width);
    const int bpp = PixelBytes();
    const TChunkGAMA* gamma = GammaChunk();
    TChunkGAMA::TTable table{};
    for (int i = 0; i < 256; ++i) table[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    if (gamma != nullptr) table = gamma->EncodeTable();

    TFilterChooser chooser(image->FilterSet(), bpp, static_cast<size_t>(rowBytes));
    std::vector<uint8_t> raw(static_cast<size_t>(rowBytes));
    std::vector<uint8_t> out(static_cast<size_t>(rowBytes + 1));
    TZCompressionStream z(TCompressionLevel::clDefault, Data());
    for (int64_t y = 0; y < height; ++y) {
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
        const uint8_t t = chooser.Choose(raw);
        out[0] = t;
        const std::span<const uint8_t> candidate = chooser.Candidate(t);
        std::memcpy(out.data() + 1, candidate.data(), candidate.size());
        z.Write(out.data(), static_cast<int64_t>(out.size()));
    }
    z.Finish();
}

void TChunkIDAT::WriteToStream(TStream& stream) {
    EncodeImage();
    if (TypeCode()[3] < 'A' || TypeCode()[3] > 'Z') return;
    // A chunk holds at most 2^31 - 1 bytes; larger image data goes out as several IDAT chunks.
    constexpr size_t kMaxChunk = 0x7FFFFFFF;
    const std::span<const uint8_t> bytes = Bytes();
    size_t offset = 0;
    do {
        const size_t n = std::min(kMaxChunk, bytes.size() - offset);
        WriteFrame(stream, TypeCode(), bytes.subspan(offset, n));
        offset += n;
    } while (offset < bytes.size());
}

}  // namespace varnel

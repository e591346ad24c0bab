// Decoding of the IDAT data into the owner image, row by row: two row buffers and the
// inflater's block buffer are all the memory besides the bitmap.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/Palette.h"
#include "png/PNGChunkIDAT.h"
#include "png/PNGChunks.h"
#include "png/PNGFilterKernels.h"
#include "png/PNGHeader.h"
#include "png/PNGImage.h"
#include "png/PNGZLib.h"

namespace varnel {

VARNEL_DEFINE_CHUNK_CLASS(TChunkIDAT, &TChunk::StaticClass())

namespace {

constexpr const char* SDrawing = "Drawing...";

struct TAdam7Pass {
    int StartRow, StartColumn, RowStep, ColumnStep;
};
constexpr TAdam7Pass kAdam7[7] = {{0, 0, 8, 8}, {0, 4, 8, 8}, {4, 0, 8, 4}, {0, 2, 4, 4},
                                  {2, 0, 4, 2}, {0, 1, 2, 2}, {1, 0, 2, 1}};

TBitmapPixelFormat FormatOfBits(int bits) {
    switch (bits) {
        case 1: return TBitmapPixelFormat::px1Bit;
        case 4: return TBitmapPixelFormat::px4Bit;
        case 8: return TBitmapPixelFormat::px8Bit;
        default: return TBitmapPixelFormat::px24Bit;
    }
}

// Writes decoded rows into the bitmap: pixel k of a (pass) row goes to column x0 + k × dx.
class TRowStore {
public:
    TRowStore(TPNGColorType colorType, int bitDepth, const TChunkGAMA* gamma) : colorType_(colorType), bitDepth_(bitDepth) {
        for (int i = 0; i < 256; ++i) table_[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
        if (gamma != nullptr) table_ = gamma->DecodeTable();
        gamma_ = gamma != nullptr;
    }

    void Store(const uint8_t* src, int64_t count, uint8_t* dest, int64_t x0, int64_t dx) const {
        const int d = bitDepth_;
        switch (colorType_) {
            case TPNGColorType::Gray:
            case TPNGColorType::Palette:
                if (d == 1 || d == 2 || d == 4) {
                    if (dx == 1 && d != 2) {
                        std::memcpy(dest, src, static_cast<size_t>((count * d + 7) / 8));
                        return;
                    }
                    StorePacked(src, count, dest, x0, dx);
                } else {
                    const int64_t step = d / 8;  // the high byte of a 16-bit sample comes first
                    for (int64_t k = 0, x = x0; k < count; ++k, x += dx) dest[x] = src[k * step];
                }
                return;
            case TPNGColorType::GrayAlpha: {
                const int64_t step = 2 * (d / 8);
                for (int64_t k = 0, x = x0; k < count; ++k, x += dx) dest[x] = src[k * step];
                return;
            }
            case TPNGColorType::RGB:
            case TPNGColorType::RGBA: {
                const int64_t sampleStep = d / 8;
                const int64_t pixelStep = (colorType_ == TPNGColorType::RGB ? 3 : 4) * sampleStep;
                if (gamma_) {
                    for (int64_t k = 0, x = x0; k < count; ++k, x += dx) {
                        const uint8_t* p = src + k * pixelStep;
                        uint8_t* q = dest + x * 3;
                        q[0] = table_[p[2 * sampleStep]];
                        q[1] = table_[p[sampleStep]];
                        q[2] = table_[p[0]];
                    }
                } else if (pixelStep == 3 && dx == 1) {
                    uint8_t* q = dest + x0 * 3;
                    for (int64_t k = 0; k < count; ++k, src += 3, q += 3) {
                        q[0] = src[2];
                        q[1] = src[1];
                        q[2] = src[0];
                    }
                } else {
                    for (int64_t k = 0, x = x0; k < count; ++k, x += dx) {
                        const uint8_t* p = src + k * pixelStep;
                        uint8_t* q = dest + x * 3;
                        q[0] = p[2 * sampleStep];
                        q[1] = p[sampleStep];
                        q[2] = p[0];
                    }
                }
                return;
            }
        }
    }

private:
    // 1-bit pixels into a 1-bit row, 2- and 4-bit pixels into a 4-bit row (a 2-bit value v
    // becomes 5v, its place on the 16-step scale).
    void StorePacked(const uint8_t* src, int64_t count, uint8_t* dest, int64_t x0, int64_t dx) const {
        const int s = bitDepth_;
        const int mask = (1 << s) - 1;
        for (int64_t k = 0, x = x0; k < count; ++k, x += dx) {
            const int64_t bit = k * s;
            const int v = (src[bit >> 3] >> (8 - s - (bit & 7))) & mask;
            if (s == 1) {
                const uint8_t m = static_cast<uint8_t>(0x80 >> (x & 7));
                uint8_t& b = dest[x >> 3];
                b = static_cast<uint8_t>(v ? (b | m) : (b & ~m));
            } else {
                const int value = s == 2 ? v * 5 : v;
                uint8_t& b = dest[x >> 1];
                b = (x & 1) ? static_cast<uint8_t>((b & 0xF0) | value) : static_cast<uint8_t>((b & 0x0F) | (value << 4));
            }
        }
    }

    TPNGColorType colorType_;
    int bitDepth_;
    bool gamma_ = false;
    TChunkGAMA::TTable table_{};
};

// Fills the buffer from the inflater; what the compressed data does not deliver is zero.
void ReadRow(TZDecompressionStream& z, std::vector<uint8_t>& buffer, int64_t length) {
    const int64_t got = z.Read(buffer.data(), length);
    if (got < length) std::fill(buffer.begin() + std::max<int64_t>(got, 0), buffer.begin() + length, 0);
}

}  // namespace

int64_t TChunkIDAT::RowBytes(int64_t w) const {
    const TChunkIHDR& header = Header();
    return PNGRowBytes(header.ColorType(), header.BitDepth(), w);
}

int TChunkIDAT::PixelBytes() const {
    const TChunkIHDR& header = Header();
    return std::max(1, ChannelCount(header.ColorType()) * header.BitDepth() / 8);
}

void TChunkIDAT::ApplyUnfilter(uint8_t filterType, std::span<uint8_t> row, int bpp, std::span<const uint8_t> prior) {
    const size_t n = row.size();
    const size_t b = std::min(static_cast<size_t>(bpp), n);
    switch (filterType) {
        case 0: return;
        case 1: UnfilterSub(row.data(), n, b); return;
        case 2: UnfilterUp(row.data(), prior.data(), n); return;
        case 3: UnfilterAverage(row.data(), prior.data(), n, b); return;
        case 4: UnfilterPaeth(row.data(), prior.data(), n, b); return;
        default: RaisePNGError(SPNGUnknownFilter);
    }
}

void TChunkIDAT::AfterLoad() {
    TPNGImage* image = OwnerImage();
    if (image == nullptr) return;
    const TChunkIHDR& header = Header();
    const TChunkGAMA* gamma = GammaChunk();
    // The header is checked before the bitmap or any buffer is touched. This is the first use
    // of the header in a load: the chunks before the image data (a gAMA chunk among them) have
    // had their say, so a file with more than one fault reports the one it always did.
    const TPNGHeaderFacts facts = CheckHeader(header);
    const int64_t width = facts.Width;
    const int64_t height = facts.Height;
    const TPNGColorType colorType = facts.ColorType;
    const int bitDepth = facts.BitDepth;
    const int64_t rowBytes = facts.RowBytes;
    const int bpp = facts.PixelBytes;
    const int targetBits = facts.TargetBits;

    TZDecompressionStream z(Data());
    z.Seek(0, TSeekOrigin::soBeginning);
    std::vector<uint8_t> current(static_cast<size_t>(rowBytes + 1));
    std::vector<uint8_t> prior(static_cast<size_t>(rowBytes + 1), 0);

    // Pixel format, then palette, on the empty bitmap.
    image->SetPixelFormat(FormatOfBits(targetBits));
    if (colorType == TPNGColorType::Palette) {
        const auto* plte = OwnerList().Find<TChunkPLTE>();
        if (plte == nullptr) RaisePNGError(SPNGPaletteMissing);
        TPaletteHandle palette = plte->MakePalette();
        image->SetPaletteEntries(PaletteEntries(palette.Get()));
    } else if (colorType == TPNGColorType::Gray || colorType == TPNGColorType::GrayAlpha) {
        const int n = bitDepth >= 8 ? 256 : 1 << bitDepth;
        std::vector<TPaletteEntry> ramp(static_cast<size_t>(n == 4 ? 16 : n));
        for (int k = 0; k < static_cast<int>(ramp.size()); ++k) {
            const int level = k % n;
            auto v = static_cast<uint8_t>((level * 255 + (n - 1) / 2) / (n - 1));
            if (gamma != nullptr) v = gamma->DecodeTable()[v];
            ramp[static_cast<size_t>(k)] = {v, v, v, 4};
        }
        image->SetPaletteEntries(ramp);
    }
    // Rows of whole bytes per pixel, not interlaced, are each written in full below, so the
    // bitmap need not be painted first (the bytes of packed rows past the last pixel keep what
    // the painting gave them, and Adam7 fills its rows pass by pass).
    const uint8_t interlace = header.InterlaceMethod();
    const bool writesEveryPixel = interlace == kInterlaceNone && targetBits >= 8;
    if (writesEveryPixel)
        image->SetSizeForOverwrite(static_cast<int32_t>(width), static_cast<int32_t>(height));
    else
        image->SetSize(static_cast<int32_t>(width), static_cast<int32_t>(height));

    // Refused only now, with the bitmap sized: that is the decoder's contract for this fault.
    if (interlace != kInterlaceNone && interlace != kInterlaceAdam7) RaisePNGError(SPNGUnknownInterlace);

    TPixelStorage& storage = image->MutableStorage();
    const TRowStore store(colorType, bitDepth, gamma);
    const bool reporting = static_cast<bool>(image->OnProgress);
    const auto w32 = static_cast<int32_t>(width);
    const auto h32 = static_cast<int32_t>(height);

    if (interlace == kInterlaceNone) {
        int32_t stored = 0;
        try {
            for (int32_t y = 0; y < h32; ++y) {
                ReadRow(z, current, rowBytes + 1);
                const std::span<uint8_t> row(current.data() + 1, static_cast<size_t>(rowBytes));
                ApplyUnfilter(current[0], row, bpp,
                              std::span<const uint8_t>(prior.data() + 1, static_cast<size_t>(rowBytes)));
                store.Store(row.data(), width, storage.Row(y), 0, 1);
                stored = y + 1;
                std::swap(current, prior);
                if (reporting)
                    image->Progress(image, TProgressStage::psRunning, static_cast<uint8_t>(MulDiv(y, 100, h32)), true,
                                    Rect(0, y - 1, w32, y), SDrawing);
            }
        } catch (...) {
            // A load that stops part-way leaves the rows it did not reach in the brush colour,
            // as a bitmap sized the ordinary way has them.
            if (writesEveryPixel && stored < h32)
                storage.FillValue(Rect(0, stored, w32, h32), storage.ValueOf(image->Canvas().Brush().Color));
            throw;
        }
        return;
    }

    for (int pass = 0; pass < 7; ++pass) {
        const TAdam7Pass& a = kAdam7[pass];
        const int64_t passWidth = (width - a.StartColumn + a.ColumnStep - 1) / a.ColumnStep;
        if (passWidth > 0) {
            const int64_t passBytes = RowBytes(passWidth);
            std::fill(prior.begin(), prior.begin() + passBytes + 1, 0);
            for (int64_t y = a.StartRow; y < height; y += a.RowStep) {
                ReadRow(z, current, passBytes + 1);
                const std::span<uint8_t> row(current.data() + 1, static_cast<size_t>(passBytes));
                ApplyUnfilter(current[0], row, bpp,
                              std::span<const uint8_t>(prior.data() + 1, static_cast<size_t>(passBytes)));
                store.Store(row.data(), passWidth, storage.Row(static_cast<int32_t>(y)), a.StartColumn, a.ColumnStep);
                std::swap(current, prior);
            }
        }
        if (reporting)
            image->Progress(image, TProgressStage::psRunning, static_cast<uint8_t>(MulDiv(100, pass, 6)), true,
                            Rect(0, 0, w32, h32), SDrawing);
    }
}

}  // namespace varnel

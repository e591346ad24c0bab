// Decoding of the IDAT data into the owner image, row by row: into the bitmap, or into full
// samples for a file whose pixels the bitmap cannot hold. One row loop serves both; two row
// buffers and the inflater's block buffer are all the memory besides the pixels.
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

// Where the decoder's rows go, one (pass) row at a time.
class TPNGRowStore {
public:
    virtual ~TPNGRowStore() = default;
    // Pixel k of the unfiltered row src belongs at column x0 + k × dx of row y.
    virtual void Store(const uint8_t* src, int64_t count, int64_t y, int64_t x0, int64_t dx) = 0;
    // After each row of a plain image, and after each Adam7 pass.
    virtual void RowDone(int32_t) {}
    virtual void PassDone(int) {}
};

// Writes decoded rows into the bitmap (gamma applied, samples reduced to what the bitmap's
// format holds) and reports progress.
class TBitmapRowStore : public TPNGRowStore {
public:
    TBitmapRowStore(TPNGImage& image, TPNGColorType colorType, int bitDepth, const TChunkGAMA* gamma)
        : image_(image), storage_(image.MutableStorage()), colorType_(colorType), bitDepth_(bitDepth),
          reporting_(static_cast<bool>(image.OnProgress)) {
        for (int i = 0; i < 256; ++i) table_[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
        if (gamma != nullptr) table_ = gamma->DecodeTable();
        gamma_ = gamma != nullptr;
    }

    void Store(const uint8_t* src, int64_t count, int64_t y, int64_t x0, int64_t dx) override {
        StoreInto(src, count, storage_.Row(static_cast<int32_t>(y)), x0, dx);
    }
    void RowDone(int32_t y) override {
        rowsDone_ = y + 1;
        PollStop();
        if (reporting_)
            image_.Progress(&image_, TProgressStage::psRunning, static_cast<uint8_t>(MulDiv(y, 100, image_.Height())),
                            true, Rect(0, y - 1, image_.Width(), y), SDrawing);
    }
    void PassDone(int pass) override {
        PollStop();
        if (reporting_)
            image_.Progress(&image_, TProgressStage::psRunning, static_cast<uint8_t>(MulDiv(100, pass, 6)), true,
                            Rect(0, 0, image_.Width(), image_.Height()), SDrawing);
    }
    // The rows of a plain image stored so far.
    int32_t RowsDone() const { return rowsDone_; }

private:
    void StoreInto(const uint8_t* src, int64_t count, uint8_t* dest, int64_t x0, int64_t dx) const {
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
                } else if (d == 8 && dx == 1) {
                    std::memcpy(dest + x0, src, static_cast<size_t>(count));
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

    TPNGImage& image_;
    TPixelStorage& storage_;
    TPNGColorType colorType_;
    int bitDepth_;
    bool reporting_;
    int32_t rowsDone_ = 0;
    bool gamma_ = false;
    TChunkGAMA::TTable table_{};
};

// Writes decoded rows as full samples, as the file holds them: grey below 8 bits scaled to
// 8, palette indices unpacked to 8 bits, 16-bit samples kept (in native order), and a grey or
// colour value that the transparency chunk names see-through through an added alpha channel.
class TSampleRowStore : public TPNGRowStore {
public:
    // key: the transparent grey or colour samples, or empty.
    TSampleRowStore(TImagePixels& pixels, TPNGColorType colorType, int bitDepth, std::vector<uint32_t> key)
        : pixels_(pixels), bitDepth_(bitDepth), channels_(ChannelCount(static_cast<uint8_t>(colorType))),
          indexed_(colorType == TPNGColorType::Palette), key_(std::move(key)) {
        // Grey below 8 bits spreads over 0..255 by an exact factor; palette indices stay.
        if (colorType == TPNGColorType::Gray && bitDepth < 8) scale_ = 255 / ((1 << bitDepth) - 1);
    }

    void Store(const uint8_t* src, int64_t count, int64_t y, int64_t x0, int64_t dx) override {
        const int outChannels = channels_ + (key_.empty() ? 0 : 1);
        const auto row = static_cast<int32_t>(y);
        if (key_.empty() && bitDepth_ == 8) {
            const std::span<uint8_t> out = pixels_.MutableRow(row);
            const auto n = static_cast<size_t>(channels_);
            if (dx == 1) {
                std::memcpy(out.data() + x0 * channels_, src, static_cast<size_t>(count) * n);
                return;
            }
            for (int64_t k = 0, x = x0; k < count; ++k, x += dx) std::memcpy(out.data() + x * channels_, src + k * channels_, n);
            return;
        }
        if (bitDepth_ == 16 && !indexed_) {
            const std::span<uint16_t> out = pixels_.MutableRow16(row);
            for (int64_t k = 0, x = x0; k < count; ++k, x += dx) {
                uint16_t* q = out.data() + x * outChannels;
                bool matches = !key_.empty();
                for (int c = 0; c < channels_; ++c) {
                    const uint8_t* p = src + 2 * (k * channels_ + c);
                    q[c] = static_cast<uint16_t>(p[0] << 8 | p[1]);
                    matches = matches && q[c] == key_[static_cast<size_t>(c)];
                }
                if (!key_.empty()) q[channels_] = matches ? 0 : 0xFFFF;
            }
            return;
        }
        // Below 8 bits (one channel), or 8 bits with a transparent value.
        const std::span<uint8_t> out = pixels_.MutableRow(row);
        for (int64_t k = 0, x = x0; k < count; ++k, x += dx) {
            uint8_t* q = out.data() + x * outChannels;
            bool matches = !key_.empty();
            for (int c = 0; c < channels_; ++c) {
                const uint32_t v = SampleAt(src, k * channels_ + c, bitDepth_);
                q[c] = static_cast<uint8_t>(v * static_cast<uint32_t>(scale_));
                matches = matches && v == key_[static_cast<size_t>(c)];
            }
            if (!key_.empty()) q[channels_] = matches ? 0 : 0xFF;
        }
    }

private:
    // Sample s of a row (counting every channel of every pixel); of a 16-bit index (which
    // the standard does not allow) its high byte, as the bitmap takes it.
    static uint32_t SampleAt(const uint8_t* row, int64_t s, int bitDepth) {
        if (bitDepth == 16) return row[2 * s];
        if (bitDepth == 8) return row[s];
        const int64_t bit = s * bitDepth;
        return (row[bit >> 3] >> (8 - bitDepth - (bit & 7))) & ((1u << bitDepth) - 1);
    }

    TImagePixels& pixels_;
    int bitDepth_;
    int channels_;
    bool indexed_;
    int scale_ = 1;
    std::vector<uint32_t> key_;
};

// Fills the buffer from the inflater; what the compressed data does not deliver is zero.
// Returns whether the data held the whole row.
bool ReadRow(TZDecompressionStream& z, std::vector<uint8_t>& buffer, int64_t length) {
    const int64_t got = z.Read(buffer.data(), length);
    if (got >= length) return true;
    std::fill(buffer.begin() + std::max<int64_t>(got, 0), buffer.begin() + length, 0);
    return false;
}

// The one row loop of the decoder: inflates the image data, reverses each row's filter and
// hands the row to the store, pass by pass for Adam7. Returns whether the data held every row.
bool DecodeRows(TChunkIDAT& chunk, const TPNGHeaderFacts& facts, TPNGRowStore& store) {
    TZDecompressionStream z(chunk.Data());
    z.Seek(0, TSeekOrigin::soBeginning);
    const int64_t width = facts.Width;
    const int64_t height = facts.Height;
    const int bpp = facts.PixelBytes;
    std::vector<uint8_t> current(static_cast<size_t>(facts.RowBytes + 1));
    std::vector<uint8_t> prior(static_cast<size_t>(facts.RowBytes + 1), 0);
    bool complete = true;
    const auto decodeRow = [&](int64_t rowBytes, int64_t y, int64_t count, int64_t x0, int64_t dx) {
        complete = ReadRow(z, current, rowBytes + 1) && complete;
        const std::span<uint8_t> row(current.data() + 1, static_cast<size_t>(rowBytes));
        TChunkIDAT::ApplyUnfilter(current[0], row, bpp,
                                  std::span<const uint8_t>(prior.data() + 1, static_cast<size_t>(rowBytes)));
        store.Store(row.data(), count, y, x0, dx);
        std::swap(current, prior);
    };

    if (chunk.Header().InterlaceMethod() == kInterlaceNone) {
        for (int64_t y = 0; y < height; ++y) {
            decodeRow(facts.RowBytes, y, width, 0, 1);
            store.RowDone(static_cast<int32_t>(y));
        }
        return complete;
    }
    for (int pass = 0; pass < 7; ++pass) {
        const TAdam7Pass& a = kAdam7[pass];
        const int64_t passWidth = (width - a.StartColumn + a.ColumnStep - 1) / a.ColumnStep;
        if (passWidth > 0) {
            const int64_t passBytes = chunk.RowBytes(passWidth);
            std::fill(prior.begin(), prior.begin() + passBytes + 1, 0);
            for (int64_t y = a.StartRow; y < height; y += a.RowStep)
                decodeRow(passBytes, y, passWidth, a.StartColumn, a.ColumnStep);
        }
        store.PassDone(pass);
    }
    return complete;
}

// The samples of the grey or colour value that a transparency chunk of the standard form names,
// cut to the bit depth as the standard's readers compare them; empty for any other image.
std::vector<uint32_t> TransparentKey(const TChunkList& chunks, TPNGColorType colorType, int bitDepth) {
    const auto* transparency = chunks.Find<TChunkTRNS>();
    if (transparency == nullptr || !transparency->StandardForm()) return {};
    if (colorType != TPNGColorType::Gray && colorType != TPNGColorType::RGB) return {};
    const uint32_t mask = bitDepth == 16 ? 0xFFFF : (1u << bitDepth) - 1;
    const TByteReader bytes(transparency->Bytes());
    std::vector<uint32_t> key;
    for (int c = 0; c < ChannelCount(static_cast<uint8_t>(colorType)); ++c)
        key.push_back(bytes.U16BE(2 * static_cast<uint64_t>(c)) & mask);
    return key;
}

TSampleLayout SampleLayoutOf(TPNGColorType colorType, bool keyed) {
    switch (colorType) {
        case TPNGColorType::Gray: return keyed ? TSampleLayout::GreyAlpha : TSampleLayout::Grey;
        case TPNGColorType::GrayAlpha: return TSampleLayout::GreyAlpha;
        case TPNGColorType::RGB: return keyed ? TSampleLayout::RGBA : TSampleLayout::RGB;
        case TPNGColorType::RGBA: return TSampleLayout::RGBA;
        case TPNGColorType::Palette: break;
    }
    return TSampleLayout::Indexed;
}

constexpr const char* SPictureEndsEarly = "the picture ends early; its missing part is left blank";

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
    // The header is checked before the bitmap or any buffer is touched. This is the first use
    // of the header in a load: the chunks before the image data (a gAMA chunk among them) have
    // had their say, so a file with more than one fault reports the one it always did.
    const TPNGHeaderFacts facts = CheckHeader(Header(), image->DecodeContext());
    if (image->DecodesFullSamples() && NeedsFullSamples()) {
        DecodeIntoSamples(*image, facts);
        return;
    }
    DecodeIntoBitmap(*image, facts);
}

bool TChunkIDAT::NeedsFullSamples() const {
    const TChunkIHDR& header = Header();
    if (header.BitDepth() == 16 && header.ColorType() != TPNGColorType::Palette) return true;
    if (header.ColorType() == TPNGColorType::GrayAlpha || header.ColorType() == TPNGColorType::RGBA) return true;
    const auto* transparency = OwnerList().Find<TChunkTRNS>();
    return transparency != nullptr && transparency->StandardForm();
}

void TChunkIDAT::DecodeIntoSamples(TPNGImage& image, const TPNGHeaderFacts& facts) {
    if (Header().InterlaceMethod() > kInterlaceAdam7) RaisePNGError(SPNGUnknownInterlace);
    const TChunkList& chunks = OwnerList();
    std::vector<TImageColor> palette;
    if (facts.ColorType == TPNGColorType::Palette) {
        const auto* plte = chunks.Find<TChunkPLTE>();
        if (plte == nullptr) RaisePNGError(SPNGPaletteMissing);
        const auto* transparency = chunks.Find<TChunkTRNS>();
        const std::span<const uint8_t> alphas =
            transparency != nullptr && transparency->StandardForm() ? transparency->Bytes() : std::span<const uint8_t>{};
        for (const TPaletteEntry& e : plte->Colors())
            palette.push_back({e.peRed, e.peGreen, e.peBlue, palette.size() < alphas.size() ? alphas[palette.size()] : uint8_t{255}});
    }
    std::vector<uint32_t> key = TransparentKey(chunks, facts.ColorType, facts.BitDepth);
    const TSampleLayout layout = SampleLayoutOf(facts.ColorType, !key.empty());
    TImagePixels pixels(static_cast<int32_t>(facts.Width), static_cast<int32_t>(facts.Height), layout,
                        facts.BitDepth == 16 ? 16 : 8, image.DecodeContext());
    pixels.SetPalette(std::move(palette));
    TSampleRowStore store(pixels, facts.ColorType, facts.BitDepth, std::move(key));
    if (!DecodeRows(*this, facts, store)) image.DecodeContext().Warn(SPictureEndsEarly);
    image.SetSamples(std::move(pixels));
}

void TChunkIDAT::DecodeIntoBitmap(TPNGImage& image, const TPNGHeaderFacts& facts) {
    const TChunkIHDR& header = Header();
    const TChunkGAMA* gamma = GammaChunk();
    const TPNGColorType colorType = facts.ColorType;
    const int bitDepth = facts.BitDepth;
    const int targetBits = facts.TargetBits;
    const auto w32 = static_cast<int32_t>(facts.Width);
    const auto h32 = static_cast<int32_t>(facts.Height);

    // Pixel format, then palette, on the empty bitmap.
    image.SetPixelFormat(FormatOfBits(targetBits));
    if (colorType == TPNGColorType::Palette) {
        const auto* plte = OwnerList().Find<TChunkPLTE>();
        if (plte == nullptr) RaisePNGError(SPNGPaletteMissing);
        TPaletteHandle palette = plte->MakePalette();
        image.SetPaletteEntries(PaletteEntries(palette.Get()));
    } else if (colorType == TPNGColorType::Gray || colorType == TPNGColorType::GrayAlpha) {
        const int n = bitDepth >= 8 ? 256 : 1 << bitDepth;
        std::vector<TPaletteEntry> ramp(static_cast<size_t>(n == 4 ? 16 : n));
        for (int k = 0; k < static_cast<int>(ramp.size()); ++k) {
            const int level = k % n;
            auto v = static_cast<uint8_t>((level * 255 + (n - 1) / 2) / (n - 1));
            if (gamma != nullptr) v = gamma->DecodeTable()[v];
            ramp[static_cast<size_t>(k)] = {v, v, v, 4};
        }
        image.SetPaletteEntries(ramp);
    }
    // Rows of whole bytes per pixel, not interlaced, are each written in full below, so the
    // bitmap need not be painted first (the bytes of packed rows past the last pixel keep what
    // the painting gave them, and Adam7 fills its rows pass by pass).
    const uint8_t interlace = header.InterlaceMethod();
    const bool writesEveryPixel = interlace == kInterlaceNone && targetBits >= 8;
    if (writesEveryPixel)
        image.SetSizeForOverwrite(w32, h32);
    else
        image.SetSize(w32, h32);

    // Refused only now, with the bitmap sized: that is the decoder's contract for this fault.
    if (interlace != kInterlaceNone && interlace != kInterlaceAdam7) RaisePNGError(SPNGUnknownInterlace);

    TBitmapRowStore store(image, colorType, bitDepth, gamma);
    try {
        if (!DecodeRows(*this, facts, store)) image.DecodeContext().Warn(SPictureEndsEarly);
    } catch (...) {
        // A load that stops part-way leaves the rows it did not reach in the brush colour,
        // as a bitmap sized the ordinary way has them.
        TPixelStorage& storage = image.MutableStorage();
        if (writesEveryPixel && store.RowsDone() < h32)
            storage.FillValue(Rect(0, store.RowsDone(), w32, h32), storage.ValueOf(image.Canvas().Brush().Color));
        throw;
    }
}

}  // namespace varnel

/*
 * Implements the chunk classes around the image data: header, palette, transparency, gamma and
 * text. After loading, AfterLoad derives state from the raw bytes, such as the gamma tables and
 * the remembered sample format, and the palette and transparency readers interpret their bytes
 * with the help of the header's bit depth or colour type. On saving, the header, palette and
 * transparency chunks rebuild their bytes from the owner image before the base class writes them.
 * The header has to be written first, since it settles the colour type that the transparency chunk
 * then consults.
 */
#include "png/PNGChunks.h"

#include <cfenv>
#include <cmath>
#include <vector>

#include "png/PNGImage.h"

namespace varnel {

// Each descriptor is one static object per class, and classes are compared by its address. All six
// derive directly from TChunk.
VARNEL_DEFINE_CHUNK_CLASS(TChunkIHDR, &TChunk::StaticClass())
VARNEL_DEFINE_CHUNK_CLASS(TChunkPLTE, &TChunk::StaticClass())
VARNEL_DEFINE_CHUNK_CLASS(TChunkTRNS, &TChunk::StaticClass())
VARNEL_DEFINE_CHUNK_CLASS(TChunkGAMA, &TChunk::StaticClass())
VARNEL_DEFINE_CHUNK_CLASS(TChunkTEXT, &TChunk::StaticClass())
VARNEL_DEFINE_CHUNK_CLASS(TChunkIEND, &TChunk::StaticClass())

namespace {

void ResetData(TChunk& chunk, size_t size) {
    chunk.Data().Clear();
    const std::vector<uint8_t> zeros(size, 0);
    chunk.Data().WriteBuffer(zeros);
}

}  // namespace

// --- TChunkIHDR ---

TChunkIHDR::TChunkIHDR(TChunkList& owner) : TChunk(owner) { ResetData(*this, 13); }

// Bytes beyond the end of a short header read as 0 instead of failing.
uint8_t TChunkIHDR::Field(size_t offset) const { return offset < Bytes().size() ? Bytes()[offset] : 0; }

void TChunkIHDR::SetField(size_t offset, uint8_t value) {
    // Grows the data just far enough for the offset to exist, so the store below stays inside the
    // buffer.
    if (static_cast<int64_t>(offset) >= Data().Size()) Data().SetSize(static_cast<int64_t>(offset) + 1);
    Data().Memory()[offset] = value;
}

void TChunkIHDR::StoreWidth(uint32_t value) {
    if (Data().Size() < 13) Data().SetSize(13);
    WriteBE32(Data().Memory(), value);
    TPNGImage* image = OwnerImage();
    // The image is resized only when the size differs, so storing its own width while saving
    // leaves its pixels alone. Both sides are widened to 64 bits to avoid a mixed signed and
    // unsigned comparison.
    if (image != nullptr && int64_t{image->Width()} != int64_t{value}) image->SetWidth(static_cast<int32_t>(value));
}

void TChunkIHDR::StoreHeight(uint32_t value) {
    if (Data().Size() < 13) Data().SetSize(13);
    WriteBE32(Data().Memory() + 4, value);
    TPNGImage* image = OwnerImage();
    if (image != nullptr && int64_t{image->Height()} != int64_t{value}) image->SetHeight(static_cast<int32_t>(value));
}

void TChunkIHDR::WriteToStream(TStream& stream) {
    // These three are reset even without an owner image, whereas size, colour type and bit depth
    // then keep their stored values.
    SetCompressionMethod(0);
    SetFilterMethod(0);
    SetInterlaceMethod(kInterlaceNone);
    if (TPNGImage* image = OwnerImage()) {
        StoreWidth(static_cast<uint32_t>(image->Width()));
        StoreHeight(static_cast<uint32_t>(image->Height()));
        switch (image->PixelFormat()) {
            case TBitmapPixelFormat::px1Bit: SetColorType(TPNGColorType::Palette), SetBitDepth(1); break;
            case TBitmapPixelFormat::px4Bit: SetColorType(TPNGColorType::Palette), SetBitDepth(4); break;
            case TBitmapPixelFormat::px8Bit: SetColorType(TPNGColorType::Palette), SetBitDepth(8); break;
            default:
                // Any other pixel format converts the image itself to 24 bits, so saving can
                // change the owner's bitmap. This happens before later chunks read its pixels.
                image->SetPixelFormat(TBitmapPixelFormat::px24Bit);
                SetColorType(TPNGColorType::RGB);
                SetBitDepth(8);
                break;
        }
    }
    TChunk::WriteToStream(stream);
}

// Remembers the format the file came with, so that SampleFormatAsLoaded can tell whether the
// header fields were changed afterwards, for instance by a save.
void TChunkIHDR::AfterLoad() {
    loaded_ = true;
    loadedColorType_ = ColorType();
    loadedBitDepth_ = BitDepth();
}

void TChunkIHDR::AssignFrom(const TChunk& source) {
    TChunk::AssignFrom(source);
    // A source of another class supplies only its bytes and type; the remembered format then stays
    // as it was.
    if (const auto* header = dynamic_cast<const TChunkIHDR*>(&source)) {
        loaded_ = header->loaded_;
        loadedColorType_ = header->loadedColorType_;
        loadedBitDepth_ = header->loadedBitDepth_;
    }
}

bool TChunkIHDR::SampleFormatAsLoaded() const {
    return !loaded_ || (ColorType() == loadedColorType_ && BitDepth() == loadedBitDepth_);
}

// --- TChunkPLTE ---

std::vector<TPaletteEntry> TChunkPLTE::Colors() const {
    const std::span<const uint8_t> bytes = Bytes();
    // Three bytes make one colour, so 7 bytes raise the error while 6 give two entries. Empty data
    // passes and gives no entries.
    if (bytes.size() % 3 != 0 || bytes.size() / 3 > kMaxEntries) RaisePNGError(SPNGInvalidPalette);
    std::vector<TPaletteEntry> entries(bytes.size() / 3);
    for (size_t k = 0; k < entries.size(); ++k) entries[k] = {bytes[3 * k], bytes[3 * k + 1], bytes[3 * k + 2], 0};
    return entries;
}

TPaletteHandle TChunkPLTE::MakePalette() const {
    std::vector<TPaletteEntry> entries = Colors();
    const size_t given = entries.size();
    // File colours go through the decode table for display; WriteToStream applies the encode table
    // on the way back.
    if (const TChunkGAMA* gamma = GammaChunk()) {
        for (TPaletteEntry& e : entries) {
            e.peRed = gamma->DecodeTable()[e.peRed];
            e.peGreen = gamma->DecodeTable()[e.peGreen];
            e.peBlue = gamma->DecodeTable()[e.peBlue];
        }
    }
    // The 2-bit decoder stores the value v as index 5v; repeating the first four entries over
    // sixteen makes index 5v show entry v.
    if (Header().BitDepth() == 2 && given < 16) {
        // With three colours given, value 2 is index 10 and shows entry 10 % 4 = 2, while indices
        // 3, 7, 11 and 15 stay zero.
        std::vector<TPaletteEntry> extended(16);
        for (size_t k = 0; k < 16; ++k)
            if (k % 4 < given) extended[k] = entries[k % 4];
        entries = std::move(extended);
    }
    return TPaletteHandle(CreatePalette(entries));
}

void TChunkPLTE::WriteToStream(TStream& stream) {
    // The old bytes are dropped first, so without an image or a palette the chunk ends up empty
    // and nothing is written.
    Data().Clear();
    TPNGImage* image = OwnerImage();
    if (image == nullptr) return;
    HPALETTE palette = image->Palette();
    if (palette == nullptr) return;
    std::vector<TPaletteEntry> entries = PaletteEntries(palette);
    if (entries.size() > kMaxEntries) entries.resize(kMaxEntries);
    const TChunkGAMA* gamma = GammaChunk();
    std::vector<uint8_t> bytes;
    bytes.reserve(entries.size() * 3);
    for (const TPaletteEntry& e : entries) {
        for (uint8_t c : {e.peRed, e.peGreen, e.peBlue}) bytes.push_back(gamma != nullptr ? gamma->EncodeTable()[c] : c);
    }
    Data().WriteBuffer(bytes);
    TChunk::WriteToStream(stream);
}

// --- TChunkTRNS ---

std::optional<TColor> TChunkTRNS::ReadTransparentRGB() const {
    const std::span<const uint8_t> bytes = Bytes();
    if (bytes.size() >= 6) {
        // Three 16-bit samples: the byte that survives the reduction of samples to 8 bits.
        const size_t pick = Header().BitDepth() == 16 ? 0 : 1;
        // Samples are big-endian: at 16 bits the high bytes at 0, 2 and 4 are used, otherwise the
        // low bytes at 1, 3 and 5. At depth 8, the bytes 0, 255, 0, 128, 0, 0 give red 255, green
        // 128, blue 0.
        return RGB(bytes[pick], bytes[2 + pick], bytes[4 + pick]);
    }
    // Three to five bytes are read as plain 8-bit red, green and blue; anything shorter yields no
    // colour.
    if (bytes.size() >= 3) return RGB(bytes[0], bytes[1], bytes[2]);
    return std::nullopt;
}

bool TChunkTRNS::StandardForm() const {
    const size_t size = Bytes().size();
    switch (static_cast<TPNGColorType>(Header().ColorType())) {
        case TPNGColorType::Gray: return size == 2;
        case TPNGColorType::RGB: return size == 6;
        case TPNGColorType::Palette: {
            const auto* plte = OwnerList().Find<TChunkPLTE>();
            // One alpha byte per palette entry, and there may be fewer bytes than entries but not
            // more. A palette of 4 colours accepts 1 to 4 bytes.
            return plte != nullptr && size >= 1 && size <= plte->Bytes().size() / 3;
        }
        default: return false;
    }
}

void TChunkTRNS::WriteToStream(TStream& stream) {
    Data().Clear();
    TPNGImage* image = OwnerImage();
    // Palette alpha is written as it stands. Without it, only an RGB header leads to a chunk,
    // holding the image's transparent colour as three 16-bit samples with a zero high byte.
    if (image != nullptr && Header().ColorType() == TPNGColorType::Palette && !image->PaletteAlpha().empty()) {
        Data().WriteBuffer(image->PaletteAlpha());
        TChunk::WriteToStream(stream);
        return;
    }
    if (image == nullptr || Header().ColorType() != TPNGColorType::RGB) return;
    const TColor color = image->TransparentColor();
    const uint8_t bytes[6] = {0, GetRValue(color), 0, GetGValue(color), 0, GetBValue(color)};
    Data().WriteBuffer(bytes, sizeof bytes);
    TChunk::WriteToStream(stream);
}

// --- TChunkGAMA ---

TChunkGAMA::TChunkGAMA(TChunkList& owner) : TChunk(owner) {
    ResetData(*this, 4);
    SetGammaValue(1);
}

// Changes the stored bytes only; both tables keep their old contents until AfterLoad runs again.
void TChunkGAMA::SetGammaValue(uint32_t value) {
    if (Data().Size() < 4) Data().SetSize(4);
    WriteBE32(Data().Memory(), value);
}

void TChunkGAMA::AfterLoad() {
    const uint32_t g = GammaValue();
    // A zero gamma would divide by zero in the exponent below, so it is rejected first.
    if (g == 0) throw EZeroDivide(SZeroDivide);
    const long double exponent = 1.0L / ((static_cast<long double>(g) / 100000.0L) * 2.2L);
    encodeTable_.fill(0);
    const int savedRounding = std::fegetround();
    // nearbyint follows the current rounding mode, which is set for the loop and restored
    // afterwards because other code on the thread shares it.
    std::fesetround(FE_TONEAREST);  // ties to the even value
    for (int i = 0; i < 256; ++i) {
        const long double v = std::nearbyint(255.0L * std::pow(static_cast<long double>(i) / 255.0L, exponent));
        decodeTable_[static_cast<size_t>(i)] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
        // Inverts the decode table: when several inputs decode to one value the largest wins, and
        // values never reached stay 0. For a stored gamma of 100000 the exponent is 1/2.2, so 1
        // decodes to 21 and encode entries 1 to 20 remain 0.
        encodeTable_[decodeTable_[static_cast<size_t>(i)]] = static_cast<uint8_t>(i);
    }
    std::fesetround(savedRounding);
}

void TChunkGAMA::AssignFrom(const TChunk& source) {
    TChunk::AssignFrom(source);
    if (const auto* gamma = dynamic_cast<const TChunkGAMA*>(&source)) {
        // The tables travel with the bytes, so the copy works without its own AfterLoad.
        decodeTable_ = gamma->decodeTable_;
        encodeTable_ = gamma->encodeTable_;
    }
}

// --- TChunkTEXT ---

TChunkTEXT::TChunkTEXT(TChunkList& owner) : TChunk(owner) {
    // Sets the type here, so a chunk constructed directly has it without going through NewChunk.
    SetTypeCode(ChunkType("tEXt"));
    ResetData(*this, 2);
}

}  // namespace varnel

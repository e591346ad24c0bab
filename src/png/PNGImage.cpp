#include "png/PNGImage.h"

#include <algorithm>
#include <iterator>

#include "graphics/FileFormats.h"
#include "graphics/IconImage.h"
#include "platform/ByteReader.h"
#include "png/PNGChunkIDAT.h"
#include "png/PNGChunks.h"
#include "png/PNGZLib.h"

namespace varnel {

VARNEL_DEFINE_GRAPHIC_CLASS(TPNGImage, &TBitmap::StaticClass())

namespace {

// Appends the placeholder header, an empty IDAT chunk and IEND. The header's size fields are
// only placeholders: every write rebuilds them from the bitmap.
void AddPlaceholderChunks(TChunkList& chunks) {
    auto& header = chunks.AddNew<TChunkIHDR>();
    header.SetBitDepth(2);
    header.SetColorType(TPNGColorType::Palette);
    chunks.AddNew<TChunkIDAT>();
    chunks.AddNew<TChunkIEND>();
}

// Where a new PLTE chunk goes: after the header and after the chunks that the PNG format
// requires before the palette (gAMA, cHRM, iCCP, sBIT, sRGB) and that precede the image data.
// Index 1 would put it ahead of a kept gAMA chunk, and readers then drop the gamma.
int PaletteInsertIndex(const TChunkList& chunks) {
    static const TChunkType kBeforePalette[] = {ChunkType("gAMA"), ChunkType("cHRM"), ChunkType("iCCP"),
                                                ChunkType("sBIT"), ChunkType("sRGB")};
    int index = 1;
    for (int i = 1; i < chunks.Count(); ++i) {
        const TChunkType& type = chunks.Item(i).TypeCode();
        if (type == ChunkType("IDAT")) break;
        if (std::find(std::begin(kBeforePalette), std::end(kBeforePalette), type) != std::end(kBeforePalette))
            index = i + 1;
    }
    return index;
}

bool IsIndexed(TBitmapPixelFormat format) {
    return format == TBitmapPixelFormat::px1Bit || format == TBitmapPixelFormat::px4Bit ||
           format == TBitmapPixelFormat::px8Bit;
}

}  // namespace

TPNGImage::TPNGImage() : chunks_(this) {
    SetFilterSet(kDefaultFilterSet);
    ResetChunks();
}

TPNGImage::~TPNGImage() { chunks_.Clear(); }

void TPNGImage::ResetChunks() {
    chunks_.Clear();
    auto& header = chunks_.AddNew<TChunkIHDR>();
    header.StoreWidth(0);
    header.StoreHeight(0);
    header.SetBitDepth(2);
    header.SetColorType(TPNGColorType::Palette);
    header.SetCompressionMethod(0);
    header.SetFilterMethod(0);
    header.SetInterlaceMethod(kInterlaceNone);
    SetPaletteEntries({});
    chunks_.AddNew<TChunkIDAT>();
    chunks_.AddNew<TChunkIEND>();
}

void TPNGImage::SetPaletteEntries(std::span<const TPaletteEntry> entries) {
    std::vector<TRGBQuad> table;
    table.reserve(entries.size());
    for (const TPaletteEntry& e : entries) table.push_back(TRGBQuad{e.peBlue, e.peGreen, e.peRed, 0});
    MutableStorage().ColorTable() = std::move(table);
    ColorTableChanging();
    SetPaletteModified(true);
}

void TPNGImage::Assign(TGraphic* source) {
    if (source == this) return;  // copying the list onto itself would first empty it
    if (source != nullptr && source->InheritsFrom(TPNGImage::StaticClass())) {
        auto& png = static_cast<TPNGImage&>(*source);
        TChunkClasses& registry = ChunkClasses();
        chunks_.Clear();
        for (int i = 0; i < png.chunks_.Count(); ++i) {
            const TChunk& from = png.chunks_.Item(i);
            const int index = registry.IndexOfType(from.TypeCode());
            const TChunkClass& chunkClass = index >= 0 ? *registry.Item(index).ChunkClass : TChunk::StaticClass();
            chunks_.Add(NewChunk(chunkClass, chunks_)).AssignFrom(from);
        }
        SetFilterSet(png.FilterSet());
    }
    TBitmap::Assign(source);
}

void TPNGImage::LoadFromStream(TStream& stream) {
    ResetChunks();
    chunks_.Clear();
    chunks_.LoadFromStream(stream);
    for (int i = 0; i < chunks_.Count(); ++i) chunks_.Item(i).AfterLoad();
    if (!keepImageData_) chunks_.Find<TChunkIDAT>()->Data().Clear();
    const auto* transparency = chunks_.Find<TChunkTRNS>();
    if (transparency != nullptr && chunks_.Find<TChunkIHDR>()->ColorType() == TPNGColorType::RGB) {
        if (const std::optional<TColor> color = transparency->ReadTransparentRGB()) {
            SetTransparentColor(*color);
            SetTransparent(true);
        }
    }
}

void TPNGImage::SaveToStream(TStream& stream) {
    // The PNG format has no image without pixels; refusing here writes no file that every
    // reader would reject.
    if (Empty()) RaisePNGError(SPNGEmptyImage);
    // An emptied list gets its placeholders without the reset of the bitmap, which would
    // throw the pixels away before they are written.
    if (chunks_.Count() == 0) AddPlaceholderChunks(chunks_);
    if (dynamic_cast<TChunkIHDR*>(&chunks_.Item(0)) == nullptr) {
        chunks_.AddNew<TChunkIHDR>();
        chunks_.Move(chunks_.Count() - 1, 0);
    }
    if (IsIndexed(PixelFormat()) && chunks_.Find<TChunkPLTE>() == nullptr) {
        const int index = PaletteInsertIndex(chunks_);
        chunks_.AddNew<TChunkPLTE>();
        chunks_.Move(chunks_.Count() - 1, index);
    }
    if (Transparent()) {
        if (chunks_.Find<TChunkTRNS>() == nullptr) {
            chunks_.AddNew<TChunkTRNS>();
            chunks_.Move(chunks_.Count() - 1, 1);
        }
    } else if (IsIndexed(PixelFormat()) && !paletteAlpha_.empty()) {
        // A palette's transparency must follow the palette.
        while (auto* transparency = chunks_.Find<TChunkTRNS>()) chunks_.Remove(*transparency);
        chunks_.AddNew<TChunkTRNS>();
        chunks_.Move(chunks_.Count() - 1, chunks_.IndexOf(*chunks_.Find<TChunkPLTE>()) + 1);
    } else {
        while (auto* transparency = chunks_.Find<TChunkTRNS>()) chunks_.Remove(*transparency);
    }
    if (chunks_.Find<TChunkIEND>() == nullptr) chunks_.AddNew<TChunkIEND>();
    if (chunks_.Find<TChunkIDAT>() == nullptr) {
        chunks_.AddNew<TChunkIDAT>();
        chunks_.Move(chunks_.Count() - 1, 1);
    }
    chunks_.SaveToStream(stream);
}

namespace {

int unitStarts = 0;

// Sample s of a row (counting every channel of every pixel) at the bit depth; 16-bit samples
// are big-endian.
uint32_t SampleAt(const uint8_t* row, int64_t s, int bitDepth) {
    switch (bitDepth) {
        case 16: return static_cast<uint32_t>(row[2 * s]) << 8 | row[2 * s + 1];
        case 8: return row[s];
        default: {
            const int64_t bit = s * bitDepth;
            return (row[bit >> 3] >> (8 - bitDepth - (bit & 7))) & ((1u << bitDepth) - 1);
        }
    }
}

// The alpha of every pixel of a loaded image (0 … 255, top row first), which the bitmap does
// not keep: read again from the unfiltered rows of the image data. Grey and colour images with
// an alpha channel give its high byte; otherwise the transparency chunk gives the alpha of
// palette entries, or makes the one grey or colour value it names see-through.
std::vector<uint8_t> DecodeAlpha(TPNGImage& png) {
    TChunkList& chunks = png.Chunks();
    const TChunkIHDR& header = *chunks.Find<TChunkIHDR>();
    const auto width = static_cast<int64_t>(header.Width());
    const auto height = static_cast<int64_t>(header.Height());
    const uint8_t colorType = header.ColorType();
    const int bitDepth = header.BitDepth();
    std::vector<uint8_t> alpha(static_cast<size_t>(width * height), 0xFF);

    const auto* transparency = chunks.Find<TChunkTRNS>();
    const std::span<const uint8_t> trns = transparency != nullptr ? transparency->Bytes() : std::span<const uint8_t>{};
    const bool alphaChannel = colorType == TPNGColorType::GrayAlpha || colorType == TPNGColorType::RGBA;
    const bool keyed = (colorType == TPNGColorType::Gray && trns.size() >= 2) ||
                       (colorType == TPNGColorType::RGB && trns.size() >= 6);
    const bool palette = colorType == TPNGColorType::Palette;
    if (!alphaChannel && !keyed && !(palette && !trns.empty())) return alpha;

    // A loaded image has a known colour type: decoding checked its header.
    const int channels = ChannelCount(colorType);
    const auto alphaOf = [&](const uint8_t* row, int64_t k) -> uint8_t {
        if (alphaChannel) return static_cast<uint8_t>(SampleAt(row, k * channels + channels - 1, bitDepth) >> (bitDepth - 8));
        if (palette) {
            const uint32_t index = SampleAt(row, k, bitDepth);
            return index < trns.size() ? trns[index] : 0xFF;
        }
        for (int c = 0; c < channels; ++c) {
            const uint32_t key = TByteReader(trns).U16BE(2 * static_cast<uint64_t>(c));
            if (SampleAt(row, k * channels + c, bitDepth) != key) return 0xFF;
        }
        return 0;
    };

    TChunkIDAT& data = *chunks.Find<TChunkIDAT>();
    const int64_t rowBytes = data.RowBytes(width);
    const int bpp = data.PixelBytes();
    TZDecompressionStream z(data.Data());
    z.Seek(0, TSeekOrigin::soBeginning);
    std::vector<uint8_t> current(static_cast<size_t>(rowBytes + 1)), prior(static_cast<size_t>(rowBytes + 1), 0);
    // One pass of rows, starting at (x0, y0) and stepping by (dx, dy); a plain image is the one
    // pass (0, 0, 1, 1). Data that ends early reads as zero, as in the colour decoding.
    const auto pass = [&](int64_t x0, int64_t y0, int64_t dx, int64_t dy) {
        const int64_t passWidth = (width - x0 + dx - 1) / dx;
        if (passWidth <= 0 || y0 >= height) return;
        const int64_t passBytes = data.RowBytes(passWidth);
        std::fill(prior.begin(), prior.begin() + passBytes + 1, 0);
        for (int64_t y = y0; y < height; y += dy) {
            const int64_t got = z.Read(current.data(), passBytes + 1);
            std::fill(current.begin() + std::max<int64_t>(got, 0), current.begin() + passBytes + 1, 0);
            const std::span<uint8_t> row(current.data() + 1, static_cast<size_t>(passBytes));
            TChunkIDAT::ApplyUnfilter(current[0], row, bpp,
                                      std::span<const uint8_t>(prior.data() + 1, static_cast<size_t>(passBytes)));
            for (int64_t k = 0; k < passWidth; ++k) alpha[static_cast<size_t>(y * width + x0 + k * dx)] = alphaOf(row.data(), k);
            std::swap(current, prior);
        }
    };
    if (header.InterlaceMethod() == kInterlaceNone) {
        pass(0, 0, 1, 1);
    } else {
        static constexpr int64_t kAdam7[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                                 {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
        for (const auto& p : kAdam7) pass(p[0], p[1], p[2], p[3]);
    }
    return alpha;
}

// Decodes a PNG-compressed icon image with the PNG codec into 0xAARRGGBB pixels, top row first.
bool DecodeIconPNG(std::span<const uint8_t> bytes, int32_t& width, int32_t& height, std::vector<uint32_t>& pixels) {
    TPNGImage png;
    png.SetKeepImageData(true);
    TMemoryStream stream(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    png.LoadFromStream(stream);
    const std::vector<uint8_t> alpha = DecodeAlpha(png);
    const TPixelStorage& storage = png.Storage();
    width = storage.Width();
    height = storage.Height();
    if (alpha.size() != static_cast<size_t>(width) * static_cast<size_t>(height)) return false;
    pixels.assign(alpha.size(), 0);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const size_t i = static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
            const TColor c = storage.PixelColor(x, y);
            pixels[i] = static_cast<uint32_t>(alpha[i]) << 24 | static_cast<uint32_t>(GetRValue(c)) << 16 |
                        static_cast<uint32_t>(GetGValue(c)) << 8 | GetBValue(c);
        }
    return true;
}

}  // namespace

void InitializePNGUnit() {
    if (unitStarts++ != 0) return;
    ChunkClasses();
    RegisterGraphicFormat("PNG", "Portable Graphics Network", TPNGImage::StaticClass());
    // PNG-compressed icon images keep their alpha through this unit's decoder.
    SetIconPNGDecoder(DecodeIconPNG);
}

void FinalizePNGUnit() {
    if (unitStarts == 0 || --unitStarts != 0) return;
    DestroyChunkClasses();
    UnregisterGraphicFormats(TPNGImage::StaticClass());
    if (IconPNGDecoder() == DecodeIconPNG) SetIconPNGDecoder(nullptr);
}

}  // namespace varnel

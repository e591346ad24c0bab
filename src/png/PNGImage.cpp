#include "png/PNGImage.h"

#include <algorithm>
#include <iterator>

#include "graphics/FileFormats.h"
#include "graphics/GraphicOrigin.h"
#include "graphics/IconImage.h"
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
    samples_.reset();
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

// Decodes a PNG-compressed icon image with the PNG codec into 0xAARRGGBB pixels, top row first:
// the colours as the bitmap shows them (gamma applied, the high byte of 16-bit samples) with the
// alpha of the file's full samples.
bool DecodeIconPNG(std::span<const uint8_t> bytes, int32_t& width, int32_t& height, std::vector<uint32_t>& pixels) {
    TPNGImage png;
    png.SetDecodeFullSamples(true);
    TMemoryStream stream(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    png.LoadFromStream(stream);
    const TImagePixels* samples = png.Samples();
    // The bitmap's colours have their gamma already; full samples get it here.
    TChunkGAMA::TTable gamma{};
    for (int i = 0; i < 256; ++i) gamma[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    if (const auto* chunk = png.Chunks().Find<TChunkGAMA>(); chunk != nullptr && samples != nullptr)
        gamma = chunk->DecodeTable();
    const TImagePixels image = samples != nullptr ? *samples : PixelsOfBitmap(png, TDecodeContext::Default());
    width = image.Width();
    height = image.Height();
    const TSampleLayout layout = image.Layout();
    const int channels = image.Channels();
    const bool wide = image.BitsPerSample() == 16;
    pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    for (int32_t y = 0; y < height; ++y) {
        const std::span<const uint8_t> row = image.Row(y);
        const std::span<const uint16_t> row16 = wide ? image.Row16(y) : std::span<const uint16_t>{};
        for (int32_t x = 0; x < width; ++x) {
            const auto at = [&](int c) -> uint8_t {
                const size_t s = static_cast<size_t>(x) * static_cast<size_t>(channels) + static_cast<size_t>(c);
                return wide ? static_cast<uint8_t>(row16[s] >> 8) : row[s];
            };
            TImageColor color;
            if (layout == TSampleLayout::Indexed) {
                const uint8_t index = row[static_cast<size_t>(x)];
                if (index < image.Palette().size()) color = image.Palette()[index];
            } else if (LayoutIsColor(layout)) {
                color = {at(0), at(1), at(2), LayoutHasAlpha(layout) ? at(3) : uint8_t{255}};
            } else {
                color = {at(0), at(0), at(0), LayoutHasAlpha(layout) ? at(1) : uint8_t{255}};
            }
            pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
                static_cast<uint32_t>(color.Alpha) << 24 | static_cast<uint32_t>(gamma[color.Red]) << 16 |
                static_cast<uint32_t>(gamma[color.Green]) << 8 | gamma[color.Blue];
        }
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

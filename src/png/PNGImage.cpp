#include "png/PNGImage.h"

#include <algorithm>
#include <iterator>

#include "graphics/FileFormats.h"
#include "png/PNGChunks.h"

namespace varnel {

VARNEL_DEFINE_GRAPHIC_CLASS(TPNGImage, &TBitmap::StaticClass())

namespace {

// Appends the placeholder header, an empty IDAT chunk and IEND. The header's size fields are
// only placeholders: every write rebuilds them from the bitmap.
void AddPlaceholderChunks(TChunkList& chunks) {
    auto& header = chunks.AddNew<TChunkIHDR>();
    header.SetBitDepth(2);
    header.SetColorType(3);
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
    header.SetColorType(3);
    header.SetCompressionMethod(0);
    header.SetFilterMethod(0);
    header.SetInterlaceMethod(0);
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
    const auto* transparency = chunks_.Find<TChunkTRNS>();
    if (transparency != nullptr && chunks_.Find<TChunkIHDR>()->ColorType() == 2) {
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
}

void InitializePNGUnit() {
    if (unitStarts++ != 0) return;
    ChunkClasses();
    RegisterGraphicFormat("PNG", "Portable Graphics Network", TPNGImage::StaticClass());
}

void FinalizePNGUnit() {
    if (unitStarts == 0 || --unitStarts != 0) return;
    DestroyChunkClasses();
    UnregisterGraphicFormats(TPNGImage::StaticClass());
}

}  // namespace varnel

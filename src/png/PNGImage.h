// TPNGImage, the PNG graphic: a bitmap that also owns the chunk list of a PNG file. Loading
// fills the list and decodes the image data into the bitmap itself; saving writes the list
// back with header, palette, transparency and image data rebuilt from the bitmap.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "graphics/Bitmap.h"
#include "image/ImagePixels.h"
#include "png/PNGChunk.h"
#include "png/PNGChunkIDAT.h"
#include "png/PNGZLib.h"

namespace varnel {

class TPNGImage : public TBitmap {
    VARNEL_GRAPHIC_CLASS(TPNGImage)

public:
    TPNGImage();
    ~TPNGImage() override;

    // A TPNGImage source also gives its chunk list and filter set; then the bitmap's Assign.
    void Assign(TGraphic* source) override;
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) override;

    TChunkList& Chunks() { return chunks_; }
    // Bit t stands for filter type t; None is always a member.
    uint8_t FilterSet() const { return filterSet_; }
    void SetFilterSet(uint8_t value) { filterSet_ = static_cast<uint8_t>((value & 0x1F) | pfNone); }
    // zlib's compression level for the image data, 0 (stored) to 9 (smallest); 6, zlib's own
    // default, unless set. Values outside are taken as the nearest end. This image's own:
    // another PNG image assigned to it does not change it.
    int CompressionLevel() const { return compressionLevel_; }
    void SetCompressionLevel(int value) { compressionLevel_ = value < 0 ? 0 : value > 9 ? 9 : value; }
    // Empties the list and appends the placeholder IHDR (making the bitmap 0 × 0 and without
    // palette), an empty IDAT and IEND.
    void ResetChunks();
    // Makes the colour table exactly these entries (none: no palette), so that the bitmap's
    // palette is the one the file gave, without entries left over from an earlier table.
    void SetPaletteEntries(std::span<const TPaletteEntry> entries);
    // The alpha of the first palette entries of a palette image, written as its tRNS chunk
    // (right after PLTE); empty, the default, writes none. This image's own: neither a load
    // nor an Assign sets it.
    const std::vector<uint8_t>& PaletteAlpha() const { return paletteAlpha_; }
    void SetPaletteAlpha(std::vector<uint8_t> alpha) { paletteAlpha_ = std::move(alpha); }
    // Whether a load keeps the compressed image data once it is decoded. A save rebuilds it
    // from the bitmap, so by default it is released: for a photograph that hardly compresses
    // it is nearly as large as the bitmap itself.
    void SetKeepImageData(bool value) { keepImageData_ = value; }
    // Whether a load decodes a file whose pixels a bitmap cannot hold (an alpha channel, a
    // transparency chunk, 16-bit samples) into full samples instead of the bitmap, which then
    // stays empty. Off by default: the bitmap takes every file, reduced by its rules.
    void SetDecodeFullSamples(bool value) { decodeFullSamples_ = value; }
    bool DecodesFullSamples() const { return decodeFullSamples_; }
    // The full samples of the last load when it decoded them, else null.
    TImagePixels* Samples() { return samples_ ? &*samples_ : nullptr; }
    // Called by the decoder.
    void SetSamples(TImagePixels pixels) { samples_ = std::move(pixels); }

private:
    bool keepImageData_ = false;
    bool decodeFullSamples_ = false;
    std::optional<TImagePixels> samples_;
    std::vector<uint8_t> paletteAlpha_;
    TChunkList chunks_;
    uint8_t filterSet_ = kDefaultFilterSet;
    int compressionLevel_ = kDefaultPNGCompressionLevel;
};

// Start-up and shutdown of the PNG unit: the chunk registry and the "PNG" row of the format
// registry. Repeated calls nest; only the outermost pair acts.
void InitializePNGUnit();
void FinalizePNGUnit();

}  // namespace varnel

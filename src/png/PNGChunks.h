// The header, palette, transparency, gamma, text and end chunks of a PNG image: typed access
// to their data, the palette and transparent colour they give the bitmap, the gamma tables,
// and the rebuilding of header, palette and transparency from the bitmap on writing.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/ByteReader.h"
#include "platform/ImageLimits.h"
#include "platform/Palette.h"
#include "platform/Types.h"
#include "png/PNGChunk.h"
#include "png/PNGHeader.h"

namespace varnel {

VARNEL_DECLARE_EXCEPTION(EZeroDivide, Exception);
inline constexpr const char* SZeroDivide = "Floating point division by zero";

// IHDR: 13 bytes of width, height (big-endian) and five one-byte fields.
class TChunkIHDR : public TChunk {
    VARNEL_CHUNK_CLASS(TChunkIHDR)

public:
    explicit TChunkIHDR(TChunkList& owner);

    uint32_t Width() const { return TByteReader(Bytes()).U32BE(0); }
    uint32_t Height() const { return TByteReader(Bytes()).U32BE(4); }
    // Store the value; resize the owner image when its size differs.
    void StoreWidth(uint32_t value);
    void StoreHeight(uint32_t value);
    uint8_t BitDepth() const { return Field(8); }
    uint8_t ColorType() const { return Field(9); }
    uint8_t CompressionMethod() const { return Field(10); }
    uint8_t FilterMethod() const { return Field(11); }
    uint8_t InterlaceMethod() const { return Field(12); }
    void SetBitDepth(uint8_t v) { SetField(8, v); }
    void SetColorType(uint8_t v) { SetField(9, v); }
    void SetColorType(TPNGColorType v) { SetField(9, static_cast<uint8_t>(v)); }
    void SetCompressionMethod(uint8_t v) { SetField(10, v); }
    void SetFilterMethod(uint8_t v) { SetField(11, v); }
    void SetInterlaceMethod(uint8_t v) { SetField(12, v); }

    // Rebuilds the header from the owner image (converting a bitmap that is not 1-, 4- or
    // 8-bit indexed to 24 bits), then writes it.
    void WriteToStream(TStream& stream) override;
    // Remembers the colour type and bit depth the file was read with.
    void AfterLoad() override;
    void AssignFrom(const TChunk& source) override;
    // False when the header now describes samples of another colour type or bit depth than
    // the file it was read from: chunks that describe samples in the file's terms (bKGD, sBIT)
    // no longer fit.
    bool SampleFormatAsLoaded() const;

private:
    uint8_t Field(size_t offset) const;
    void SetField(size_t offset, uint8_t value);

    bool loaded_ = false;
    uint8_t loadedColorType_ = 0;
    uint8_t loadedBitDepth_ = 0;
};

// PLTE: red, green, blue per entry.
class TChunkPLTE : public TChunk {
    VARNEL_CHUNK_CLASS(TChunkPLTE)

public:
    using TChunk::TChunk;

    static constexpr int kMaxEntries = static_cast<int>(kMaxColorTableEntries);

    // The colours of the data as the file gives them. Raises the palette message for a size
    // that is not a multiple of 3 or holds more than 256 entries.
    std::vector<TPaletteEntry> Colors() const;
    // The palette of the data (gamma-mapped where the list holds a gAMA chunk; 2-bit images
    // get 16 entries repeating the first four). Raises like Colors.
    TPaletteHandle MakePalette() const;
    // Rebuilds the data from the bitmap's palette; writes nothing when it has none.
    void WriteToStream(TStream& stream) override;
};

// tRNS: the transparent colour of a truecolour image. Written in the standard form of three
// 16-bit samples; read in that form and in the older 3-byte form (one byte per sample). For a
// palette image it is written only from the image's PaletteAlpha.
class TChunkTRNS : public TChunk {
    VARNEL_CHUNK_CLASS(TChunkTRNS)

public:
    using TChunk::TChunk;

    // The transparent colour; none when the data is shorter than three bytes.
    std::optional<TColor> ReadTransparentRGB() const;
    // Whether the data has the standard's form for the header's colour type: two bytes for
    // grey, six for colour, one to as many as the palette has entries for a palette image.
    // Full samples take transparency only from such a chunk, as the standard's readers do.
    bool StandardForm() const;
    // Rebuilds the data from the image's transparent colour (colour type 2) or palette alpha
    // (colour type 3); writes nothing otherwise.
    void WriteToStream(TStream& stream) override;
};

// gAMA: the image gamma times 100000, and the tables that map samples read from the file to
// bitmap values and back.
class TChunkGAMA : public TChunk {
    VARNEL_CHUNK_CLASS(TChunkGAMA)

public:
    using TTable = std::array<uint8_t, 256>;

    explicit TChunkGAMA(TChunkList& owner);

    uint32_t GammaValue() const { return TByteReader(Bytes()).U32BE(0); }
    void SetGammaValue(uint32_t value);
    // Builds both tables from the gamma value; a value of 0 raises EZeroDivide.
    void AfterLoad() override;
    void AssignFrom(const TChunk& source) override;

    const TTable& DecodeTable() const { return decodeTable_; }
    const TTable& EncodeTable() const { return encodeTable_; }

private:
    TTable decodeTable_{};
    TTable encodeTable_{};
};

// tEXt: kept as read; never written (its type ends in a lower-case letter).
class TChunkTEXT : public TChunk {
    VARNEL_CHUNK_CLASS(TChunkTEXT)

public:
    explicit TChunkTEXT(TChunkList& owner);
};

// IEND: no data; reading stops after it.
class TChunkIEND : public TChunk {
    VARNEL_CHUNK_CLASS(TChunkIEND)

public:
    using TChunk::TChunk;
};

}  // namespace varnel

// The chunk layer of the PNG codec: chunk class descriptors, the base chunk TChunk, the
// ordered chunk list of an image with its chunk reader and writer, the process-wide registry
// that maps four-letter chunk types to chunk classes, the chunk CRC and the codec's exception.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/ByteReader.h"
#include "platform/Exceptions.h"
#include "platform/Stream.h"

namespace varnel {

class TChunk;
class TChunkList;
class TChunkIHDR;
class TChunkGAMA;
class TPNGImage;

// Four type bytes in file order.
using TChunkType = std::array<uint8_t, 4>;

constexpr TChunkType ChunkType(const char (&text)[5]) {
    return {static_cast<uint8_t>(text[0]), static_cast<uint8_t>(text[1]), static_cast<uint8_t>(text[2]),
            static_cast<uint8_t>(text[3])};
}

// Class descriptor of a chunk class: its name, its base and a factory, so that the registry
// can create a chunk from the class registered for a type.
struct TChunkClass {
    const char* Name;
    const TChunkClass* Parent;
    std::function<std::unique_ptr<TChunk>(TChunkList& owner)> Create;

    bool InheritsFrom(const TChunkClass& base) const {
        for (const TChunkClass* c = this; c != nullptr; c = c->Parent)
            if (c == &base) return true;
        return false;
    }
};

#define VARNEL_CHUNK_CLASS(Name)                \
public:                                         \
    static const TChunkClass& StaticClass();    \
    const TChunkClass& ClassType() const override { return Name::StaticClass(); }

#define VARNEL_DEFINE_CHUNK_CLASS(Name, ParentExpr)                                               \
    const TChunkClass& Name::StaticClass() {                                                      \
        static const TChunkClass descriptor{                                                      \
            #Name, ParentExpr, [](TChunkList& owner) { return std::unique_ptr<TChunk>(new Name(owner)); }}; \
        return descriptor;                                                                        \
    }

VARNEL_DECLARE_EXCEPTION(EPNGImageException, Exception);

// The codec's message texts.
inline constexpr const char* SPNGInvalidHeader = "Invalid Portable Graphics Network image, it has an invalid file header.";
inline constexpr const char* SPNGChunkIndexOutOfRange = "The chunk index especified is out of the range.";
inline constexpr const char* SPNGChunkClassIndexOutOfRange = "The chunk class index especified is  out of range.";
inline constexpr const char* SPNGCorruptedData = "Can't read the PNG image, it has corrupted data. ";
inline constexpr const char* SPNGIHDRNotFirst =
    "This PNG image is invalid, the IHDR chunk is either not present or it isn't the first chunk.";
inline constexpr const char* SPNGNoImageData = "The current image being loaded has no data and could not be loaded.";
inline constexpr const char* SPNGUnknownCriticalChunk =
    "The currently being loaded image contains critical(s) chunk(s) not reconized by the decoder.";
inline constexpr const char* SPNGChunkNotInList =
    "The especified chunk is not inside the chunk list containing the method being used. The funcion could not be "
    "completed.";
inline constexpr const char* SPNGInvalidPalette = "The current image being loaded has an invalid palette!";
inline constexpr const char* SPNGUnknownColorType = "Could not read the image because it has an unknown color type.";
inline constexpr const char* SPNGUnknownInterlace = "The image has an unknown interlace method.";
inline constexpr const char* SPNGUnknownFilter =
    "The image could not be loaded because it uses an unknown set of filter types.";
inline constexpr const char* SPNGPaletteMissing = "The current image requeries a palette but it is not avaliable.";
inline constexpr const char* SPNGInvalidBitDepth = "The image uses a bit depth that is not valid for its color type.";
inline constexpr const char* SPNGEmptyImage = "The image is empty and could not be saved.";

// Raises EPNGImageException with the codec's message form around the text.
[[noreturn]] void RaisePNGError(const std::string& message);

// The largest chunk length the PNG format allows (a format constant, not a limit of ours).
inline constexpr uint32_t kMaxPNGChunkLength = 0x7FFFFFFFu;

inline constexpr std::array<uint8_t, 8> kPNGSignature = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// The PNG CRC-32 of the type bytes followed by the data (zlib's crc32, the same polynomial).
uint32_t ChunkCRC(const TChunkType& type, std::span<const uint8_t> bytes);
// Writes one chunk frame (length, type, bytes, CRC) whatever the type.
void WriteChunkFrame(TStream& stream, const TChunkType& type, std::span<const uint8_t> bytes);
// Whether the standard marks chunks of the type safe to copy into a file whose image data was
// written anew: the fourth letter is lower case.
constexpr bool SafeToCopy(const TChunkType& type) { return (type[3] & 0x20) != 0; }
// Whether a chunk of the type stays true when the image data is written anew: safe to copy, or
// one of the standard's chunks whose meaning the codec keeps (the colour space, background,
// significant bits, histogram, time and the critical chunks). Private chunks that point into
// the image data (an index of its parts, say) are not.
bool KeptWhenRewritten(const TChunkType& type);
// Reverses the four bytes of a 32-bit value (PNG numbers are big-endian).
constexpr uint32_t ByteSwap(uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}
// Big-endian 32-bit value at offset of bytes; 0 when the four bytes are not all there.
uint32_t ReadBE32(std::span<const uint8_t> bytes, size_t offset);
void WriteBE32(uint8_t* out, uint32_t value);

// One chunk: its type and its data bytes. Classes for known types add typed access and
// rebuild their data on writing.
class TChunk {
public:
    explicit TChunk(TChunkList& owner);
    virtual ~TChunk() = default;
    TChunk(const TChunk&) = delete;
    TChunk& operator=(const TChunk&) = delete;

    static const TChunkClass& StaticClass();
    virtual const TChunkClass& ClassType() const { return StaticClass(); }
    const char* ClassName() const { return ClassType().Name; }

    // Called once for every chunk after a whole file is read.
    virtual void AfterLoad() {}
    // Becomes a copy of the source's data bytes and type.
    virtual void AssignFrom(const TChunk& source);
    // Writes length, type, data and CRC; nothing when the fourth type letter is not upper case,
    // and nothing for a chunk of no registered class that the PNG standard marks unsafe to copy
    // and the codec does not know (see KeptWhenRewritten): a save always writes new image data.
    virtual void WriteToStream(TStream& stream);

    TChunkList& OwnerList() const { return *ownerList_; }
    TPNGImage* OwnerImage() const;
    // The chunk at index 0 of the list, which must be the IHDR chunk.
    TChunkIHDR& Header() const;
    // The first gAMA chunk of the list, or null.
    TChunkGAMA* GammaChunk() const;
    int Index() const;

    TMemoryStream& Data() { return data_; }
    const TMemoryStream& Data() const { return data_; }
    std::span<const uint8_t> Bytes() const { return data_.Bytes(); }
    const TChunkType& TypeCode() const { return typeCode_; }
    void SetTypeCode(const TChunkType& type) { typeCode_ = type; }

private:
    TChunkList* ownerList_;  // borrowed: the list owns the chunk
    TMemoryStream data_;
    TChunkType typeCode_{};
};

// Creates a chunk of the class through its factory and gives it the type under which the
// class is registered (the first registry entry naming it), if any.
std::unique_ptr<TChunk> NewChunk(const TChunkClass& chunkClass, TChunkList& owner);

// The ordered chunks of one PNG image; owns them.
class TChunkList {
public:
    explicit TChunkList(TPNGImage* ownerImage) : ownerImage_(ownerImage) {}
    ~TChunkList() { Clear(); }
    TChunkList(const TChunkList&) = delete;
    TChunkList& operator=(const TChunkList&) = delete;

    TPNGImage* OwnerImage() const { return ownerImage_; }
    int Count() const { return static_cast<int>(items_.size()); }
    // Raises the chunk index message outside 0..Count-1.
    TChunk& Item(int index) const;
    TChunk& Add(std::unique_ptr<TChunk> chunk);
    TChunk& AddNew(const TChunkClass& chunkClass);
    template <typename T>
    T& AddNew() {
        return static_cast<T&>(AddNew(T::StaticClass()));
    }
    // Destroys the chunk; raises when it belongs to another list.
    void Remove(TChunk& chunk);
    // Index of the first chunk of exactly this class, or -1.
    int IndexOfClass(const TChunkClass& chunkClass) const;
    int IndexOf(const TChunk& chunk) const;
    // The first chunk of exactly class T, or null.
    template <typename T>
    T* Find() const {
        const int i = IndexOfClass(T::StaticClass());
        return i < 0 ? nullptr : static_cast<T*>(items_[static_cast<size_t>(i)].get());
    }
    void Move(int curIndex, int newIndex);
    // Destroys every chunk, last first.
    void Clear();

    // Reads one chunk at the stream's position and returns the chunk that now holds its data
    // (all IDAT chunks of a file join into the first one).
    TChunk& ReadChunk(TStream& stream);
    // Signature, chunks up to IEND or the end of the stream, the IHDR-first and IDAT checks.
    void LoadFromStream(TStream& stream);
    // Signature, then every chunk in list order.
    void SaveToStream(TStream& stream);

private:
    // The 4-byte checksum after a chunk's data; a missing or wrong one is corrupted data.
    static void ReadAndCheckCRC(TStream& stream, const TChunkType& type, std::span<const uint8_t> data);

    TPNGImage* ownerImage_;  // borrowed: the image owns the list
    std::vector<std::unique_ptr<TChunk>> items_;
};

struct TChunkClassEntry {
    TChunkType TypeCode;
    const TChunkClass* ChunkClass;
};

// Maps chunk types to chunk classes; one for the process (ChunkClasses()).
class TChunkClasses {
public:
    int Register(const TChunkType& type, const TChunkClass& chunkClass);
    int Count() const { return static_cast<int>(entries_.size()); }
    // Raises the chunk class index message outside 0..Count-1.
    TChunkClassEntry Item(int index) const;
    int IndexOfType(const TChunkType& type) const;
    int IndexOfClass(const TChunkClass& chunkClass) const;

private:
    std::vector<TChunkClassEntry> entries_;
};

// The process registry, created with the seven chunk classes of the codec on first use.
TChunkClasses& ChunkClasses();
// Destroys the process registry (a later use creates it again).
void DestroyChunkClasses();

}  // namespace varnel

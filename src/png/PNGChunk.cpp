#include "png/PNGChunk.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

#include <zlib.h>

#include "platform/Format.h"
#include "png/PNGChunkIDAT.h"
#include "png/PNGChunks.h"

namespace varnel {

namespace {

bool IsUpperAscii(uint8_t c) { return c >= 'A' && c <= 'Z'; }

std::unique_ptr<TChunkClasses>& RegistryHolder() {
    static std::unique_ptr<TChunkClasses> registry;
    return registry;
}

}  // namespace

void RaisePNGError(const std::string& message) {
    throw EPNGImageException(Format("Portable Graphics Network format handler error%s%s", "\r\n\r\n", message.c_str()));
}

uint32_t ChunkCRC(const TChunkType& type, std::span<const uint8_t> bytes) {
    uLong crc = crc32(0, type.data(), static_cast<uInt>(type.size()));
    // zlib counts in 32-bit lengths; a chunk's data is at most 2^31 - 1 bytes, but the slices
    // keep the call sound for any span.
    constexpr size_t kSlice = size_t{1} << 30;
    for (size_t offset = 0; offset < bytes.size(); offset += kSlice) {
        const size_t n = std::min(kSlice, bytes.size() - offset);
        crc = crc32(crc, bytes.data() + offset, static_cast<uInt>(n));
    }
    return static_cast<uint32_t>(crc);
}

uint32_t ReadBE32(std::span<const uint8_t> bytes, size_t offset) { return TByteReader(bytes).U32BE(offset); }

void WriteBE32(uint8_t* out, uint32_t value) {
    out[0] = static_cast<uint8_t>(value >> 24);
    out[1] = static_cast<uint8_t>(value >> 16);
    out[2] = static_cast<uint8_t>(value >> 8);
    out[3] = static_cast<uint8_t>(value);
}

// --- TChunk ---

const TChunkClass& TChunk::StaticClass() {
    static const TChunkClass descriptor{"TChunk", nullptr,
                                        [](TChunkList& owner) { return std::make_unique<TChunk>(owner); }};
    return descriptor;
}

TChunk::TChunk(TChunkList& owner) : ownerList_(&owner) {}

void TChunk::AssignFrom(const TChunk& source) {
    if (&source == this) return;
    data_.Clear();
    data_.WriteBuffer(source.Bytes());
    typeCode_ = source.typeCode_;
}

bool KeptWhenRewritten(const TChunkType& type) {
    static const TChunkType kKnown[] = {
        ChunkType("IHDR"), ChunkType("PLTE"), ChunkType("IDAT"), ChunkType("IEND"), ChunkType("tRNS"),
        ChunkType("cHRM"), ChunkType("gAMA"), ChunkType("iCCP"), ChunkType("sBIT"), ChunkType("sRGB"),
        ChunkType("cICP"), ChunkType("mDCV"), ChunkType("cLLI"), ChunkType("bKGD"), ChunkType("hIST"),
        ChunkType("tIME")};
    return SafeToCopy(type) || std::find(std::begin(kKnown), std::end(kKnown), type) != std::end(kKnown);
}

void WriteChunkFrame(TStream& stream, const TChunkType& type, std::span<const uint8_t> bytes) {
    uint8_t head[8];
    WriteBE32(head, static_cast<uint32_t>(bytes.size()));
    std::memcpy(head + 4, type.data(), 4);
    stream.WriteBuffer(head, 8);
    stream.WriteBuffer(bytes);
    uint8_t crc[4];
    WriteBE32(crc, ChunkCRC(type, bytes));
    stream.WriteBuffer(crc, 4);
}

void TChunk::WriteToStream(TStream& stream) {
    // A lower-case (or non-letter) fourth byte marks a chunk that is kept but not written.
    if (!IsUpperAscii(typeCode_[3])) return;
    if (&ClassType() == &TChunk::StaticClass() && !KeptWhenRewritten(typeCode_)) return;
    // Background colour and significant bits are given in the file's sample format; once the
    // header describes another one (16-bit or grey images are written as 8-bit or palette
    // images), they would be invalid, so they are left out.
    if (typeCode_ == ChunkType("bKGD") || typeCode_ == ChunkType("sBIT")) {
        const auto* header = ownerList_->Count() > 0 ? dynamic_cast<const TChunkIHDR*>(&ownerList_->Item(0)) : nullptr;
        if (header != nullptr && !header->SampleFormatAsLoaded()) return;
    }
    WriteChunkFrame(stream, typeCode_, Bytes());
}

TPNGImage* TChunk::OwnerImage() const { return ownerList_->OwnerImage(); }

TChunkIHDR& TChunk::Header() const {
    auto* header = dynamic_cast<TChunkIHDR*>(&ownerList_->Item(0));
    if (header == nullptr) RaisePNGError(SPNGIHDRNotFirst);
    return *header;
}

TChunkGAMA* TChunk::GammaChunk() const {
    for (int i = 0; i < ownerList_->Count(); ++i)
        if (auto* gamma = dynamic_cast<TChunkGAMA*>(&ownerList_->Item(i))) return gamma;
    return nullptr;
}

int TChunk::Index() const { return ownerList_->IndexOf(*this); }

std::unique_ptr<TChunk> NewChunk(const TChunkClass& chunkClass, TChunkList& owner) {
    std::unique_ptr<TChunk> chunk = chunkClass.Create(owner);
    TChunkClasses& registry = ChunkClasses();
    const int index = registry.IndexOfClass(chunkClass);
    if (index >= 0) chunk->SetTypeCode(registry.Item(index).TypeCode);
    return chunk;
}

// --- TChunkList ---

TChunk& TChunkList::Item(int index) const {
    if (index < 0 || index >= Count()) RaisePNGError(SPNGChunkIndexOutOfRange);
    return *items_[static_cast<size_t>(index)];
}

TChunk& TChunkList::Add(std::unique_ptr<TChunk> chunk) {
    items_.push_back(std::move(chunk));
    return *items_.back();
}

TChunk& TChunkList::AddNew(const TChunkClass& chunkClass) { return Add(NewChunk(chunkClass, *this)); }

void TChunkList::Remove(TChunk& chunk) {
    if (&chunk.OwnerList() != this) RaisePNGError(SPNGChunkNotInList);
    const int index = IndexOf(chunk);
    if (index < 0) RaisePNGError(SPNGChunkNotInList);
    items_.erase(items_.begin() + index);
}

int TChunkList::IndexOfClass(const TChunkClass& chunkClass) const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (&items_[i]->ClassType() == &chunkClass) return static_cast<int>(i);
    return -1;
}

int TChunkList::IndexOf(const TChunk& chunk) const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].get() == &chunk) return static_cast<int>(i);
    return -1;
}

void TChunkList::Move(int curIndex, int newIndex) {
    if (curIndex < 0 || curIndex >= Count()) RaisePNGError(SPNGChunkIndexOutOfRange);
    // The platform layer has no list error of its own; the chunk index message serves both.
    if (newIndex < 0 || newIndex >= Count()) RaisePNGError(SPNGChunkIndexOutOfRange);
    std::unique_ptr<TChunk> chunk = std::move(items_[static_cast<size_t>(curIndex)]);
    items_.erase(items_.begin() + curIndex);
    items_.insert(items_.begin() + newIndex, std::move(chunk));
}

void TChunkList::Clear() {
    while (!items_.empty()) items_.pop_back();
}

TChunk& TChunkList::ReadChunk(TStream& stream) {
    // A stream that ends inside the length, type or CRC field is damaged data.
    uint8_t head[8];
    if (stream.Read(head, 8) != 8) RaisePNGError(SPNGCorruptedData);
    const uint32_t length = TByteReader(head).U32BE(0);
    const TChunkType type{head[4], head[5], head[6], head[7]};

    TChunkClasses& registry = ChunkClasses();
    const int classIndex = registry.IndexOfType(type);
    if ((type[0] & 0x20) == 0 && classIndex < 0) RaisePNGError(SPNGUnknownCriticalChunk);

    // The length is checked against the bytes the stream still holds (data and CRC) before
    // anything is allocated for it, so a hostile length cannot ask for an absurd buffer.
    if (length > kMaxPNGChunkLength || int64_t{length} + 4 > stream.Remaining()) RaisePNGError(SPNGCorruptedData);

    const TChunkClass& chunkClass = classIndex >= 0 ? *registry.Item(classIndex).ChunkClass : TChunk::StaticClass();
    const bool imageData = &chunkClass == &TChunkIDAT::StaticClass();
    if (imageData) {
        if (auto* first = Find<TChunkIDAT>()) {
            // Later image data is read straight onto the end of the first chunk's: the bytes
            // are copied once. A bad checksum fails the whole load, so the joined data may
            // hold them before it is checked.
            TMemoryStream& joined = first->Data();
            const int64_t start = joined.Size();
            joined.SetSize(start + length);
            stream.ReadBuffer(joined.Memory() + start, length);
            ReadAndCheckCRC(stream, type, std::span<const uint8_t>(joined.Memory() + start, length));
            joined.Seek(0, TSeekOrigin::soEnd);
            return *first;
        }
    }

    std::unique_ptr<TChunk> chunk = NewChunk(chunkClass, *this);
    chunk->SetTypeCode(type);
    TMemoryStream& data = chunk->Data();
    // The image data of all later chunks joins the first's: room for at most the rest of the
    // stream keeps it from being copied into larger blocks as it grows. Only an economy: where
    // the address space is limited and the rest of the stream is large, the data grows as it
    // comes.
    if (imageData) {
        try {
            data.Reserve(stream.Remaining());
        } catch (const std::bad_alloc&) {
        }
    }
    if (length > 0) {
        // Bytes a constructor put in advance stay where the chunk holds fewer.
        if (data.Size() < length) data.SetSize(length);
        data.SetPosition(0);
        stream.ReadBuffer(data.Memory(), length);
    }

    ReadAndCheckCRC(stream, type, chunk->Bytes().first(length));
    return Add(std::move(chunk));
}

void TChunkList::ReadAndCheckCRC(TStream& stream, const TChunkType& type, std::span<const uint8_t> data) {
    uint8_t crcBytes[4];
    if (stream.Read(crcBytes, 4) != 4) RaisePNGError(SPNGCorruptedData);
    if (TByteReader(crcBytes).U32BE(0) != ChunkCRC(type, data)) RaisePNGError(SPNGCorruptedData);
}

void TChunkList::LoadFromStream(TStream& stream) {
    std::array<uint8_t, 8> signature{};
    if (stream.Read(signature.data(), 8) != 8 || signature != kPNGSignature) RaisePNGError(SPNGInvalidHeader);
    // Up to IEND or the end of the stream; a stream of the signature alone gives no chunk.
    while (stream.Position() < stream.Size()) {
        if (dynamic_cast<TChunkIEND*>(&ReadChunk(stream)) != nullptr) break;
    }
    if (Count() == 0 || dynamic_cast<TChunkIHDR*>(items_[0].get()) == nullptr) RaisePNGError(SPNGIHDRNotFirst);
    if (Find<TChunkIDAT>() == nullptr) RaisePNGError(SPNGNoImageData);
}

void TChunkList::SaveToStream(TStream& stream) {
    stream.WriteBuffer(kPNGSignature);
    for (auto& chunk : items_) chunk->WriteToStream(stream);
}

// --- TChunkClasses ---

int TChunkClasses::Register(const TChunkType& type, const TChunkClass& chunkClass) {
    entries_.push_back({type, &chunkClass});
    return Count() - 1;
}

TChunkClassEntry TChunkClasses::Item(int index) const {
    if (index < 0 || index >= Count()) RaisePNGError(SPNGChunkClassIndexOutOfRange);
    return entries_[static_cast<size_t>(index)];
}

int TChunkClasses::IndexOfType(const TChunkType& type) const {
    for (size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].TypeCode == type) return static_cast<int>(i);
    return -1;
}

int TChunkClasses::IndexOfClass(const TChunkClass& chunkClass) const {
    for (size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].ChunkClass == &chunkClass) return static_cast<int>(i);
    return -1;
}

TChunkClasses& ChunkClasses() {
    auto& registry = RegistryHolder();
    if (!registry) {
        registry = std::make_unique<TChunkClasses>();
        registry->Register(ChunkType("IEND"), TChunkIEND::StaticClass());
        registry->Register(ChunkType("IHDR"), TChunkIHDR::StaticClass());
        registry->Register(ChunkType("gAMA"), TChunkGAMA::StaticClass());
        registry->Register(ChunkType("IDAT"), TChunkIDAT::StaticClass());
        registry->Register(ChunkType("PLTE"), TChunkPLTE::StaticClass());
        registry->Register(ChunkType("tEXt"), TChunkTEXT::StaticClass());
        registry->Register(ChunkType("tRNS"), TChunkTRNS::StaticClass());
    }
    return *registry;
}

void DestroyChunkClasses() { RegistryHolder().reset(); }

}  // namespace varnel

// A write-only stream that frames what is written as chunks of one type directly in the
// destination, so that image data never has to be held whole in memory: each chunk's length is
// patched in when it closes. The bytes are those of writing the whole data as chunks of at most
// the largest length, the last one shorter, and one empty chunk for no data at all.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "png/PNGChunk.h"

namespace varnel {

class TChunkFramingWriter : public TStream {
public:
    // The destination must be seekable (see CanFrameInPlace).
    TChunkFramingWriter(TStream& dest, const TChunkType& type, uint32_t maxLength = kMaxPNGChunkLength);

    // Whether the stream reports its position, which patching the lengths needs.
    static bool CanFrameInPlace(TStream& dest);

    // Write-only: reads nothing.
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    // Only an offset of 0 from the current position, giving the number of data bytes taken so
    // far; anything else fails (-1).
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    // Closes the open chunk, or writes the one empty chunk when no data came.
    void Finish();

private:
    void OpenChunk();
    void CloseChunk();

    TStream& dest_;
    TChunkType type_;
    uint32_t maxLength_;
    bool open_ = false;
    bool anyChunk_ = false;
    int64_t headerPosition_ = 0;
    uint32_t length_ = 0;
    uint32_t crc_ = 0;
    int64_t taken_ = 0;
};

// Writes data as chunks of the type of at most the largest length each, the last one shorter,
// and one empty chunk for no data at all.
void WriteChunkFrames(TStream& stream, const TChunkType& type, std::span<const uint8_t> bytes);
// Writes the compressed data that compress produces as chunks of the type: framed straight into
// a seekable stream, so that it is never held whole in memory; otherwise collected in data
// first. data is emptied either way.
void WriteCompressedChunks(TStream& stream, const TChunkType& type, TMemoryStream& data,
                           const std::function<void(TStream& out)>& compress);

}  // namespace varnel

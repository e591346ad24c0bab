/*
 * Turns data of unknown total length into chunks of one type. Write opens a chunk with a zero
 * length field, passes the bytes through while updating the CRC, and closes the chunk once it is
 * full; closing seeks back to fill in the length, then appends the CRC at the end. Finish must
 * follow the last Write, or a partly filled chunk keeps its zero length and has no CRC. A
 * destination that cannot report its position gets the data collected first and framed with
 * lengths known up front.
 */
#include "png/PNGChunkWriter.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace varnel {

namespace {

void PutBE32(uint8_t* out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

}  // namespace

// A largest length of 0 is raised to 1, because Write would otherwise take 0 bytes per pass and
// never end.
TChunkFramingWriter::TChunkFramingWriter(TStream& dest, const TChunkType& type, uint32_t maxLength)
    : dest_(dest), type_(type), maxLength_(std::max<uint32_t>(maxLength, 1)) {}

bool TChunkFramingWriter::CanFrameInPlace(TStream& dest) { return dest.Seek(0, TSeekOrigin::soCurrent) >= 0; }

int64_t TChunkFramingWriter::Read(void*, int64_t) { return 0; }

int64_t TChunkFramingWriter::Seek(int64_t offset, TSeekOrigin origin) {
    return offset == 0 && origin == TSeekOrigin::soCurrent ? taken_ : -1;
}

int64_t TChunkFramingWriter::Write(const void* buffer, int64_t count) {
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    int64_t left = count;
    while (left > 0) {
        if (!open_) OpenChunk();
        // With a largest length of 4, a write of 6 bytes takes 4 and closes that chunk, then puts
        // 2 in a second one that stays open for later writes.
        const auto take = static_cast<uint32_t>(std::min<int64_t>(left, maxLength_ - length_));
        dest_.WriteBuffer(bytes, take);
        crc_ = static_cast<uint32_t>(crc32(crc_, bytes, take));
        length_ += take;
        bytes += take;
        left -= take;
        // A full chunk closes at once; the next opens only if more data comes, so that data of
        // an exact multiple of the largest length ends without an empty chunk.
        if (length_ == maxLength_) CloseChunk();
    }
    taken_ += count;
    return count;
}

void TChunkFramingWriter::Finish() {
    if (open_ || !anyChunk_) {
        if (!open_) OpenChunk();
        CloseChunk();
    }
}

void TChunkFramingWriter::OpenChunk() {
    headerPosition_ = dest_.Position();
    uint8_t head[8] = {};
    std::memcpy(head + 4, type_.data(), 4);
    dest_.WriteBuffer(head, 8);
    // The CRC starts with the type and leaves out the length, so filling in the length later does
    // not invalidate it.
    crc_ = static_cast<uint32_t>(crc32(0, type_.data(), 4));
    length_ = 0;
    open_ = true;
    anyChunk_ = true;
}

void TChunkFramingWriter::CloseChunk() {
    const int64_t end = dest_.Position();
    uint8_t field[4];
    PutBE32(field, length_);
    dest_.SetPosition(headerPosition_);
    dest_.WriteBuffer(field, 4);
    // Back to the end of the data, where the CRC belongs and the next chunk begins.
    dest_.SetPosition(end);
    PutBE32(field, crc_);
    dest_.WriteBuffer(field, 4);
    open_ = false;
}

void WriteChunkFrames(TStream& stream, const TChunkType& type, std::span<const uint8_t> bytes) {
    size_t offset = 0;
    // The body runs once even for empty data, which gives the single empty chunk.
    do {
        const size_t n = std::min<size_t>(kMaxPNGChunkLength, bytes.size() - offset);
        WriteChunkFrame(stream, type, bytes.subspan(offset, n));
        offset += n;
    } while (offset < bytes.size());
}

void WriteCompressedChunks(TStream& stream, const TChunkType& type, TMemoryStream& data,
                           const std::function<void(TStream& out)>& compress) {
    data.Clear();
    if (TChunkFramingWriter::CanFrameInPlace(stream)) {
        TChunkFramingWriter framing(stream, type);
        compress(framing);
        framing.Finish();
        return;
    }
    compress(data);
    WriteChunkFrames(stream, type, data.Bytes());
}

}  // namespace varnel

// Streams that compress into, or decompress from, another stream through zlib (zlib format:
// header, deflate data, Adler-32 trailer), moving data to and from that stream in 64 KiB blocks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/Stream.h"

namespace varnel {

VARNEL_DECLARE_EXCEPTION(EZLibError, Exception);
VARNEL_DECLARE_EXCEPTION(EZCompressionError, EZLibError);
VARNEL_DECLARE_EXCEPTION(EZDecompressionError, EZLibError);

inline constexpr const char* SInvalidZStreamOperation = "Invalid ZStream operation!";

enum class TCompressionLevel { clNone, clFastest, clDefault, clMax };
// The level zlib itself takes as its default; clDefault compresses at this level.
inline constexpr int kDefaultPNGCompressionLevel = 6;

// zlib's standard text for a negative result code.
const char* ZLibErrorText(int code);

// Shared part of both adapters: the borrowed target stream, where the adapter last left it,
// the 64 KiB block buffer and the block notification.
class TCustomZStream : public TStream {
public:
    static constexpr int64_t kBufferSize = 65536;

    explicit TCustomZStream(TStream& target);
    ~TCustomZStream() override;
    TCustomZStream(const TCustomZStream&) = delete;
    TCustomZStream& operator=(const TCustomZStream&) = delete;

    // Called after every block that goes to or comes from the target.
    std::function<void(TCustomZStream&)> OnBlockDone;

protected:
    struct ZState;  // the zlib stream, kept out of this header
    void BlockDone();

    TStream& target_;  // borrowed
    int64_t targetPosition_;
    std::vector<uint8_t> buffer_;
    std::unique_ptr<ZState> z_;
};

// Write-only: compresses what is written into the destination. The zlib stream is complete
// after Finish (or destruction, which finishes a stream not yet finished).
class TZCompressionStream : public TCustomZStream {
public:
    TZCompressionStream(TCompressionLevel level, TStream& dest);
    // A zlib level 0..9 (clamped).
    TZCompressionStream(int zlibLevel, TStream& dest);
    ~TZCompressionStream() override;

    int64_t Read(void* buffer, int64_t count) override;  // EZCompressionError
    int64_t Write(const void* buffer, int64_t count) override;
    // Only an offset of 0 from the current position: the number of bytes taken in so far.
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    // Writes the end of the zlib stream into the destination; later calls do nothing.
    void Finish();

private:
    void FlushBuffer(int64_t count);
    bool finished_ = false;
};

// Read-only: decompresses from the source. A short read means the compressed stream (or the
// source) ended; bytes after the end of the compressed stream are not used.
class TZDecompressionStream : public TCustomZStream {
public:
    explicit TZDecompressionStream(TStream& source);
    ~TZDecompressionStream() override;

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;  // EZDecompressionError
    // Offset 0 from the beginning restarts; forward moves read and discard.
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    // Whether the compressed stream has reached its end (a short read without it means that the
    // source ran out first).
    bool Ended() const { return ended_; }

private:
    void Restart();
    void SkipForward(int64_t count);
    bool ended_ = false;
};

}  // namespace varnel

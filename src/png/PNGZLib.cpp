/*
 * Runs zlib's deflate and inflate as streams over a borrowed target stream, with one 64 KiB buffer
 * in between. When compressing, deflate fills the buffer and full buffers go to the target; Finish
 * drains the rest and needs the target to be still alive. When decompressing, the buffer is filled
 * from the source and inflate writes straight into the caller's memory. Both directions note where
 * they left the target and return there before they next read or write it, so other code may move
 * it between calls. Negative codes from deflate and inflate become exceptions, except inflate's
 * Z_BUF_ERROR, which is judged by progress.
 */
#include "png/PNGZLib.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <limits>

namespace varnel {

namespace {

// zlib counts in 32-bit fields; larger requests are served in slices of this size.
constexpr int64_t kMaxSlice = int64_t{1} << 30;

template <typename E>
[[noreturn]] void RaiseZ(int code) {
    throw E(ZLibErrorText(code));
}

// Passes codes from 0 upwards through, so a caller can still tell Z_OK from Z_STREAM_END; E
// selects the exception class of the direction at work.
template <typename E>
int Check(int code) {
    if (code < 0) RaiseZ<E>(code);
    return code;
}

}  // namespace

const char* ZLibErrorText(int code) {
    static constexpr std::array<const char*, 6> kTexts = {"file error",          "stream error", "data error",
                                                          "insufficient memory", "buffer error", "incompatible version"};
    // The codes run downwards from -1, so -code - 1 is the index: Z_DATA_ERROR, -3, gives entry 2.
    // The bounds test keeps other codes out of the table.
    if (code <= -1 && code >= -6) return kTexts[static_cast<size_t>(-code - 1)];
    return "data error";
}

struct TCustomZStream::ZState {
    // The braces zero the structure. zlib reads the allocator fields during initialisation and
    // takes null there as a request for its own allocator.
    z_stream Stream{};
};

TCustomZStream::TCustomZStream(TStream& target)
    : target_(target), targetPosition_(target.Position()), buffer_(kBufferSize), z_(std::make_unique<ZState>()) {}

// Defined here because destroying the unique_ptr needs the complete ZState, which the header only
// declares.
TCustomZStream::~TCustomZStream() = default;

void TCustomZStream::BlockDone() {
    if (OnBlockDone) OnBlockDone(*this);
}

// --- TZCompressionStream ---

namespace {
// Indexed by TCompressionLevel, so the order must match that enum.
constexpr std::array<int, 4> kLevels = {Z_NO_COMPRESSION, Z_BEST_SPEED, Z_DEFAULT_COMPRESSION, Z_BEST_COMPRESSION};
}  // namespace

TZCompressionStream::TZCompressionStream(TCompressionLevel level, TStream& dest)
    : TZCompressionStream(kLevels[static_cast<size_t>(level)], dest) {}

TZCompressionStream::TZCompressionStream(int zlibLevel, TStream& dest) : TCustomZStream(dest) {
    // zlib's own default level stays as it is; anything else is held to 0..9.
    if (zlibLevel != Z_DEFAULT_COMPRESSION) zlibLevel = std::clamp(zlibLevel, Z_NO_COMPRESSION, Z_BEST_COMPRESSION);
    z_stream& s = z_->Stream;
    s.next_out = buffer_.data();
    s.avail_out = static_cast<uInt>(kBufferSize);
    Check<EZCompressionError>(deflateInit(&s, zlibLevel));
}

// Finishes first, since that still needs the deflate state which deflateEnd then frees. After an
// earlier call of Finish this one returns at once.
TZCompressionStream::~TZCompressionStream() {
    try {
        Finish();
    } catch (...) {
        // A destructor cannot report; callers that need the error call Finish themselves.
    }
    deflateEnd(&z_->Stream);
}

int64_t TZCompressionStream::Read(void*, int64_t) { throw EZCompressionError(SInvalidZStreamOperation); }

// Hands the first count bytes to the target and makes the whole buffer free again. With count 0
// nothing is written, but the output pointers are still reset.
void TZCompressionStream::FlushBuffer(int64_t count) {
    if (count > 0) target_.WriteBuffer(buffer_.data(), count);
    z_stream& s = z_->Stream;
    s.next_out = buffer_.data();
    s.avail_out = static_cast<uInt>(kBufferSize);
    targetPosition_ = target_.Position();
}

// Takes in the whole input or throws, so the result is count. The compressed bytes may stay in the
// buffer or inside zlib until a later Write or Finish.
int64_t TZCompressionStream::Write(const void* buffer, int64_t count) {
    if (count <= 0) return 0;
    if (finished_) throw EZCompressionError(SInvalidZStreamOperation);
    if (target_.Position() != targetPosition_) target_.SetPosition(targetPosition_);
    z_stream& s = z_->Stream;
    const auto* in = static_cast<const uint8_t*>(buffer);
    int64_t left = count;
    while (left > 0) {
        // avail_in is a 32-bit field, so 3 GiB of input goes through as three slices of 1 GiB.
        const int64_t slice = std::min(left, kMaxSlice);
        s.next_in = const_cast<Bytef*>(in);
        s.avail_in = static_cast<uInt>(slice);
        while (s.avail_in > 0) {
            Check<EZCompressionError>(deflate(&s, Z_NO_FLUSH));
            // Emptying the buffer as soon as it is full gives the next deflate call room for
            // output; without room it could not go on taking input.
            if (s.avail_out == 0) {
                FlushBuffer(kBufferSize);
                BlockDone();
            }
        }
        in += slice;
        left -= slice;
    }
    return count;
}

int64_t TZCompressionStream::Seek(int64_t offset, TSeekOrigin origin) {
    if (offset == 0 && origin == TSeekOrigin::soCurrent) return static_cast<int64_t>(z_->Stream.total_in);
    throw EZCompressionError(SInvalidZStreamOperation);
}

void TZCompressionStream::Finish() {
    if (finished_) return;
    // Set before the work, so that after a failure the destructor does not try again and Write
    // refuses more data.
    finished_ = true;
    if (target_.Position() != targetPosition_) target_.SetPosition(targetPosition_);
    z_stream& s = z_->Stream;
    s.next_in = nullptr;
    s.avail_in = 0;
    // With Z_FINISH deflate returns Z_OK while it still has output that did not fit. Each round
    // empties the buffer until Z_STREAM_END reports that the trailer is out as well.
    while (Check<EZCompressionError>(deflate(&s, Z_FINISH)) != Z_STREAM_END) {
        FlushBuffer(kBufferSize - s.avail_out);
    }
    // The last block is usually part full: with 65000 bytes still free, 536 are written.
    FlushBuffer(kBufferSize - s.avail_out);
}

// --- TZDecompressionStream ---

TZDecompressionStream::TZDecompressionStream(TStream& source) : TCustomZStream(source) {
    z_stream& s = z_->Stream;
    s.next_in = buffer_.data();
    // No input yet, which makes the first Read fetch a block; the constructor itself takes nothing
    // from the source.
    s.avail_in = 0;
    Check<EZDecompressionError>(inflateInit(&s));
}

TZDecompressionStream::~TZDecompressionStream() { inflateEnd(&z_->Stream); }

int64_t TZDecompressionStream::Write(const void*, int64_t) {
    throw EZDecompressionError(SInvalidZStreamOperation);
}

// Decodes until count bytes are delivered, the compressed stream ends or the source runs dry. The
// source is read in whole blocks, so its position can lie beyond the compressed data already used.
int64_t TZDecompressionStream::Read(void* buffer, int64_t count) {
    if (count <= 0 || ended_) return 0;
    if (target_.Position() != targetPosition_) target_.SetPosition(targetPosition_);
    z_stream& s = z_->Stream;
    auto* out = static_cast<uint8_t*>(buffer);
    int64_t delivered = 0;
    while (delivered < count) {
        // Input left over from an earlier call is used up before the source is read again.
        if (s.avail_in == 0) {
            const int64_t got = target_.Read(buffer_.data(), kBufferSize);
            if (got <= 0) break;
            s.next_in = buffer_.data();
            s.avail_in = static_cast<uInt>(got);
            targetPosition_ = target_.Position();
            BlockDone();
        }
        const int64_t slice = std::min(count - delivered, kMaxSlice);
        s.next_out = out + delivered;
        s.avail_out = static_cast<uInt>(slice);
        const uInt inBefore = s.avail_in;
        const int result = inflate(&s, Z_NO_FLUSH);
        const bool progressed = s.avail_in != inBefore || s.avail_out != slice;
        delivered += slice - s.avail_out;
        if (result == Z_STREAM_END) {
            ended_ = true;
            break;
        }
        // A stream that asks for a preset dictionary cannot be decoded here; without this
        // check inflate would make no progress and the loop would never end.
        if (result == Z_NEED_DICT) RaiseZ<EZDecompressionError>(Z_DATA_ERROR);
        // Z_BUF_ERROR only says that no progress was possible with the bytes at hand; with input
        // and output room both present that cannot last, so a standstill is damaged data.
        if (result < 0 && result != Z_BUF_ERROR) RaiseZ<EZDecompressionError>(result);
        if (!progressed) RaiseZ<EZDecompressionError>(Z_DATA_ERROR);
    }
    return delivered;
}

// inflateReset keeps zlib's memory and sets total_out back to 0, from which Seek takes its
// position. Buffered input is dropped because it belongs to a later place. The compressed data has
// to start at position 0 of the source.
void TZDecompressionStream::Restart() {
    Check<EZDecompressionError>(inflateReset(&z_->Stream));
    z_->Stream.next_in = buffer_.data();
    z_->Stream.avail_in = 0;
    ended_ = false;
    target_.SetPosition(0);
    targetPosition_ = 0;
}

// Moves on by decoding into a scratch buffer: 10000 bytes take reads of 4096, 4096 and 1808. If
// the data ends early it stops without an error, and Seek's result shows how far it came.
void TZDecompressionStream::SkipForward(int64_t count) {
    std::array<uint8_t, 4096> discard{};
    while (count > 0) {
        const int64_t n = std::min<int64_t>(count, static_cast<int64_t>(discard.size()));
        if (Read(discard.data(), n) < n) break;
        count -= n;
    }
}

// Positions count decompressed bytes. With 100 delivered, a seek to 150 from the beginning
// discards 50, while one to 40 throws, because going back is possible only to 0.
int64_t TZDecompressionStream::Seek(int64_t offset, TSeekOrigin origin) {
    const auto delivered = [this] { return static_cast<int64_t>(z_->Stream.total_out); };
    if (origin == TSeekOrigin::soBeginning && offset == 0) {
        Restart();
    } else if (origin == TSeekOrigin::soCurrent && offset >= 0) {
        SkipForward(offset);
    } else if (origin == TSeekOrigin::soBeginning && offset > delivered()) {
        SkipForward(offset - delivered());
    } else {
        throw EZDecompressionError(SInvalidZStreamOperation);
    }
    return delivered();
}

}  // namespace varnel

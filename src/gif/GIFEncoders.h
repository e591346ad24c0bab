// Compression of a frame's pixel indices into GIF image data: the sub-block writer, the
// hash-table LZW encoder (the default) and the run-length encoder, which writes data any GIF
// decoder reads as LZW but builds no string dictionary.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "gif/LZWDictionary.h"
#include "platform/Stream.h"

namespace varnel {

// LZW codes are at most 12 bits wide, so 4095 is the largest code a table can give out.
inline constexpr int kMaxLZWCodeWidth = 12;
inline constexpr int kMaxLZWCode = (1 << kMaxLZWCodeWidth) - 1;

// A write-only stream that cuts what is written into sub-blocks of 255 bytes, each preceded
// by its length. Reading and seeking raise "Invalid stream operation".
class TGIFWriter : public TStream {
public:
    explicit TGIFWriter(TStream& target) : target_(target) {}
    // Writes a pending partial sub-block (errors are dropped here; call FlushSubBlock first
    // to see them).
    ~TGIFWriter() override;

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;

    void PutByte(uint8_t value) {
        buffer_[fill_++] = value;
        pending_ = true;
        if (fill_ == buffer_.size()) FlushSubBlock();
    }
    void FlushSubBlock();

private:
    TStream& target_;
    std::array<uint8_t, 256> buffer_{};  // byte 0 is the length
    size_t fill_ = 1;
    bool pending_ = false;
};

// The dictionary that defines which codes the LZW encoder emits: open addressing over 8009
// cells, each holding the key (prefix code << 8 | pixel) in its top 20 bits and the code in its
// low 12 bits. The encoder itself uses TLZWDictionary, which answers the same and is faster.
class THashTable {
public:
    static constexpr int kCells = 8009;

    void Reset() { cells_.fill(0xFFFFFFFFu); }
    void Store(uint32_t key, int code);
    int Find(uint32_t key) const {
        int index = HashOf(key);
        const uint32_t wanted = key << 12;
        for (int probes = 0; probes < kCells; ++probes) {
            const uint32_t cell = cells_[static_cast<size_t>(index)];
            if ((cell & 0xFFFFF000u) == wanted) return static_cast<int>(cell & 0xFFFu);
            if ((cell & 0xFFFFF000u) == 0xFFFFF000u) return -1;
            index = NextProbe(index);
        }
        return -1;
    }

    static int HashOf(uint32_t key) { return static_cast<int>((key ^ (key >> 4)) % kCells); }
    // 0 goes to 8008, any other index to 2 * index % 8009.
    static int NextProbe(int index) {
        if (index == 0) return kCells - 1;
        const int doubled = 2 * index;
        return doubled >= kCells ? doubled - kCells : doubled;
    }

private:
    std::array<uint32_t, kCells> cells_{};
};

class TGIFEncoder {
public:
    virtual ~TGIFEncoder() = default;

    // Writes the code size byte, the sub-blocks and the terminator for the pixels (width ×
    // height bytes) walked in plain or interlaced row order. bits (0..8) is the colour table's
    // index size; colorLimit the number of valid pixel values: a pixel at or above it raises
    // "Color not in color table", after which the terminator is not written.
    void Encode(TStream& stream, int bits, int colorLimit, std::span<const uint8_t> pixels, bool interlaced,
                int width, int height);

protected:
    virtual void EmitCode(int code);
    virtual void EmitClear();
    virtual void CompressPixels() = 0;

    // Writes a code at the current width; the end code also writes the bits still held.
    void PutCode(int code) {
        const uint32_t value = static_cast<uint32_t>(code);
        bucket_ = bucketBits_ > 0 ? (value << bucketBits_) | (bucket_ & ((1u << bucketBits_) - 1)) : value;
        bucketBits_ += codeWidth_;
        while (bucketBits_ >= 8) {
            writer_->PutByte(static_cast<uint8_t>(bucket_));
            bucket_ >>= 8;
            bucketBits_ -= 8;
        }
        if (code == endValue_) FlushBits();
    }
    void FlushBits();
    [[noreturn]] static void ColorNotInTable();

    // The pixel at the position, which then moves on.
    int TakePixel();
    // Counts the pixel just taken; false when every pixel has been taken.
    bool AdvancePixel();
    // The pixels in walk order as contiguous spans: the whole frame, or one row at a time when
    // interlaced (the same order as TakePixel and AdvancePixel). False after the last span.
    bool NextSpan(const uint8_t*& begin, const uint8_t*& end);

    int colorLimit_ = 0;
    int minCodeSize_ = 2;
    int initialWidth_ = 3;
    int codeWidth_ = 3;
    int maxCodeNow_ = 7;
    int clearValue_ = 4;
    int endValue_ = 5;
    int firstTableCode_ = 6;
    bool justCleared_ = false;

private:
    // Moves to the next row of the interlaced walk; false after the last row.
    bool NextRow();

    TGIFWriter* writer_ = nullptr;
    uint32_t bucket_ = 0;
    int bucketBits_ = 0;

    const uint8_t* pixels_ = nullptr;
    const uint8_t* position_ = nullptr;
    int64_t width_ = 0;
    int64_t height_ = 0;
    bool interlaced_ = false;
    int64_t countdown_ = 0;
    int64_t row_ = 0;
    int passNo_ = 0;
    bool spanStarted_ = false;
    bool spansDone_ = false;
};

class TLZWEncoder : public TGIFEncoder {
protected:
    void EmitCode(int code) override { EmitLZW(code); }
    void EmitClear() override;
    void CompressPixels() override;

private:
    // The code, then the width grows after the code written while the next free code no longer
    // fits (never beyond 12 bits); right after a clear it returns to the initial width.
    void EmitLZW(int code) {
        PutCode(code);
        if (nextFree_ > maxCodeNow_ || justCleared_) {
            if (justCleared_) {
                codeWidth_ = initialWidth_;
                maxCodeNow_ = (1 << codeWidth_) - 1;
                justCleared_ = false;
            } else {
                ++codeWidth_;
                maxCodeNow_ = codeWidth_ == kMaxLZWCodeWidth ? kMaxLZWCode + 1 : (1 << codeWidth_) - 1;
            }
        }
    }

    int nextFree_ = 0;
    TLZWDictionary dictionary_;
};

class TRLEEncoder : public TGIFEncoder {
public:
    // The number of codes needed to send count pixels as runs of growing length 1, 2, 3, ...
    // when at most reps run codes fit.
    static int64_t TriangleCost(int64_t count, int64_t reps);
    static int64_t IntSqrt(int64_t x);

protected:
    void EmitClear() override;
    void CompressPixels() override;

private:
    void EmitPlain(int code);
    void LiftClearLimit() { clearAt_ = codeBudget_; }
    void RestoreClearLimit();
    // Run lengths are counted in 64 bits: a frame may hold more than 2^31 pixels.
    void FlushAfterClear(int64_t count);
    void FlushByRepeat(int64_t count);
    void FlushByTable(int64_t count);
    void FlushRun(int64_t count);

    int runPixel_ = -1;
    int64_t tableRunMax_ = 0;
    int tableRunPixel_ = 0;
    int codesSinceClear_ = 0;
    int bumpAt_ = 0;
    int bumpAtStart_ = 0;
    int clearAt_ = 0;
    int clearAtStart_ = 0;
    int codeBudget_ = 0;
};

}  // namespace varnel

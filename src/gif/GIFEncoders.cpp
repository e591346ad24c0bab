/*
 * Turns a frame's pixel indices into the LZW codes and length-prefixed sub-blocks of GIF image
 * data. Encode derives the code values from the colour bits, rewinds the pixel walk and calls
 * CompressPixels of the concrete encoder, which pulls pixels in file order and pushes codes
 * through a bit bucket into the sub-block writer. Both encoders must widen their codes exactly
 * when a decoder does. The writer exists only while Encode runs, so codes can be emitted only from
 * within it.
 */
#include "gif/GIFEncoders.h"

#include "gif/GIFException.h"
#include "gif/GIFStreamIO.h"
#include "image/DecodeContext.h"

namespace varnel {

// TGIFWriter

TGIFWriter::~TGIFWriter() {
    try {
        if (pending_) FlushSubBlock();
    } catch (...) {
    }
}

int64_t TGIFWriter::Read(void*, int64_t) { throw Exception(sInvalidStreamOperation); }

int64_t TGIFWriter::Seek(int64_t, TSeekOrigin) { throw Exception(sInvalidStreamOperation); }

int64_t TGIFWriter::Write(const void* buffer, int64_t count) {
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    for (int64_t i = 0; i < count; ++i) PutByte(bytes[i]);
    return count;
}

void TGIFWriter::FlushSubBlock() {
    // Never an empty sub-block: a zero length would end the image data.
    if (fill_ > 1) {
        buffer_[0] = static_cast<uint8_t>(fill_ - 1);
        target_.WriteBuffer(buffer_.data(), static_cast<int64_t>(fill_));
    }
    fill_ = 1;
    pending_ = false;
}

// THashTable

// Probing visits only the cells of one orbit of doubling modulo 8009 (4004 cells), which a
// dictionary of up to 4089 codes can fill; the probe count is therefore bounded. A code that
// finds no free cell is simply not stored: the encoder never uses it, and the decoder's table
// stays in step because codes are numbered whether or not they are stored.
void THashTable::Store(uint32_t key, int code) {
    int index = HashOf(key);
    for (int probes = 0; probes < kCells; ++probes) {
        if ((cells_[static_cast<size_t>(index)] & 0xFFFFF000u) == 0xFFFFF000u) {
            cells_[static_cast<size_t>(index)] = (key << 12) | (static_cast<uint32_t>(code) & 0xFFFu);
            return;
        }
        index = NextProbe(index);
    }
}

// TGIFEncoder

void TGIFEncoder::Encode(TStream& stream, int bits, int colorLimit, std::span<const uint8_t> pixels, bool interlaced,
                         int width, int height) {
    colorLimit_ = colorLimit;
    // One-bit tables still use size 2, the smallest GIF allows. Size 2 gives clear code 4, end
    // code 5, first table code 6 and 3-bit codes; size 8 gives 256, 257, 258 and 9 bits.
    minCodeSize_ = bits < 2 ? 2 : (bits > 8 ? 8 : bits);
    initialWidth_ = minCodeSize_ + 1;
    WriteByte(stream, static_cast<uint8_t>(minCodeSize_));

    codeWidth_ = initialWidth_;
    maxCodeNow_ = (1 << codeWidth_) - 1;
    clearValue_ = 1 << minCodeSize_;
    endValue_ = clearValue_ + 1;
    firstTableCode_ = clearValue_ + 2;
    bucket_ = 0;
    bucketBits_ = 0;
    justCleared_ = false;

    width_ = width > 0 ? width : 0;
    height_ = height > 0 ? height : 0;
    const bool hasPixels = width_ > 0 && height_ > 0 && static_cast<int64_t>(pixels.size()) >= width_ * height_;
    interlaced_ = interlaced;
    countdown_ = interlaced ? width_ : width_ * height_;
    row_ = 0;
    passNo_ = 0;
    pixels_ = pixels.data();
    position_ = pixels_;
    spanStarted_ = false;
    spansDone_ = false;

    TGIFWriter writer(stream);
    writer_ = &writer;
    try {
        if (hasPixels) CompressPixels();
        EmitCode(endValue_);
    } catch (...) {
        // What was produced stays in the stream, the partial sub-block included.
        try {
            writer.FlushSubBlock();
        } catch (...) {
        }
        writer_ = nullptr;
        throw;
    }
    // Must come before the terminator: left to the destructor, the last partial sub-block would
    // land behind the zero byte.
    writer.FlushSubBlock();
    writer_ = nullptr;
    WriteByte(stream, 0);
}

void TGIFEncoder::EmitCode(int code) { PutCode(code); }

void TGIFEncoder::FlushBits() {
    while (bucketBits_ > 0) {
        writer_->PutByte(static_cast<uint8_t>(bucket_));
        bucket_ >>= 8;
        bucketBits_ -= 8;
    }
    bucketBits_ = 0;
}

void TGIFEncoder::ColorNotInTable() { throw GIFException(sColorNotInTable); }

void TGIFEncoder::EmitClear() {
    // Set before the code goes out, because TLZWEncoder's EmitCode reads the flag right after
    // writing the clear code to return to the initial width.
    justCleared_ = true;
    EmitCode(clearValue_);
}

int TGIFEncoder::TakePixel() {
    const int pixel = *position_++;
    if (pixel >= colorLimit_) ColorNotInTable();
    return pixel;
}

bool TGIFEncoder::NextRow() {
    PollStop();
    static constexpr int kPassStart[4] = {0, 4, 2, 1};
    static constexpr int kPassStep[4] = {8, 8, 4, 2};
    // In a frame of 3 rows the walk is 0, 2, 1: row 8 is past the end, pass 1 would start at 4,
    // pass 2 starts at 2 and pass 3 at 1.
    row_ += kPassStep[passNo_];
    // Passes that have no rows in a low frame are skipped.
    while (row_ >= height_ && passNo_ < 3) {
        ++passNo_;
        row_ = kPassStart[passNo_];
    }
    return row_ < height_;
}

bool TGIFEncoder::AdvancePixel() {
    if (--countdown_ > 0) return true;
    if (!interlaced_) return false;
    countdown_ = width_;
    if (!NextRow()) return false;
    position_ = pixels_ + row_ * width_;
    return true;
}

bool TGIFEncoder::NextSpan(const uint8_t*& begin, const uint8_t*& end) {
    if (spansDone_) return false;
    if (!interlaced_) {
        begin = pixels_;
        end = pixels_ + width_ * height_;
        spansDone_ = true;
        return true;
    }
    if (spanStarted_ && !NextRow()) {
        spansDone_ = true;
        return false;
    }
    spanStarted_ = true;
    begin = pixels_ + row_ * width_;
    end = begin + width_;
    return true;
}

// TLZWEncoder

void TLZWEncoder::EmitClear() {
    TGIFEncoder::EmitClear();
    dictionary_.Reset();
    nextFree_ = clearValue_ + 2;
}

void TLZWEncoder::CompressPixels() {
    EmitClear();
    const uint8_t* p = nullptr;
    const uint8_t* end = nullptr;
    NextSpan(p, end);
    // A local copy: the stores of the loop could otherwise alias the member.
    const int colorLimit = colorLimit_;
    int currentPrefix = *p++;
    if (currentPrefix >= colorLimit) ColorNotInTable();
    do {
        while (p < end) {
            const int pixel = *p++;
            if (pixel >= colorLimit) ColorNotInTable();
            const uint32_t key = (static_cast<uint32_t>(currentPrefix) << 8) | static_cast<uint32_t>(pixel);
            const int code = dictionary_.Find(key);
            if (code >= 0) {
                currentPrefix = code;
                continue;
            }
            // For pixels 1 1 1 1 at code size 2 the codes after the clear are 1, 6 and 1: code 6
            // was stored for the pair 1 1 just after the first 1 went out. The width test inside
            // sees nextFree_ before this step's entry is added, as a decoder's table runs one
            // entry behind.
            EmitLZW(currentPrefix);
            currentPrefix = pixel;
            if (nextFree_ < kMaxLZWCode) {
                dictionary_.Store(key, nextFree_);
                ++nextFree_;
            } else {
                EmitClear();
            }
        }
    } while (NextSpan(p, end));
    EmitLZW(currentPrefix);
}

// TRLEEncoder

int64_t TRLEEncoder::IntSqrt(int64_t x) {
    if (x < 2) return x;
    int64_t r = 1;
    for (int64_t t = x; t > 0; t /= 4) r *= 2;
    for (;;) {
        const int64_t a = (x / r + r) / 2;
        // Integer steps can swing between two values, as 2 and 3 do for x = 8; the second test
        // stops at the lower one.
        if (a == r || a == r + 1) return r;
        r = a;
    }
}

int64_t TRLEEncoder::TriangleCost(int64_t count, int64_t reps) {
    if (reps <= 0) return count;
    // The pixels covered by one round of runs of 1 to reps. Ten pixels with ample reps cost 4
    // codes (1+2+3+4); with reps 3 they cost 6: a full round of 3 codes for 6 pixels, then 3 for
    // the other 4.
    const int64_t perRep = reps * (reps + 1) / 2;
    int64_t cost = (count / perRep) * reps;
    count %= perRep;
    if (count > 0) {
        int64_t n = IntSqrt(count);
        while (n * (n + 1) >= 2 * count) --n;
        while (n * (n + 1) < 2 * count) ++n;
        cost += n;
    }
    return cost;
}

void TRLEEncoder::EmitClear() {
    bumpAt_ = bumpAtStart_;
    clearAt_ = clearAtStart_;
    codesSinceClear_ = 0;
    tableRunMax_ = 0;
    TGIFEncoder::EmitClear();
    // Only now, since the clear code itself must go out at the old width.
    codeWidth_ = initialWidth_;
}

void TRLEEncoder::EmitPlain(int code) {
    justCleared_ = false;
    EmitCode(code);
    ++codesSinceClear_;
    // A decoder adds its first entry at the second code, so at size 2 the width grows after 3
    // codes, then after 11.
    if (codesSinceClear_ >= bumpAt_) {
        ++codeWidth_;
        bumpAt_ += 1 << (codeWidth_ - 1);
    }
    if (codesSinceClear_ >= clearAt_) EmitClear();
}

void TRLEEncoder::RestoreClearLimit() {
    clearAt_ = clearAtStart_;
    if (codesSinceClear_ >= clearAt_) EmitClear();
}

void TRLEEncoder::FlushAfterClear(int64_t count) {
    LiftClearLimit();
    tableRunPixel_ = runPixel_;
    int64_t n = 1;
    while (count > 0) {
        if (n == 1) {
            // Set before the code is emitted: a clear inside EmitPlain zeroes it, and that must
            // stand.
            tableRunMax_ = 1;
            EmitPlain(runPixel_);
            count -= 1;
        } else if (n <= count) {
            tableRunMax_ = n;
            EmitPlain(static_cast<int>(firstTableCode_ + n - 2));
            count -= n;
        } else {
            // Eight pixels go out as runs of 1, 2, 3 and 2. The last code still makes the decoder
            // add the previous run plus one pixel, so a run of 4 is known afterwards.
            tableRunMax_ += 1;
            EmitPlain(count == 1 ? runPixel_ : static_cast<int>(firstTableCode_ + count - 2));
            break;
        }
        n = codesSinceClear_ == 0 ? 1 : n + 1;
    }
    RestoreClearLimit();
}

void TRLEEncoder::FlushByRepeat(int64_t count) {
    // The 1 is the clear code. Four pixels cost 3 + 1, no gain over 4 plain codes; five also cost
    // 3 + 1 and take the clear.
    if (TriangleCost(count, codeBudget_) + 1 < count) {
        EmitClear();
        FlushAfterClear(count);
        return;
    }
    for (int64_t i = 0; i < count; ++i) EmitPlain(runPixel_);
}

void TRLEEncoder::FlushByTable(int64_t count) {
    int64_t reps = count / tableRunMax_;
    int64_t left = count % tableRunMax_;
    int64_t extra = left > 0 ? 1 : 0;
    if (codesSinceClear_ + reps + extra > codeBudget_) {
        reps = codeBudget_ - codesSinceClear_;
        left = count - reps * tableRunMax_;
        extra = 1 + TriangleCost(left, codeBudget_);
    }
    // Ten pixels with a known run of 4 need 3 codes (4, 4, 2), against 5 for a clear and a new
    // growing run.
    if (1 + TriangleCost(count, codeBudget_) < reps + extra) {
        EmitClear();
        FlushAfterClear(count);
        return;
    }
    LiftClearLimit();
    // Computed ahead of the loop, as a clear within it resets tableRunMax_.
    const int runCode = static_cast<int>(firstTableCode_ + tableRunMax_ - 2);
    for (int64_t i = 0; i < reps; ++i) EmitPlain(runCode);
    if (left > 0) {
        if (justCleared_)
            FlushAfterClear(left);
        else
            EmitPlain(left == 1 ? runPixel_ : static_cast<int>(firstTableCode_ + left - 2));
    }
    RestoreClearLimit();
}

void TRLEEncoder::FlushRun(int64_t count) {
    if (count == 1)
        EmitPlain(runPixel_);
    else if (justCleared_)
        FlushAfterClear(count);
    else if (tableRunMax_ < 2 || tableRunPixel_ != runPixel_)
        FlushByRepeat(count);
    else
        FlushByTable(count);
}

void TRLEEncoder::CompressPixels() {
    bumpAtStart_ = clearValue_ - 1;
    // From size 4 on, the clear falls one code before the width would grow (254 against 255 at
    // size 8), so plain codes keep the initial width.
    clearAtStart_ = minCodeSize_ <= 3 ? 9 : clearValue_ - 2;
    // Keeps the codes within 12 bits: at size 8 a clear comes after 3837 codes at the latest,
    // before the growth due at 3839.
    codeBudget_ = kMaxLZWCode - firstTableCode_;
    EmitClear();
    runPixel_ = -1;
    int64_t length = 0;
    do {
        const int pixel = TakePixel();
        // Runs before runPixel_ changes, because FlushRun takes the colour from that member.
        if (length > 0 && pixel != runPixel_) {
            FlushRun(length);
            length = 0;
        }
        if (pixel == runPixel_) {
            ++length;
        } else {
            runPixel_ = pixel;
            length = 1;
        }
    } while (AdvancePixel());
    FlushRun(length);
}

}  // namespace varnel

#include "gif/LZWDecoder.h"

#include <algorithm>
#include <array>
#include <memory>

#include "gif/GIFException.h"
#include "gif/GIFImage.h"
#include "gif/GIFStreamIO.h"
#include "gif/GIFSubImage.h"
#include "image/DecodeContext.h"

namespace varnel {

namespace {

constexpr int kTableSize = 4096;
constexpr int kStackSize = 8192;
// The largest code size whose clear code still fits the string table.
constexpr int kMaxCodeSize = 11;
// What the code readers answer instead of a code or a pixel: the data ran out before a whole
// code, or the end code came. Both are negative, so that one test tells them from values.
constexpr int kNoMoreData = -1;
constexpr int kEndOfInformation = -2;
// Two carried bytes, at most 255 data bytes, and room for the three-byte read of a code that
// starts in the last valid byte.
constexpr int kBufferSize = 2 + 255 + 3;

class TLZWDecoder {
public:
    TLZWDecoder(TGIFSubImage& frame, TStream& stream) : frame_(frame), stream_(stream) {}

    void Decode();

private:
    int ReadCode(int width);
    bool Refill();
    int NextPixelCode();
    int NextPixel() { return sp_ > 0 ? stack_[static_cast<size_t>(--sp_)] : NextPixelCode(); }
    void Push(int value) {
        // An acyclic string has at most 4096 characters plus the one a new string repeats, so a
        // full stack can only come from a table whose prefixes form a loop.
        if (sp_ >= kStackSize) throw GIFException(sCircularTable);
        stack_[static_cast<size_t>(sp_++)] = static_cast<uint16_t>(value);
    }
    void ResetTable();
    void SkipRemainingBlocks();
    // Fills count pixels from out on; false when the data ran out.
    bool FillPixels(uint8_t* out, int64_t count);
    // Pixels were left undecoded: the image tells its user that the stream ended inside the
    // frame's data (which the frame's own warnings may have said already, or not, when it ended
    // between sub-blocks), or that the data ended before the frame did.
    void Incomplete();

    TGIFSubImage& frame_;
    TStream& stream_;

    int codeSize_ = 0;
    int clearValue_ = 0;
    int endValue_ = 0;
    int codeWidth_ = 0;
    int freeSlot_ = 0;
    int widthLimit_ = 0;
    int firstCode_ = 0;
    int previousCode_ = 0;
    std::array<uint16_t, kTableSize> suffixOf_{};
    std::array<uint16_t, kTableSize> prefixOf_{};
    std::array<uint16_t, kStackSize> stack_{};
    int sp_ = 0;

    std::array<uint8_t, kBufferSize> buffer_{};
    int bitPos_ = 0;
    int bitEnd_ = 0;
    int byteEnd_ = 2;
    bool dataEnded_ = false;
    bool streamEnded_ = false;
    bool firstCall_ = true;
};

void TLZWDecoder::Incomplete() {
    if (TGIFImage* image = frame_.OwnerImage()) image->UserWarning(streamEnded_ ? SGIFEndsEarly : SPictureDamaged);
}

void TLZWDecoder::Decode() {
    frame_.AllocatePixels(frame_.FillValue());

    const std::optional<uint8_t> codeSize = ReadByteOrEnd(stream_);
    if (!codeSize) {
        streamEnded_ = true;
        if (frame_.PixelBytes() > 0) Incomplete();
        return;
    }
    codeSize_ = *codeSize;
    if (codeSize_ > kMaxCodeSize) throw GIFException(sCircularTable);
    clearValue_ = 1 << codeSize_;
    endValue_ = clearValue_ + 1;
    codeWidth_ = codeSize_ + 1;
    freeSlot_ = clearValue_ + 2;
    widthLimit_ = 2 * clearValue_;

    const int64_t width = frame_.FrameWidth();
    const int64_t height = frame_.FrameHeight();
    uint8_t* pixels = frame_.Pixels().data();
    bool complete = true;
    if (frame_.PixelBytes() > 0) {
        if (!frame_.IsInterlaced()) {
            // Row by row, so that a stopped run gives up within a row.
            for (int64_t row = 0; row < height && complete; ++row) {
                PollStop();
                complete = FillPixels(pixels + row * width, width);
            }
        } else {
            int pass = 0;
            int step = 8;
            int64_t row = 0;
            for (int64_t done = 0; done < height; ++done) {
                PollStop();
                if (!FillPixels(pixels + row * width, width)) {
                    complete = false;
                    break;
                }
                row += step;
                // Ends at the latest with step 1 and row 0.
                while (row >= height) {
                    if (pass > 0) step /= 2;
                    ++pass;
                    row = step / 2;
                }
            }
        }
    }
    // One more value: when it is the end code, the rest of the data is skipped.
    NextPixel();
    if (!complete) Incomplete();
}

bool TLZWDecoder::FillPixels(uint8_t* out, int64_t count) {
    uint8_t* const end = out + count;
    while (out < end) {
        if (sp_ > 0) {
            const int64_t n = std::min<int64_t>(sp_, end - out);
            for (int64_t i = 0; i < n; ++i) *out++ = static_cast<uint8_t>(stack_[static_cast<size_t>(--sp_)]);
            continue;
        }
        const int value = NextPixelCode();
        if (value < 0) return false;
        *out++ = static_cast<uint8_t>(value);
    }
    return true;
}

bool TLZWDecoder::Refill() {
    // Keep the last two bytes: the bits of the code in progress lie in them.
    buffer_[0] = buffer_[static_cast<size_t>(byteEnd_ - 2)];
    buffer_[1] = buffer_[static_cast<size_t>(byteEnd_ - 1)];
    const std::optional<uint8_t> length = ReadByteOrEnd(stream_);
    if (!length) {
        streamEnded_ = true;
        return false;
    }
    int64_t count = *length;
    if (count == 0) {
        dataEnded_ = true;
    } else {
        const int64_t left = std::max<int64_t>(0, stream_.Size() - stream_.Position());
        if (left < count) {
            frame_.ReportWarning(kGIFWarningSeverity, sPrematureEnd);
            streamEnded_ = true;
            count = left;
        }
        if (count > 0) ReadExact(stream_, buffer_.data() + 2, count);
    }
    byteEnd_ = 2 + static_cast<int>(count);
    bitPos_ = bitPos_ - bitEnd_ + 16;
    bitEnd_ = byteEnd_ * 8;
    return true;
}

int TLZWDecoder::ReadCode(int width) {
    if (firstCall_) {
        firstCall_ = false;
        return clearValue_;
    }
    // Refill also when the code would end exactly at the end of the valid bits, so that the
    // terminator after the last code is read with it. Sub-blocks may be shorter than a code,
    // so refill until the code is complete or the data has ended.
    if (bitPos_ + width >= bitEnd_) {
        if (dataEnded_) {
            if (bitPos_ >= bitEnd_) frame_.ReportWarning(kGIFWarningSeverity, sBitBufferUnderrun);
            if (bitPos_ + width > bitEnd_) return kNoMoreData;
        } else {
            do {
                if (!Refill()) return kNoMoreData;
            } while (bitPos_ + width >= bitEnd_ && !dataEnded_);
            if (bitPos_ + width > bitEnd_) return kNoMoreData;
        }
    }
    const size_t byte = static_cast<size_t>(bitPos_ >> 3);
    const uint32_t bits = static_cast<uint32_t>(buffer_[byte]) | (static_cast<uint32_t>(buffer_[byte + 1]) << 8) |
                          (static_cast<uint32_t>(buffer_[byte + 2]) << 16);
    const int code = static_cast<int>((bits >> (bitPos_ & 7)) & ((1u << width) - 1));
    bitPos_ += width;
    return code;
}

void TLZWDecoder::ResetTable() {
    for (int c = 0; c < clearValue_; ++c) {
        suffixOf_[static_cast<size_t>(c)] = static_cast<uint16_t>(c);
        prefixOf_[static_cast<size_t>(c)] = 0;
    }
    std::fill(suffixOf_.begin() + clearValue_, suffixOf_.end(), 0);
    std::fill(prefixOf_.begin() + clearValue_, prefixOf_.end(), 0);
    codeWidth_ = codeSize_ + 1;
    widthLimit_ = 2 * clearValue_;
    freeSlot_ = clearValue_ + 2;
    sp_ = 0;
}

void TLZWDecoder::SkipRemainingBlocks() {
    std::optional<uint8_t> length = ReadByteOrEnd(stream_);
    while (length && *length != 0) {
        stream_.Seek(*length, TSeekOrigin::soCurrent);
        length = ReadByteOrEnd(stream_);
    }
}

int TLZWDecoder::NextPixelCode() {
    int code = ReadCode(codeWidth_);
    if (code < 0) return code;

    if (code == clearValue_) {
        ResetTable();
        do {
            code = ReadCode(codeWidth_);
        } while (code == clearValue_);
        if (code < 0) return code;
        // The first code of a table is taken as a pixel value as it is.
        firstCode_ = code;
        previousCode_ = code;
        return code;
    }

    if (code == endValue_) {
        if (!dataEnded_) SkipRemainingBlocks();
        return kEndOfInformation;
    }

    const int inCode = code;
    if (code >= freeSlot_) {
        // The string being defined: the previous string plus its own first character.
        Push(firstCode_);
        code = previousCode_;
    }
    while (code >= clearValue_) {
        Push(suffixOf_[static_cast<size_t>(code)]);
        if (prefixOf_[static_cast<size_t>(code)] == code) throw GIFException(sCircularTable);
        code = prefixOf_[static_cast<size_t>(code)];
    }
    firstCode_ = suffixOf_[static_cast<size_t>(code)];
    Push(firstCode_);

    if (freeSlot_ < kTableSize) {
        prefixOf_[static_cast<size_t>(freeSlot_)] = static_cast<uint16_t>(previousCode_);
        suffixOf_[static_cast<size_t>(freeSlot_)] = static_cast<uint16_t>(firstCode_);
        ++freeSlot_;
        if (freeSlot_ >= widthLimit_ && widthLimit_ < kTableSize) {
            widthLimit_ *= 2;
            ++codeWidth_;
        }
    }
    previousCode_ = inCode;
    return stack_[static_cast<size_t>(--sp_)];
}

}  // namespace

void DecodePixels(TGIFSubImage& frame, TStream& stream) {
    auto decoder = std::make_unique<TLZWDecoder>(frame, stream);
    decoder->Decode();
}

}  // namespace varnel

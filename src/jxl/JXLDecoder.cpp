/*
 * Pulls a picture out of libjxl by answering the events of its decoder. DecodeJXL checks the
 * signature and gives the bytes to a reader whose loop takes size and layout first, then colour,
 * then a header, a pixel buffer and a finished picture per frame. Metadata boxes can come before
 * or after the frames and pass through a collector that owns their buffer. The loop ends as
 * finished, cut short or damaged; the last two still return the whole frames already read. The
 * steps share the reader's fields, so each relies on the events before it.
 */
#include "jxl/JXLDecoder.h"

#include <jxl/decode.h>
#include <jxl/decode_cxx.h>
#include <jxl/thread_parallel_runner.h>

#include "jxl/JXLStopRunner.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>

#include "image/ExifBlock.h"
#include "jxl/JXLErrors.h"
#include "jxl/JXLRunner.h"
#include "platform/Format.h"

namespace varnel {

namespace {

// The metadata box being read: its bytes grow as the library asks for more room.
class TBoxCollector {
public:
    enum class TKind { None, Exif, Xmp };

    // An earlier box must be finished first: its bytes are overwritten here, and the library would
    // still hold its buffer.
    void Start(JxlDecoder* decoder, TKind kind) {
        kind_ = kind;
        bytes_.assign(kInitialSize, 0);
        Hand(decoder, 0);
    }
    // The library filled what it was given and wants more.
    void Grow(JxlDecoder* decoder, const TDecodeContext& context) {
        // The release returns how many bytes were left unfilled, so the difference is what the box
        // holds so far. It has to come before the resize, which may move the bytes while the
        // library still points at them.
        const size_t used = bytes_.size() - JxlDecoderReleaseBoxBuffer(decoder);
        // Tested before anything is allocated: with a limit of 100,000 bytes, the first growth
        // from 65,536 to 131,072 is refused.
        if (bytes_.size() * 2 > static_cast<uint64_t>(context.Limits.MaxBytes)) throw EOutOfResources(SOutOfResources);
        bytes_.resize(bytes_.size() * 2);
        Hand(decoder, used);
    }
    bool Open() const { return kind_ != TKind::None; }
    // The box is over: its bytes go into the information.
    void Finish(JxlDecoder* decoder, TImageInfo& info, const TDecodeContext& context) {
        // The loop calls this at each box event and at the end, whether or not a box is being
        // collected.
        if (kind_ == TKind::None) return;
        bytes_.resize(bytes_.size() - JxlDecoderReleaseBoxBuffer(decoder));
        if (kind_ == TKind::Xmp) {
            info.Xmp = std::move(bytes_);
        } else if (bytes_.size() >= 4) {
            // The box starts with the offset of the TIFF header within what follows.
            const uint32_t offset = (uint32_t{bytes_[0]} << 24) | (uint32_t{bytes_[1]} << 16) |
                                    (uint32_t{bytes_[2]} << 8) | uint32_t{bytes_[3]};
            // Subtracting from the size, known to be at least 4, keeps a huge offset from wrapping
            // round. In a 20-byte box with offset 6, 16 bytes follow the offset field and the last
            // 10 become the block.
            if (offset <= bytes_.size() - 4) {
                info.Exif.assign(bytes_.begin() + 4 + offset, bytes_.end());
                // The decoder has turned the pixels by the codestream's orientation, the one
                // that counts: the block must not have them turned a second time.
                SetExifOrientation(info.Exif, 1);
            } else
                context.Warn(SJXLExifDamaged);
        } else {
            context.Warn(SJXLExifDamaged);
        }
        kind_ = TKind::None;
        bytes_.clear();
    }

private:
    static constexpr size_t kInitialSize = 1 << 16;

    void Hand(JxlDecoder* decoder, size_t used) {
        if (JxlDecoderSetBoxBuffer(decoder, bytes_.data() + used, bytes_.size() - used) != JXL_DEC_SUCCESS)
            throw EJXL(SJXLDamaged);
    }

    TKind kind_ = TKind::None;
    std::vector<uint8_t> bytes_;
};

// JXL_TRUE asks for the type inside a Brotli-compressed box, to match the decompression Read
// switches on; otherwise such a box would show as "brob" and be passed over.
TBoxCollector::TKind BoxKind(JxlDecoder* decoder) {
    JxlBoxType type;
    if (JxlDecoderGetBoxType(decoder, type, JXL_TRUE) != JXL_DEC_SUCCESS) return TBoxCollector::TKind::None;
    // The type is four characters without a closing zero, so it is compared by length.
    if (std::memcmp(type, "Exif", 4) == 0) return TBoxCollector::TKind::Exif;
    if (std::memcmp(type, "xml ", 4) == 0) return TBoxCollector::TKind::Xmp;
    return TBoxCollector::TKind::None;
}

// sRGB needs no profile: the pictures without one are taken as sRGB everywhere.
bool IsSRGB(const JxlColorEncoding& color) {
    // Grey has no primaries to compare.
    const bool primaries = color.color_space == JXL_COLOR_SPACE_GRAY || color.primaries == JXL_PRIMARIES_SRGB;
    return (color.color_space == JXL_COLOR_SPACE_RGB || color.color_space == JXL_COLOR_SPACE_GRAY) && primaries &&
           color.white_point == JXL_WHITE_POINT_D65 && color.transfer_function == JXL_TRANSFER_FUNCTION_SRGB;
}

// The profile of the pixels the library hands out (for lossy pictures that may differ from the
// one the file was made from), left empty for sRGB.
std::vector<uint8_t> DataProfile(JxlDecoder* decoder) {
    // Filled in only when the call succeeds, so IsSRGB has to stay behind that test.
    JxlColorEncoding color;
    if (JxlDecoderGetColorAsEncodedProfile(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &color) ==
            JXL_DEC_SUCCESS &&
        IsSRGB(color))
        return {};
    size_t size = 0;
    // A failure here or in the fetch below leaves the profile empty, so the picture is taken as
    // sRGB instead of being refused.
    if (JxlDecoderGetICCProfileSize(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &size) != JXL_DEC_SUCCESS ||
        size == 0)
        return {};
    std::vector<uint8_t> profile(size);
    if (JxlDecoderGetColorAsICCProfile(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, profile.data(), size) !=
        JXL_DEC_SUCCESS)
        return {};
    return profile;
}

int DelayOf(uint32_t ticks, const JxlAnimationHeader& animation) {
    if (animation.tps_numerator == 0) return 0;
    // A tick lasts denominator / numerator seconds: 5 ticks at 30/1 are 166.67 ms, rounded to 167.
    // The cap comes before the cast, as a double beyond int's range has no defined conversion.
    const double milliseconds = 1000.0 * ticks * animation.tps_denominator / animation.tps_numerator;
    return static_cast<int>(std::min(std::round(milliseconds), 2'147'483'647.0));
}

// Good for one Read, since the result is moved out of its fields. It only refers to the file's
// bytes and the context, which must outlive it.
class TJXLReader {
public:
    TJXLReader(std::span<const uint8_t> bytes, const TDecodeContext& context) : bytes_(bytes), context_(context) {}

    TImage Read() {
        decoder_ = JxlDecoderMake(nullptr);
        runner_ = JXLThreadRunner();
        JxlDecoder* decoder = decoder_.get();
        if (!decoder || !runner_) throw EJXL(SJXLOutOfMemory);
        const int events = JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FRAME | JXL_DEC_FULL_IMAGE | JXL_DEC_BOX;
        // The events and the runner can only be set before decoding starts, so all of this
        // precedes the first JxlDecoderProcessInput.
        if (JxlDecoderSubscribeEvents(decoder, events) != JXL_DEC_SUCCESS ||
            JxlDecoderSetParallelRunner(decoder, StoppableParallelRunner, runner_) != JXL_DEC_SUCCESS ||
            JxlDecoderSetDecompressBoxes(decoder, JXL_TRUE) != JXL_DEC_SUCCESS ||
            JxlDecoderSetInput(decoder, bytes_.data(), bytes_.size()) != JXL_DEC_SUCCESS)
            throw EJXL(SJXLDamaged);
        // The input stays open: a file that ends early asks for more instead of failing, and
        // what it held can still be shown.

        for (;;) {
            const JxlDecoderStatus status = JxlDecoderProcessInput(decoder);
            switch (status) {
                case JXL_DEC_ERROR:
                    return Damaged();
                case JXL_DEC_NEED_MORE_INPUT:
                    return Truncated();
                case JXL_DEC_BASIC_INFO:
                    TakeBasicInfo();
                    break;
                case JXL_DEC_COLOR_ENCODING:
                    image_.Info().IccProfile = DataProfile(decoder);
                    break;
                case JXL_DEC_FRAME:
                    StartFrame();
                    break;
                case JXL_DEC_NEED_IMAGE_OUT_BUFFER:
                    AllocateFrame();
                    break;
                case JXL_DEC_FULL_IMAGE:
                    frames_.push_back(std::move(*pending_));
                    pending_.reset();
                    // Taken over only now, so that a last frame which has begun but is not
                    // complete does not count as done.
                    lastFrameDone_ = lastFrame_;
                    break;
                case JXL_DEC_BOX:
                    // The start of a box is also the end of the one before, whose bytes must be
                    // stored before the buffer is used again.
                    box_.Finish(decoder, image_.Info(), context_);
                    if (const auto kind = BoxKind(decoder); kind != TBoxCollector::TKind::None)
                        box_.Start(decoder, kind);
                    break;
                case JXL_DEC_BOX_NEED_MORE_OUTPUT:
                    box_.Grow(decoder, context_);
                    break;
                case JXL_DEC_SUCCESS:
                    box_.Finish(decoder, image_.Info(), context_);
                    return Finished();
                default:
                    // Events not subscribed to do not come; anything else is read past.
                    break;
            }
        }
    }

private:
    void TakeBasicInfo() {
        if (JxlDecoderGetBasicInfo(decoder_.get(), &info_) != JXL_DEC_SUCCESS) throw EJXL(SJXLDamaged);
        // The decoder turns the picture upright, and gives its size as it shows.
        const int64_t width = info_.xsize;
        const int64_t height = info_.ysize;
        const bool alpha = info_.alpha_bits > 0;
        const bool grey = info_.num_color_channels == 1;
        layout_ = grey ? (alpha ? TSampleLayout::GreyAlpha : TSampleLayout::Grey)
                       : (alpha ? TSampleLayout::RGBA : TSampleLayout::RGB);
        // Colour and alpha come out in one sample format, so the deeper of the two decides: 10-bit
        // colour with 8-bit alpha gives 16.
        bits_ = std::max(info_.bits_per_sample, info_.alpha_bits) > 8 ? 16 : 8;
        // The last argument is bits per pixel, 4 * 16 = 64 for 16-bit RGBA. The check sees the
        // 64-bit sizes before they are narrowed below.
        context_.ValidateImageSize(width, height, int64_t{ChannelCount(layout_)} * bits_);
        image_.SetSize(static_cast<int32_t>(width), static_cast<int32_t>(height));
        // In libjxl zero loops means endless repetition, and it is passed on as zero; a still
        // picture gets zero too.
        image_.SetLoopCount(info_.have_animation ? static_cast<int>(std::min<uint32_t>(info_.animation.num_loops,
                                                                                         2'147'483'647))
                                                 : 0);
    }

    void StartFrame() {
        // Counts the frame now starting, so the limit acts before its buffer is allocated.
        context_.CheckFrameCount(static_cast<int64_t>(frames_.size()) + 1);
        JxlFrameHeader header;
        if (JxlDecoderGetFrameHeader(decoder_.get(), &header) != JXL_DEC_SUCCESS) throw EJXL(SJXLDamaged);
        delay_ = info_.have_animation ? DelayOf(header.duration, info_.animation) : 0;
        lastFrame_ = header.is_last != JXL_FALSE;
    }

    void AllocateFrame() {
        const JxlPixelFormat format{static_cast<uint32_t>(ChannelCount(layout_)),
                                    bits_ == 16 ? JXL_TYPE_UINT16 : JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
        const int64_t frameBytes = int64_t{image_.Width()} * image_.Height() * ChannelCount(layout_) * (bits_ / 8);
        // All frames have the same size, so the total is a product: at 1000 x 500 in 8-bit RGBA a
        // frame takes 2,000,000 bytes, and the fourth is checked as 8,000,000.
        if (!frames_.empty()) context_.CheckFrameBytesTotal(frameBytes * static_cast<int64_t>(frames_.size() + 1));
        TImageFrame frame{TImagePixels(image_.Width(), image_.Height(), layout_, bits_, context_)};
        frame.DelayMilliseconds = delay_;
        // By default the library blends frames itself and hands out the whole canvas each time, so
        // nothing is left to blend.
        frame.Blend = TFrameBlend::Replace;
        size_t size = 0;
        // The library will write as many bytes as it reports here, so its size must equal the
        // frame's own; alignment 0 in the format means rows without padding.
        if (JxlDecoderImageOutBufferSize(decoder_.get(), &format, &size) != JXL_DEC_SUCCESS ||
            size != static_cast<size_t>(frameBytes))
            throw EJXL(SJXLDamaged);
        pending_ = std::move(frame);
        // The pointer is taken after the move into pending_, where the pixels stay until the frame
        // is complete. The frame is filled as one block from row 0, so its rows must follow one
        // another without gaps.
        if (JxlDecoderSetImageOutBuffer(decoder_.get(), &format, pending_->Pixels.MutableRow(0).data(), size) !=
            JXL_DEC_SUCCESS)
            throw EJXL(SJXLDamaged);
    }

    // The file ended: after the last frame, that is the end of its boxes; else what was read of
    // it stands, with a warning, when there is a picture.
    TImage Truncated() {
        if (lastFrameDone_) {
            // Asked before Finish, which closes the box. What was read of a cut box is still
            // handed on.
            if (box_.Open()) context_.Warn(SJXLBoxCut);
            box_.Finish(decoder_.get(), image_.Info(), context_);
            return Finished();
        }
        // A frame still in progress is dropped here; a partial one is used only when there is no
        // whole frame.
        if (!frames_.empty()) {
            context_.Warn(Format(SJXLFramesMissing, static_cast<int>(frames_.size())));
            return Finished();
        }
        // The flush writes what has been decoded so far into the pending frame's buffer, so it
        // must come before the move.
        if (pending_ && JxlDecoderFlushImage(decoder_.get()) == JXL_DEC_SUCCESS) {
            context_.Warn(SJXLPartialPicture);
            frames_.push_back(std::move(*pending_));
            pending_.reset();
            return Finished();
        }
        throw EJXL(SJXLEndsEarly);
    }

    // Damage after whole frames leaves them standing, with a warning.
    TImage Damaged() {
        // Polled before the error is put down to the file, as the encoder's Check does, because
        // the work ran through the stoppable runner.
        PollStop();
        if (frames_.empty()) throw EJXL(SJXLDamaged);
        context_.Warn(lastFrameDone_ ? std::string(SJXLDamagedAfterPicture)
                                     : Format(SJXLFramesMissing, static_cast<int>(frames_.size())));
        return Finished();
    }

    TImage Finished() {
        // The success path arrives without having looked at the frames, so a file with none is
        // caught here.
        if (frames_.empty()) throw EJXL(SJXLEndsEarly);
        image_.SetFrames(std::move(frames_));
        return std::move(image_);
    }

    std::span<const uint8_t> bytes_;
    const TDecodeContext& context_;
    JxlDecoderPtr decoder_;
    // Borrowed from JXLThreadRunner and not released here, unlike the decoder, which its smart
    // pointer destroys.
    void* runner_ = nullptr;
    JxlBasicInfo info_{};
    TSampleLayout layout_ = TSampleLayout::RGB;
    int bits_ = 8;
    int delay_ = 0;
    bool lastFrame_ = false;
    bool lastFrameDone_ = false;
    TImage image_;
    std::vector<TImageFrame> frames_;
    // The frame the library is filling, empty between frames.
    std::optional<TImageFrame> pending_;
    TBoxCollector box_;
};

}  // namespace

TImage DecodeJXL(std::span<const uint8_t> bytes, const TDecodeContext& context) {
    if (bytes.empty()) throw EInvalidGraphic(SEmptyFile);
    const JxlSignature signature = JxlSignatureCheck(bytes.data(), bytes.size());
    // Too few bytes to tell, such as a lone 0xFF, counts as a file cut short, not as a foreign
    // one.
    if (signature == JXL_SIG_NOT_ENOUGH_BYTES) throw EJXL(SJXLEndsEarly);
    if (signature != JXL_SIG_CODESTREAM && signature != JXL_SIG_CONTAINER) throw EJXL(SJXLNotJXL);
    return TJXLReader(bytes, context).Read();
}

}  // namespace varnel

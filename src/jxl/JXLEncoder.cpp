#include "jxl/JXLEncoder.h"

#include <jxl/encode.h>
#include <jxl/encode_cxx.h>
#include <jxl/thread_parallel_runner.h>

#include <algorithm>

#include "image/AnimationCanvas.h"
#include "image/Image.h"
#include "image/DecodeContext.h"
#include "jxl/JXLErrors.h"
#include "jxl/JXLRunner.h"
#include "jxl/JXLStopRunner.h"
#include "platform/Format.h"

namespace varnel {

namespace {

const char* ErrorText(JxlEncoderError error) {
    switch (error) {
        case JXL_ENC_ERR_OOM: return "out of memory";
        case JXL_ENC_ERR_JBRD: return "the JPEG's layout cannot be kept";
        case JXL_ENC_ERR_BAD_INPUT: return "the input is not valid";
        case JXL_ENC_ERR_NOT_SUPPORTED: return "not supported by the library";
        case JXL_ENC_ERR_API_USAGE: return "the library was called wrongly";
        default: return "the library's encoder failed";
    }
}

// The encoder, set up for one file with the thread's pool.
class TJXLWriter {
public:
    TJXLWriter()
        : encoder_(JxlEncoderMake(nullptr)),
          runner_(JXLThreadRunner()) {
        if (!encoder_ || !runner_) throw EJXL(Format(SJXLEncodeFailed, ErrorText(JXL_ENC_ERR_OOM)));
        Check(JxlEncoderSetParallelRunner(encoder_.get(), StoppableParallelRunner, runner_));
    }

    JxlEncoder* Encoder() { return encoder_.get(); }

    // Raises the encoder's last error when the call failed.
    void Check(JxlEncoderStatus status) {
        if (status == JXL_ENC_SUCCESS) return;
        PollStop();
        throw EJXL(Format(SJXLEncodeFailed, ErrorText(JxlEncoderGetError(encoder_.get()))));
    }

    std::vector<uint8_t> Output() {
        JxlEncoderCloseInput(encoder_.get());
        std::vector<uint8_t> out(1 << 16);
        size_t used = 0;
        for (;;) {
            uint8_t* next = out.data() + used;
            size_t available = out.size() - used;
            const JxlEncoderStatus status = JxlEncoderProcessOutput(encoder_.get(), &next, &available);
            used = static_cast<size_t>(next - out.data());
            if (status == JXL_ENC_NEED_MORE_OUTPUT) {
                out.resize(out.size() * 2);
                continue;
            }
            Check(status);
            out.resize(used);
            return out;
        }
    }

private:
    JxlEncoderPtr encoder_;
    void* runner_;
};

void AddMetadataBoxes(TJXLWriter& writer, const TImageInfo& info) {
    if (info.Exif.empty() && info.Xmp.empty()) return;
    JxlEncoder* encoder = writer.Encoder();
    writer.Check(JxlEncoderUseBoxes(encoder));
    if (!info.Exif.empty()) {
        // The TIFF header follows at once: an offset of zero before it.
        std::vector<uint8_t> box(4, 0);
        box.insert(box.end(), info.Exif.begin(), info.Exif.end());
        writer.Check(JxlEncoderAddBox(encoder, "Exif", box.data(), box.size(), JXL_FALSE));
    }
    if (!info.Xmp.empty()) writer.Check(JxlEncoderAddBox(encoder, "xml ", info.Xmp.data(), info.Xmp.size(), JXL_FALSE));
    JxlEncoderCloseBoxes(encoder);
}

void SetColor(TJXLWriter& writer, const TImageInfo& info, bool grey, const TDecodeContext& context) {
    JxlEncoder* encoder = writer.Encoder();
    if (!info.IccProfile.empty()) {
        if (JxlEncoderSetICCProfile(encoder, info.IccProfile.data(), info.IccProfile.size()) == JXL_ENC_SUCCESS)
            return;
        context.Warn(SJXLProfileRefused);
    }
    JxlColorEncoding color;
    JxlColorEncodingSetToSRGB(&color, grey ? JXL_TRUE : JXL_FALSE);
    // What a picture without a profile is taken for, as the library's own tool takes it.
    color.rendering_intent = JXL_RENDERING_INTENT_PERCEPTUAL;
    writer.Check(JxlEncoderSetColorEncoding(encoder, &color));
}

// Palette pictures are written as the colours their indices stand for.
TImagePixels EncoderPixels(const TImagePixels& source, const TDecodeContext& context) {
    return source.Layout() != TSampleLayout::Indexed
               ? source
               : source.Converted(source.HasTransparency() ? TSampleLayout::RGBA : TSampleLayout::RGB, 8, context);
}

// One frame, or the frames of an animation (all of one layout, depth and size) with their
// durations in milliseconds.
std::vector<uint8_t> Encode(const std::vector<TImagePixels>& frames, const std::vector<int>* delays, int loopCount,
                            const TImageInfo& info, const TJXLEncodeSettings& settings, const TDecodeContext& context) {
    const TImagePixels& pixels = frames.front();
    const bool alpha = pixels.HasAlphaChannel();
    const bool grey = !LayoutIsColor(pixels.Layout());
    const auto bits = static_cast<uint32_t>(pixels.BitsPerSample());

    TJXLWriter writer;
    JxlEncoder* encoder = writer.Encoder();
    JxlBasicInfo basic;
    JxlEncoderInitBasicInfo(&basic);
    basic.xsize = static_cast<uint32_t>(pixels.Width());
    basic.ysize = static_cast<uint32_t>(pixels.Height());
    basic.bits_per_sample = bits;
    basic.num_color_channels = grey ? 1 : 3;
    basic.num_extra_channels = alpha ? 1 : 0;
    basic.alpha_bits = alpha ? bits : 0;
    // Lossless keeps the samples in their own colour space; lossy works in the library's own.
    basic.uses_original_profile = settings.Lossless ? JXL_TRUE : JXL_FALSE;
    // Pixels kept as stored are shown as their orientation says.
    if (info.Orientation >= 1 && info.Orientation <= 8) basic.orientation = static_cast<JxlOrientation>(info.Orientation);
    if (delays != nullptr) {
        // Ticks of a millisecond, as the frames' delays are counted.
        basic.have_animation = JXL_TRUE;
        basic.animation.tps_numerator = 1000;
        basic.animation.tps_denominator = 1;
        basic.animation.num_loops = static_cast<uint32_t>(std::max(0, loopCount));
    }
    writer.Check(JxlEncoderSetBasicInfo(encoder, &basic));
    if (alpha) {
        JxlExtraChannelInfo channel;
        JxlEncoderInitExtraChannelInfo(JXL_CHANNEL_ALPHA, &channel);
        channel.bits_per_sample = bits;
        writer.Check(JxlEncoderSetExtraChannelInfo(encoder, 0, &channel));
    }
    SetColor(writer, info, grey, context);
    AddMetadataBoxes(writer, info);

    JxlEncoderFrameSettings* frame = JxlEncoderFrameSettingsCreate(encoder, nullptr);
    if (frame == nullptr) throw EJXL(Format(SJXLEncodeFailed, ErrorText(JXL_ENC_ERR_OOM)));
    if (settings.Lossless)
        writer.Check(JxlEncoderSetFrameLossless(frame, JXL_TRUE));
    else
        writer.Check(JxlEncoderSetFrameDistance(frame, settings.Distance));
    const JxlPixelFormat format{static_cast<uint32_t>(pixels.Channels()), bits == 16 ? JXL_TYPE_UINT16 : JXL_TYPE_UINT8,
                                JXL_NATIVE_ENDIAN, 0};
    for (size_t i = 0; i < frames.size(); ++i) {
        if (delays != nullptr) {
            JxlFrameHeader header;
            JxlEncoderInitFrameHeader(&header);
            header.duration = static_cast<uint32_t>(std::max(0, (*delays)[i]));
            writer.Check(JxlEncoderSetFrameHeader(frame, &header));
        }
        const std::span<const uint8_t> first = frames[i].Row(0);
        writer.Check(JxlEncoderAddImageFrame(frame, &format, first.data(), frames[i].RowBytes() * frames[i].Height()));
    }
    return writer.Output();
}

}  // namespace

std::vector<uint8_t> EncodeJXL(const TImagePixels& source, const TImageInfo& info, const TJXLEncodeSettings& settings,
                               const TDecodeContext& context) {
    if (source.Empty()) throw EInvalidGraphic(SEmptyPicture);
    return Encode({EncoderPixels(source, context)}, nullptr, 0, info, settings, context);
}

std::vector<uint8_t> EncodeJXLAnimation(TImage& image, const TJXLEncodeSettings& settings,
                                        const TDecodeContext& context) {
    if (image.Empty()) throw EInvalidGraphic(SEmptyPicture);
    TAnimationCanvas canvas(image.Width(), image.Height(), context);
    std::vector<TImagePixels> frames;
    std::vector<int> delays;
    int64_t bytes = 0;
    bool transparent = false;
    for (const TImageFrame& frame : image.Frames(context)) {
        frames.push_back(canvas.Draw(frame));
        delays.push_back(frame.DelayMilliseconds);
        transparent = transparent || frames.back().HasTransparency();
        bytes += static_cast<int64_t>(frames.back().RowBytes()) * frames.back().Height();
        context.CheckFrameBytesTotal(bytes);
    }
    // An animation that is opaque throughout is written without an alpha channel.
    if (!transparent)
        for (TImagePixels& frame : frames) frame = frame.Converted(TSampleLayout::RGB, 8, context);
    return Encode(frames, &delays, image.LoopCount(), image.Info(), settings, context);
}

std::vector<uint8_t> RecompressJPEG(std::span<const uint8_t> jpeg) {
    TJXLWriter writer;
    JxlEncoder* encoder = writer.Encoder();
    writer.Check(JxlEncoderStoreJPEGMetadata(encoder, JXL_TRUE));
    // The library moves the JPEG's EXIF and XMP into boxes of their own when boxes are on.
    writer.Check(JxlEncoderUseBoxes(encoder));
    JxlEncoderFrameSettings* frame = JxlEncoderFrameSettingsCreate(encoder, nullptr);
    if (frame == nullptr) throw EJXL(Format(SJXLEncodeFailed, ErrorText(JXL_ENC_ERR_OOM)));
    // Those boxes are compressed with the effort the library's own tool gives them.
    writer.Check(JxlEncoderFrameSettingsSetOption(frame, JXL_ENC_FRAME_SETTING_BROTLI_EFFORT, 9));
    if (JxlEncoderAddJPEGFrame(frame, jpeg.data(), jpeg.size()) != JXL_ENC_SUCCESS) return {};
    JxlEncoderCloseBoxes(encoder);
    try {
        return writer.Output();
    } catch (const EJXL&) {
        // The reconstruction data is checked as it is written out.
        return {};
    }
}

}  // namespace varnel

#include "webp/WebPReader.h"

#include <algorithm>
#include <array>
#include <optional>

#include <webp/decode.h>

#include "image/ExifBlock.h"
#include "webp/WebPException.h"
#include "webp/WebPHandles.h"

namespace varnel {

namespace {

// Some writers put the JPEG marker's "Exif\0\0" in front of the TIFF header.
constexpr std::array<uint8_t, 6> kExifPrefix = {'E', 'x', 'i', 'f', 0, 0};

std::vector<uint8_t> ChunkBytes(const WebPDemuxer* demux, const char* fourcc) {
    WebPChunkIterator chunk;
    if (!WebPDemuxGetChunk(demux, fourcc, 1, &chunk)) return {};
    std::vector<uint8_t> bytes(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
    WebPDemuxReleaseChunkIterator(&chunk);
    return bytes;
}

void ReadInfo(const WebPDemuxer* demux, TImageInfo& info) {
    info.IccProfile = ChunkBytes(demux, "ICCP");
    info.Exif = ChunkBytes(demux, "EXIF");
    if (info.Exif.size() >= kExifPrefix.size() && std::equal(kExifPrefix.begin(), kExifPrefix.end(), info.Exif.begin()))
        info.Exif.erase(info.Exif.begin(), info.Exif.begin() + kExifPrefix.size());
    info.Orientation = ExifOrientation(info.Exif);
    info.Xmp = ChunkBytes(demux, "XMP ");
}

// The decoder writes straight into the picture's rows.
void PointOutputAt(WebPDecBuffer& output, TImagePixels& pixels) {
    output.colorspace = pixels.HasAlphaChannel() ? MODE_RGBA : MODE_RGB;
    output.is_external_memory = 1;
    output.u.RGBA.rgba = pixels.MutableRow(0).data();
    output.u.RGBA.stride = static_cast<int>(pixels.RowBytes());
    output.u.RGBA.size = pixels.RowBytes() * static_cast<size_t>(pixels.Height());
}

// A still picture of width × height decoded at 1/denominator of its size by the library's
// scaler, which averages the pixels each output pixel covers (alpha premultiplied), or nothing
// when the library cannot (a file that ends early is then read at its size, as far as it goes).
std::optional<TImagePixels> DecodeShrunk(std::span<const uint8_t> bytes, int width, int height, bool alpha,
                                         int denominator, const TDecodeContext& context) {
    const int shrunkWidth = (width + denominator - 1) / denominator;
    const int shrunkHeight = (height + denominator - 1) / denominator;
    TImagePixels pixels(shrunkWidth, shrunkHeight, alpha ? TSampleLayout::RGBA : TSampleLayout::RGB, 8, context);
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) throw EWebP(SWebPInvalid);
    config.options.use_scaling = 1;
    config.options.scaled_width = shrunkWidth;
    config.options.scaled_height = shrunkHeight;
    PointOutputAt(config.output, pixels);
    const VP8StatusCode status = WebPDecode(bytes.data(), bytes.size(), &config);
    WebPFreeDecBuffer(&config.output);
    PollStop();
    if (status != VP8_STATUS_OK || config.input.width != width || config.input.height != height) return std::nullopt;
    return pixels;
}

// Decodes one picture (a whole still file, or an animation frame's bytes) of the given size.
// Data that ends inside the picture is decoded as far as it goes when `partialAllowed`, the
// rows beyond left blank, with a warning; otherwise, or when not one row came out, EWebP.
TImagePixels DecodePicture(std::span<const uint8_t> bytes, int width, int height, bool alpha, bool partialAllowed,
                           const TDecodeContext& context) {
    TImagePixels pixels(width, height, alpha ? TSampleLayout::RGBA : TSampleLayout::RGB, 8, context);
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) throw EWebP(SWebPInvalid);
    PointOutputAt(config.output, pixels);
    const VP8StatusCode status = WebPDecode(bytes.data(), bytes.size(), &config);
    WebPFreeDecBuffer(&config.output);
    PollStop();
    if (status == VP8_STATUS_OK) {
        if (config.input.width != width || config.input.height != height) throw EWebP(SWebPInvalid);
        return pixels;
    }
    if (status != VP8_STATUS_NOT_ENOUGH_DATA || !partialAllowed) throw EWebP(WebPDecodeStatusText(status));

    // The incremental decoder gives the rows it could decode from what there is.
    WebPDecBuffer output;
    if (!WebPInitDecBuffer(&output)) throw EWebP(SWebPInvalid);
    PointOutputAt(output, pixels);
    TWebPIDecoderOwner decoder(WebPINewDecoder(&output));
    if (!decoder) throw EWebP(WebPDecodeStatusText(VP8_STATUS_OUT_OF_MEMORY));
    const VP8StatusCode partial = WebPIUpdate(decoder.get(), bytes.data(), bytes.size());
    int lastRow = 0;
    int decodedWidth = 0;
    int decodedHeight = 0;
    const bool any = WebPIDecGetRGB(decoder.get(), &lastRow, &decodedWidth, &decodedHeight, nullptr) != nullptr;
    if (partial == VP8_STATUS_OK) return pixels;
    if (partial != VP8_STATUS_SUSPENDED || !any || lastRow <= 0 || decodedWidth != width || decodedHeight != height)
        throw EWebP(WebPDecodeStatusText(status));
    for (int32_t y = lastRow; y < height; ++y) std::ranges::fill(pixels.MutableRow(y), uint8_t{0});
    context.Warn(SWebPEndsEarly);
    return pixels;
}

TFrameDisposal DisposalOf(WebPMuxAnimDispose dispose) {
    return dispose == WEBP_MUX_DISPOSE_BACKGROUND ? TFrameDisposal::Background : TFrameDisposal::Keep;
}

void ReadFrames(const WebPDemuxer* demux, bool complete, TImage& image, const TDecodeContext& context) {
    const uint32_t count = WebPDemuxGetI(demux, WEBP_FF_FRAME_COUNT);
    std::vector<TImageFrame> frames;
    int64_t frameBytes = 0;
    for (uint32_t number = 1; number <= count; ++number) {
        context.CheckFrameCount(number);
        WebPIterator iterator;
        if (!WebPDemuxGetFrame(demux, static_cast<int>(number), &iterator)) break;
        struct TRelease {
            WebPIterator& Iterator;
            ~TRelease() { WebPDemuxReleaseIterator(&Iterator); }
        } release{iterator};
        if (!iterator.complete) break;
        frameBytes += int64_t{iterator.width} * iterator.height * (iterator.has_alpha ? 4 : 3);
        context.CheckFrameBytesTotal(frameBytes);
        TImageFrame frame;
        frame.Pixels = DecodePicture({iterator.fragment.bytes, iterator.fragment.size}, iterator.width,
                                     iterator.height, iterator.has_alpha != 0, false, context);
        frame.Left = iterator.x_offset;
        frame.Top = iterator.y_offset;
        frame.DelayMilliseconds = iterator.duration;
        frame.Disposal = DisposalOf(iterator.dispose_method);
        frame.Blend = iterator.blend_method == WEBP_MUX_BLEND ? TFrameBlend::Over : TFrameBlend::Replace;
        frames.push_back(std::move(frame));
    }
    if (frames.empty()) throw EWebP(WebPDecodeStatusText(VP8_STATUS_NOT_ENOUGH_DATA));
    if (!complete || frames.size() < count) context.Warn(SWebPAnimationEndsEarly);
    image.SetFrames(std::move(frames));
    image.SetLoopCount(static_cast<int>(WebPDemuxGetI(demux, WEBP_FF_LOOP_COUNT)));
}

}  // namespace

TImage ReadWebP(TStream& stream, const TDecodeContext& context) {
    if (stream.Remaining() <= 0) throw EInvalidGraphic(SEmptyFile);
    return ReadWebP(stream.ReadRemaining(), context);
}

TImage ReadWebP(std::span<const uint8_t> bytes, const TDecodeContext& context) {
    if (bytes.empty()) throw EInvalidGraphic(SEmptyFile);
    WebPBitstreamFeatures features;
    const VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &features);
    // Without the headers there is nothing to tell about the file but that it is none.
    if (status != VP8_STATUS_OK) throw EWebP(SWebPInvalid);

    // The demuxer is asked for what there is, so that a file that ends early still gives its
    // chunks and complete frames.
    const WebPData data{bytes.data(), bytes.size()};
    WebPDemuxState state = WEBP_DEMUX_PARSE_ERROR;
    TWebPDemuxOwner demux(WebPDemuxPartial(&data, &state));
    if (!demux || state == WEBP_DEMUX_PARSE_ERROR) throw EWebP(SWebPInvalid);

    TImage image;
    if (features.has_animation) {
        const auto width = static_cast<int32_t>(WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH));
        const auto height = static_cast<int32_t>(WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT));
        context.CheckPixelCount(width, height);
        image.SetSize(width, height);
        ReadFrames(demux.get(), state == WEBP_DEMUX_DONE, image, context);
    } else {
        // A still that the steps will shrink is decoded nearer the size they make of it.
        const int denominator = context.ShrinkDenominatorForSteps(features.width, features.height);
        std::optional<TImagePixels> shrunk;
        if (denominator > 1)
            shrunk = DecodeShrunk(bytes, features.width, features.height, features.has_alpha != 0, denominator, context);
        if (shrunk) {
            const TPictureSize read{shrunk->Width(), shrunk->Height()};
            image = TImage(std::move(*shrunk));
            image.SetNaturalSize({features.width, features.height}, read);
        } else {
            image = TImage(DecodePicture(bytes, features.width, features.height, features.has_alpha != 0, true, context));
        }
    }
    ReadInfo(demux.get(), image.Info());
    return image;
}

}  // namespace varnel

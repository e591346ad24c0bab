/*
 * Encodes an image as a complete WebP file in memory. EncodeWebP makes one configuration and then
 * takes one of two paths: several frames are drawn in turn on a canvas and fed to the animation
 * encoder, while a single frame is converted to 8-bit colour and encoded as a still. A profile or
 * metadata is added afterwards by reopening the finished file with the muxer. The library's
 * objects sit in owners that free them on every exit, so results are copied into vectors before
 * returning. A stop request reaches a running encode through the progress hook.
 */
#include "webp/WebPWriter.h"

#include <algorithm>

#include "image/AnimationCanvas.h"
#include "image/DecodeContext.h"
#include "image/ImageSteps.h"
#include "webp/WebPException.h"
#include "webp/WebPHandles.h"

namespace varnel {

namespace {

WebPConfig EncoderConfig(const TWebPSettings& settings, const TDecodeContext& context) {
    // As libwebp's own command-line encoder sets it up: the default preset, then the quality.
    WebPConfig config;
    if (!WebPConfigInit(&config)) throw EWebP(WebPEncodeErrorText(VP8_ENC_ERROR_INVALID_CONFIGURATION));
    // Out-of-range settings are pulled in instead of failing the validation below: 150 becomes 100
    // and -5 becomes 0. With lossless on, libwebp reads the same number as compression effort.
    config.quality = static_cast<float>(std::clamp(settings.Quality, 0, 100));
    config.lossless = settings.Lossless ? 1 : 0;
    // Lossless keeps the colour of fully transparent pixels too, instead of the encoder's
    // cheaper guess.
    config.exact = settings.Lossless ? 1 : 0;
    // The encoder's analysis and alpha run beside the main pass when the file has threads to
    // spare; the bytes written are the same either way.
    config.thread_level = context.Threads > 1 ? 1 : 0;
    if (!WebPValidateConfig(&config)) throw EWebP(WebPEncodeErrorText(VP8_ENC_ERROR_INVALID_CONFIGURATION));
    return config;
}

// 8-bit colour, with alpha when the picture can have any: grey and palettes become colour.
TImagePixels EncoderPixels(const TImagePixels& pixels, const TDecodeContext& context) {
    // A palette picture's transparency lies in its entries and not in a channel, so it needs the
    // other question.
    const bool alpha = pixels.Layout() == TSampleLayout::Indexed ? pixels.HasTransparency() : pixels.HasAlphaChannel();
    const TSampleLayout layout = alpha ? TSampleLayout::RGBA : TSampleLayout::RGB;
    // Layout and depth must both match: 16-bit RGBA is still converted, though its layout is
    // already right.
    if (pixels.Layout() == layout && pixels.BitsPerSample() == 8) return pixels;
    return pixels.Converted(layout, 8, context);
}

// Hands the samples to the picture: ARGB for lossless and animation, as the encoder wants
// them; YUV converted on import for lossy, as the library's own tool does.
void ImportPixels(WebPPicture& picture, const TImagePixels& pixels, bool argb) {
    // A side of 16383 passes and 16384 is refused, before the library allocates any planes.
    if (pixels.Width() > WEBP_MAX_DIMENSION || pixels.Height() > WEBP_MAX_DIMENSION)
        throw EWebP(WebPEncodeErrorText(VP8_ENC_ERROR_BAD_DIMENSION));
    picture.width = pixels.Width();
    picture.height = pixels.Height();
    // Has to be set before the import, which looks at it to choose between filling ARGB and YUV
    // planes.
    picture.use_argb = argb ? 1 : 0;
    // The import walks from row 0 in steps of the stride, so the rows must lie at that constant
    // distance in memory.
    const uint8_t* samples = pixels.Row(0).data();
    const int stride = static_cast<int>(pixels.RowBytes());
    const int imported = pixels.HasAlphaChannel() ? WebPPictureImportRGBA(&picture, samples, stride)
                                                  : WebPPictureImportRGB(&picture, samples, stride);
    // A failed import may leave the code at VP8_ENC_OK, whose text reports success; running out of
    // memory is reported then.
    if (!imported) throw EWebP(WebPEncodeErrorText(picture.error_code != VP8_ENC_OK ? picture.error_code
                                                                                    : VP8_ENC_ERROR_OUT_OF_MEMORY));
}

// The encoder's progress hook: 0 ends a stopped conversion's encoding early.
int ContinueUnlessStopped(int, const WebPPicture*) { return StopPolled() ? 0 : 1; }

std::vector<uint8_t> EncodeStill(const TImagePixels& pixels, const WebPConfig& config) {
    TWebPPictureOwner picture;
    if (!picture.Ready) throw EWebP(WebPEncodeErrorText(VP8_ENC_ERROR_INVALID_CONFIGURATION));
    ImportPixels(picture.Picture, pixels, config.lossless != 0);
    TWebPMemoryOwner memory;
    // WebPMemoryWrite appends the output to the writer that custom_ptr names, so `memory` has to
    // live until the encode is over.
    picture.Picture.writer = WebPMemoryWrite;
    picture.Picture.custom_ptr = &memory.Writer;
    picture.Picture.progress_hook = ContinueUnlessStopped;
    if (!WebPEncode(&config, &picture.Picture)) {
        // A stop makes the hook return 0 and the encode fail, so the stop is polled before the
        // failure is reported as an encoding error.
        PollStop();
        throw EWebP(WebPEncodeErrorText(picture.Picture.error_code));
    }
    return {memory.Writer.mem, memory.Writer.mem + memory.Writer.size};
}

std::vector<uint8_t> EncodeAnimation(TImage& image, const WebPConfig& config, const TDecodeContext& context) {
    // Checked here as well as in ImportPixels, because the encoder is created with the canvas size
    // before the first frame is imported.
    if (image.Width() > WEBP_MAX_DIMENSION || image.Height() > WEBP_MAX_DIMENSION)
        throw EWebP(WebPEncodeErrorText(VP8_ENC_ERROR_BAD_DIMENSION));
    WebPAnimEncoderOptions options;
    if (!WebPAnimEncoderOptionsInit(&options)) throw EWebP(WebPEncodeErrorText(VP8_ENC_ERROR_INVALID_CONFIGURATION));
    // In WebP a loop count of 0 means to repeat forever, and negative counts are treated the same
    // way.
    options.anim_params.loop_count = std::max(0, image.LoopCount());
    TWebPAnimEncoderOwner encoder(WebPAnimEncoderNew(image.Width(), image.Height(), &options));
    if (!encoder) throw EWebP(WebPEncodeErrorText(VP8_ENC_ERROR_OUT_OF_MEMORY));
    // Builds the exception for the caller to throw, after polling for a stop. The library's own
    // message is preferred; a null or empty one gives the general sentence.
    const auto failed = [&] {
        PollStop();
        const char* text = WebPAnimEncoderGetError(encoder.get());
        return EWebP(text != nullptr && *text != 0 ? text : "The WebP animation could not be encoded");
    };
    // One canvas serves the whole loop, so the frames must be drawn in order. The encoder accepts
    // only pictures of the size it was created with, which is why the drawn canvas is handed over
    // and not the frame's own pixels.
    TAnimationCanvas canvas(image.Width(), image.Height(), context);
    int timestamp = 0;
    for (const TImageFrame& frame : image.Frames(context)) {
        TWebPPictureOwner picture;
        if (!picture.Ready) throw EWebP(WebPEncodeErrorText(VP8_ENC_ERROR_INVALID_CONFIGURATION));
        PollStop();
        ImportPixels(picture.Picture, canvas.Draw(frame), true);
        picture.Picture.progress_hook = ContinueUnlessStopped;
        // The timestamp is when the frame starts, so the frame's delay is added only afterwards.
        // Delays of 100, 50 and 200 ms give starts of 0, 100 and 150; a negative delay counts as
        // 0.
        if (!WebPAnimEncoderAdd(encoder.get(), &picture.Picture, timestamp, &config)) throw failed();
        timestamp += std::max(0, frame.DelayMilliseconds);
    }
    // The null picture closes the sequence and must come before assembling. Its timestamp, 350 in
    // the example above, is what gives the last frame its duration.
    if (!WebPAnimEncoderAdd(encoder.get(), nullptr, timestamp, nullptr)) throw failed();
    TWebPDataOwner assembled;
    if (!WebPAnimEncoderAssemble(encoder.get(), &assembled.Data)) throw failed();
    return {assembled.Data.bytes, assembled.Data.bytes + assembled.Data.size};
}

// The file with the picture's profile and metadata chunks added.
std::vector<uint8_t> WithMetadata(const std::vector<uint8_t>& file, const TImageInfo& info) {
    const WebPData source{file.data(), file.size()};
    // The 0 tells the muxer not to copy, so `file` must stay alive and unchanged until the new
    // file is assembled.
    TWebPMuxOwner mux(WebPMuxCreate(&source, 0));
    if (!mux) throw EWebP(WebPEncodeErrorText(VP8_ENC_ERROR_OUT_OF_MEMORY));
    // Chunk names are exactly four characters, hence the space that ends "XMP ".
    const std::pair<const char*, const std::vector<uint8_t>*> chunks[] = {
        {"ICCP", &info.IccProfile}, {"EXIF", &info.Exif}, {"XMP ", &info.Xmp}};
    for (const auto& [fourcc, bytes] : chunks) {
        // An absent item is left out, so the file gets no chunk of zero length.
        if (bytes->empty()) continue;
        const WebPData chunk{bytes->data(), bytes->size()};
        if (WebPMuxSetChunk(mux.get(), fourcc, &chunk, 1) != WEBP_MUX_OK)
            throw EWebP("The WebP file's metadata could not be written");
    }
    TWebPDataOwner assembled;
    if (WebPMuxAssemble(mux.get(), &assembled.Data) != WEBP_MUX_OK)
        throw EWebP("The WebP file's metadata could not be written");
    return {assembled.Data.bytes, assembled.Data.bytes + assembled.Data.size};
}

}  // namespace

void WriteWebP(TImage& image, TStream& stream, const TWebPSettings& settings, const TDecodeContext& context) {
    // The file is encoded in full before the first byte is written, so a failed encode leaves the
    // stream untouched.
    stream.WriteBuffer(EncodeWebP(image, settings, context));
}

std::vector<uint8_t> EncodeWebP(TImage& image, const TWebPSettings& settings, const TDecodeContext& context) {
    // Both paths below need at least one frame.
    if (image.Empty()) throw EWebP(SEmptyPicture);
    const WebPConfig config = EncoderConfig(settings, context);
    std::vector<uint8_t> file;
    if (image.Frames(context).size() > 1) {
        file = EncodeAnimation(image, config, context);
    } else {
        KeepFirstFrame(image, context);
        file = EncodeStill(EncoderPixels(image.FirstFrame(context).Pixels, context), config);
    }
    const TImageInfo& info = image.Info();
    // With nothing to add, the encoder's bytes are returned as they are, without a pass through
    // the muxer.
    if (!info.IccProfile.empty() || !info.Exif.empty() || !info.Xmp.empty()) file = WithMetadata(file, info);
    return file;
}

}  // namespace varnel

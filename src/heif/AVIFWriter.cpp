/*
 * Encodes one picture as AVIF with libheif and writes the finished file to a stream. WriteAVIF
 * sets up the encoder, has MakeImage copy the samples into a libheif image, encodes that, attaches
 * the metadata and collects the output through AppendBytes. The order matters: the colour profile
 * belongs to the image and must be set before encoding, while EXIF and XMP need the handle that
 * encoding returns. Each raw pointer libheif hands out goes straight into an owner, so an
 * exception at a later step still releases it.
 */
#include "heif/AVIFWriter.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "heif/HEIFHandles.h"
#include "platform/Format.h"

namespace varnel {

namespace {

constexpr int kMaxEncoderSpeed = 9;
constexpr int kHighBitDepth = 10;

// libheif's writer calls back through C: nothing may be thrown from here.
heif_error AppendBytes(heif_context*, const void* data, size_t size, void* userdata) noexcept {
    try {
        auto* bytes = static_cast<std::vector<uint8_t>*>(userdata);
        const auto* begin = static_cast<const uint8_t*>(data);
        // Adds to the end, so output that arrives in several calls joins up in order.
        bytes->insert(bytes->end(), begin, begin + size);
        return {heif_error_Ok, heif_suberror_Unspecified, "Success"};
    } catch (const std::bad_alloc&) {
        return {heif_error_Memory_allocation_error, heif_suberror_Unspecified, "out of memory"};
    }
}

// Scales 0 to 65535 onto 0 to 1023, rounding to the nearest value: 65535 gives 1023 and 32768
// gives 512. The largest sum, 65535 × 1023 + 32767, still fits in 32 bits.
uint16_t TenBits(uint16_t value) { return static_cast<uint16_t>((uint32_t{value} * 1023u + 32767u) / 65535u); }

THeifPtr<heif_image> MakeImage(const TImagePixels& source, const TDecodeContext& context) {
    const bool alpha = source.HasAlphaChannel();
    const bool high = source.BitsPerSample() == 16;
    // Brings any source layout to interleaved RGB or RGBA, so that the rows match one of the four
    // chroma layouts chosen below.
    const TImagePixels pixels = source.Converted(alpha ? TSampleLayout::RGBA : TSampleLayout::RGB, high ? 16 : 8, context);
    const heif_chroma chroma = high ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
                                    : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
    heif_image* raw = nullptr;
    CheckHeif(heif_image_create(pixels.Width(), pixels.Height(), heif_colorspace_RGB, chroma, &raw), SAVIFWriteError);
    THeifPtr<heif_image> image(raw);
    CheckHeif(heif_image_add_plane(image.get(), heif_channel_interleaved, pixels.Width(), pixels.Height(),
                                   high ? kHighBitDepth : 8),
              SAVIFWriteError);
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
    // The plane's rows may be longer than the picture's, so rows are copied one at a time by
    // stride. A stride shorter than a row would make the copy run past it, and is refused.
    if (plane == nullptr || stride < static_cast<int64_t>(pixels.RowBytes()))
        throw EHEIFError(Format(SAVIFWriteError, "no room for the samples"));
    for (int32_t y = 0; y < pixels.Height(); ++y) {
        uint8_t* target = plane + static_cast<ptrdiff_t>(y) * stride;
        if (!high) {
            const std::span<const uint8_t> row = pixels.Row(y);
            std::memcpy(target, row.data(), row.size());
            continue;
        }
        const std::span<const uint16_t> row = pixels.Row16(y);
        for (size_t i = 0; i < row.size(); ++i) {
            const uint16_t v = TenBits(row[i]);
            // The _LE layouts take each sample as two bytes, low byte first: 1023 (0x3FF) is
            // stored as FF 03.
            target[2 * i] = static_cast<uint8_t>(v);
            target[2 * i + 1] = static_cast<uint8_t>(v >> 8);
        }
    }
    return image;
}

}  // namespace

// A setting of 10 becomes 9 and a negative one becomes 0.
int EncoderSpeed(int speed) { return std::clamp(speed, 0, kMaxEncoderSpeed); }

void WriteAVIF(const TImagePixels& pixels, const TImageInfo& info, const TAVIFSettings& settings, TStream& stream,
               const TDecodeContext& context) {
    if (pixels.Empty()) throw EHEIFError(Format(SAVIFWriteError, "the picture is empty"));
    EnsureHeifStarted();
    // Declared before the encoder, image and handle, so that it is released after them.
    const THeifPtr<heif_context> heif(heif_context_alloc());
    if (!heif) throw EOutOfResources(SOutOfResources);
    heif_encoder* rawEncoder = nullptr;
    if (heif_context_get_encoder_for_format(heif.get(), heif_compression_AV1, &rawEncoder).code != heif_error_Ok ||
        rawEncoder == nullptr)
        throw EHEIFError(SAVIFNoEncoder);
    const THeifPtr<heif_encoder> encoder(rawEncoder);
    // Settings outside the range are pulled in and not refused: 120 encodes as 100.
    CheckHeif(heif_encoder_set_lossy_quality(encoder.get(), std::clamp(settings.Quality, 0, 100)), SAVIFWriteError);
    CheckHeif(heif_encoder_set_parameter_integer(encoder.get(), "speed", EncoderSpeed(settings.Speed)), SAVIFWriteError);
    // Full chroma at 8 bits: the encoder's own default, 4:2:0, loses too much colour of
    // photographs at the default quality. At 10 bits libheif asks the AV1 encoder for its
    // profile 2, which takes only 4:2:2 and aborts the process on anything else.
    const bool tenBits = pixels.BitsPerSample() == 16;
    // MakeImage decides on 10-bit samples by the same test of 16 bits per sample; the two must
    // stay in step, or the chroma setting would not suit the image's depth.
    CheckHeif(heif_encoder_set_parameter_string(encoder.get(), "chroma", tenBits ? "422" : "444"), SAVIFWriteError);
    CheckHeif(heif_encoder_set_parameter_string(encoder.get(), "tune", "psnr"), SAVIFWriteError);

    const THeifPtr<heif_image> image = MakeImage(pixels, context);
    if (!info.IccProfile.empty())
        CheckHeif(heif_image_set_raw_color_profile(image.get(), "prof", info.IccProfile.data(), info.IccProfile.size()),
                  SAVIFWriteError);

    const THeifPtr<heif_encoding_options> options(heif_encoding_options_alloc());
    if (!options) throw EOutOfResources(SOutOfResources);
    options->save_alpha_channel = 1;
    heif_image_handle* rawHandle = nullptr;
    CheckHeif(heif_context_encode_image(heif.get(), image.get(), encoder.get(), options.get(), &rawHandle),
              SAVIFWriteError);
    const THeifPtr<heif_image_handle> handle(rawHandle);
    if (!info.Exif.empty())
        CheckHeif(heif_context_add_exif_metadata(heif.get(), handle.get(), info.Exif.data(),
                                                 static_cast<int>(info.Exif.size())),
                  SAVIFWriteError);
    if (!info.Xmp.empty())
        CheckHeif(heif_context_add_XMP_metadata(heif.get(), handle.get(), info.Xmp.data(),
                                                static_cast<int>(info.Xmp.size())),
                  SAVIFWriteError);

    // The file is gathered in memory first, so the stream receives nothing unless every libheif
    // step has succeeded.
    std::vector<uint8_t> bytes;
    heif_writer writer{};
    writer.writer_api_version = 1;
    writer.write = AppendBytes;
    CheckHeif(heif_context_write(heif.get(), &writer, &bytes), SAVIFWriteError);
    stream.WriteBuffer(bytes);
}

}  // namespace varnel

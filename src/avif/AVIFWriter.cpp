#include "avif/AVIFWriter.h"

#include <algorithm>

#include "avif/AVIFErrors.h"
#include "avif/AVIFExif.h"
#include "avif/AVIFHandles.h"
#include "avif/AVIFOrientation.h"
#include "avif/AVIFReader.h"
#include "image/DecodeContext.h"
#include "platform/Format.h"

namespace varnel {

namespace {

constexpr int kHighBitDepth = 10;
constexpr uint32_t kMaxSide = AVIF_DEFAULT_IMAGE_DIMENSION_LIMIT;

uint16_t BigEndian16(const std::vector<uint8_t>& bytes, size_t at) {
    return static_cast<uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

// A picture read from an AVIF file without a profile keeps the primaries and transfer it was
// described with; any other is described as sRGB. The matrix is always the encoder's own
// choice, since the samples are converted afresh.
void SetColor(avifImage& image, const TImageInfo& info) {
    image.colorPrimaries = AVIF_COLOR_PRIMARIES_BT709;
    image.transferCharacteristics = AVIF_TRANSFER_CHARACTERISTICS_SRGB;
    image.matrixCoefficients = AVIF_MATRIX_COEFFICIENTS_BT601;
    if (!info.IccProfile.empty()) {
        avifImageSetProfileICC(&image, info.IccProfile.data(), info.IccProfile.size());
        return;
    }
    const auto nclx = std::ranges::find_if(info.FormatChunks, [](const TFormatChunk& chunk) {
        return chunk.Format == SAVIFFormatName && chunk.Name == kNclxChunk && chunk.Bytes.size() >= 6;
    });
    if (nclx == info.FormatChunks.end()) return;
    image.colorPrimaries = BigEndian16(nclx->Bytes, 0);
    image.transferCharacteristics = BigEndian16(nclx->Bytes, 2);
}

void SetMetadata(avifImage& image, const TImageInfo& info) {
    if (!info.Exif.empty()) {
        // The picture shows by irot and imir alone: an orientation tag left in the block would
        // turn it a second time in readers that honour both.
        std::vector<uint8_t> exif = info.Exif;
        ResetExifOrientation(exif);
        avifImageSetMetadataExif(&image, exif.data(), exif.size());
    }
    if (!info.Xmp.empty()) avifImageSetMetadataXMP(&image, info.Xmp.data(), info.Xmp.size());
    SetTransformsOfOrientation(image, info.Orientation);
}

}  // namespace

int QuantizerOfQuality(int quality) {
    const int clamped = std::clamp(quality, 0, 100);
    return ((100 - clamped) * AVIF_QUANTIZER_WORST_QUALITY + 50) / 100;
}

std::vector<uint8_t> EncodeAVIF(const TImagePixels& source, const TImageInfo& info, const TAVIFSettings& settings,
                                const TDecodeContext& context) {
    if (source.Empty()) throw EAVIF(Format(SAVIFWriteError, "the picture is empty"));
    // The reader's own limit: a file is never written that it would refuse.
    if (static_cast<uint32_t>(source.Width()) > kMaxSide || static_cast<uint32_t>(source.Height()) > kMaxSide)
        throw EAVIF(
            Format(SAVIFWriteError, Format("the picture is more than %u pixels wide or high", kMaxSide).c_str()));
    // A palette's see-through entries become alpha.
    const bool alpha = source.Layout() == TSampleLayout::Indexed ? source.HasTransparency() : source.HasAlphaChannel();
    const bool high = source.BitsPerSample() == 16;
    const bool grey = !LayoutIsColor(source.Layout());
    const TImagePixels pixels =
        source.Converted(alpha ? TSampleLayout::RGBA : TSampleLayout::RGB, high ? 16 : 8, context);

    const TAvifPtr<avifImage> image(avifImageCreate(static_cast<uint32_t>(pixels.Width()),
                                                    static_cast<uint32_t>(pixels.Height()), high ? kHighBitDepth : 8,
                                                    grey ? AVIF_PIXEL_FORMAT_YUV400 : AVIF_PIXEL_FORMAT_YUV444));
    if (!image) throw EOutOfResources(SOutOfResources);
    image->yuvRange = AVIF_RANGE_FULL;
    SetColor(*image, info);
    SetMetadata(*image, info);

    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, image.get());
    rgb.format = alpha ? AVIF_RGB_FORMAT_RGBA : AVIF_RGB_FORMAT_RGB;
    rgb.depth = high ? 16 : 8;
    // The library reads the samples only; its structure has no const pointer.
    rgb.pixels = const_cast<uint8_t*>(pixels.Row(0).data());
    rgb.rowBytes = static_cast<uint32_t>(pixels.RowBytes());
    CheckAvif(avifImageRGBToYUV(image.get(), &rgb), nullptr, SAVIFWriteError);

    const TAvifPtr<avifEncoder> encoder(avifEncoderCreate());
    if (!encoder) throw EOutOfResources(SOutOfResources);
    encoder->codecChoice = AVIF_CODEC_CHOICE_AOM;
    encoder->speed = std::clamp(settings.Speed, AVIF_SPEED_SLOWEST, AVIF_SPEED_FASTEST);
    const int quantizer = QuantizerOfQuality(settings.Quality);
    encoder->minQuantizer = encoder->maxQuantizer = quantizer;
    // Alpha is kept exactly, as the library's own tool keeps it: edges and see-through areas
    // cost little and show every error.
    encoder->minQuantizerAlpha = encoder->maxQuantizerAlpha = AVIF_QUANTIZER_LOSSLESS;
    TAvifBytes output;
    // The library encodes in one call without a progress hook: a stop is seen before and after it.
    PollStop();
    CheckAvif(avifEncoderWrite(encoder.get(), image.get(), output.Get()), &encoder->diag, SAVIFWriteError);
    PollStop();
    return {output.Data().data, output.Data().data + output.Data().size};
}

}  // namespace varnel

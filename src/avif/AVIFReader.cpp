#include "avif/AVIFReader.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "avif/AVIFErrors.h"
#include "avif/AVIFExif.h"
#include "avif/AVIFHandles.h"
#include "avif/AVIFOrientation.h"
#include "image/DecodeContext.h"
#include "image/ImageOrientation.h"
#include "platform/ImageLimits.h"

namespace varnel {

namespace {

constexpr size_t kBoxHeaderBytes = 8;
constexpr size_t kBrandBytes = 4;

bool IsAvifBrand(std::span<const uint8_t> brand) {
    const std::string_view text(reinterpret_cast<const char*>(brand.data()), brand.size());
    return text == "avif" || text == "avis";
}

uint32_t LimitOf(int64_t value, uint32_t libraryDefault) {
    return static_cast<uint32_t>(std::clamp<int64_t>(value, 1, libraryDefault));
}

// The library's own limits, no larger than its defaults, within the context's.
void SetLimits(avifDecoder& decoder, const TDecodeContext& context) {
    decoder.imageSizeLimit = LimitOf(context.Limits.MaxPixels, AVIF_DEFAULT_IMAGE_SIZE_LIMIT);
    decoder.imageDimensionLimit = LimitOf(kMaxImageDimension, AVIF_DEFAULT_IMAGE_DIMENSION_LIMIT);
    decoder.imageCountLimit = LimitOf(context.Limits.MaxFrames, AVIF_DEFAULT_IMAGE_COUNT_LIMIT);
    decoder.strictFlags = AVIF_STRICT_ENABLED;
}

void ReadColor(const avifImage& image, TImageInfo& info) {
    if (image.icc.size > 0) {
        info.IccProfile.assign(image.icc.data, image.icc.data + image.icc.size);
        return;
    }
    std::vector<uint8_t> bytes;
    for (const uint16_t value : {image.colorPrimaries, image.transferCharacteristics, image.matrixCoefficients}) {
        bytes.push_back(static_cast<uint8_t>(value >> 8));
        bytes.push_back(static_cast<uint8_t>(value));
    }
    bytes.push_back(image.yuvRange == AVIF_RANGE_FULL ? 1 : 0);
    info.FormatChunks.push_back({SAVIFFormatName, kNclxChunk, std::move(bytes)});
}

void ReadMetadata(const avifImage& image, TImageInfo& info) {
    if (image.exif.size > 0) {
        info.Exif = ExifFromPayload({image.exif.data, image.exif.size});
        // The turns are applied from irot and imir; a tag that repeated them must not turn the
        // picture again wherever the block is copied to.
        ResetExifOrientation(info.Exif);
    }
    if (image.xmp.size > 0) info.Xmp.assign(image.xmp.data, image.xmp.data + image.xmp.size);
    info.Orientation = 1;
}

// The decoded planes turned into samples by libavif, with the file's matrix and range, as its
// own tool turns them.
TImagePixels ConvertToRGB(const avifImage& image, const TDecodeContext& context) {
    const bool alpha = image.alphaPlane != nullptr;
    const int bits = image.depth > 8 ? 16 : 8;
    TImagePixels pixels(static_cast<int32_t>(image.width), static_cast<int32_t>(image.height),
                        alpha ? TSampleLayout::RGBA : TSampleLayout::RGB, bits, context);
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, &image);
    rgb.format = alpha ? AVIF_RGB_FORMAT_RGBA : AVIF_RGB_FORMAT_RGB;
    rgb.depth = static_cast<uint32_t>(bits);
    rgb.pixels = pixels.MutableRow(0).data();
    rgb.rowBytes = static_cast<uint32_t>(pixels.RowBytes());
    CheckAvif(avifImageYUVToRGB(&image, &rgb), nullptr, SAVIFReadError);
    return pixels;
}

}  // namespace

bool SniffAVIF(std::span<const uint8_t> head) {
    if (head.size() < kBoxHeaderBytes + kBrandBytes || std::memcmp(head.data() + 4, "ftyp", 4) != 0) return false;
    const size_t boxSize = size_t{head[0]} << 24 | size_t{head[1]} << 16 | size_t{head[2]} << 8 | head[3];
    const size_t end = std::min(head.size(), boxSize);
    if (IsAvifBrand(head.subspan(kBoxHeaderBytes, kBrandBytes))) return true;
    // After the major brand and its version, the compatible brands.
    for (size_t at = kBoxHeaderBytes + 2 * kBrandBytes; at + kBrandBytes <= end; at += kBrandBytes)
        if (IsAvifBrand(head.subspan(at, kBrandBytes))) return true;
    return false;
}

TImage ReadAVIF(std::span<const uint8_t> bytes, const TDecodeContext& context) {
    if (bytes.empty()) throw EInvalidGraphic(SEmptyFile);
    const TAvifPtr<avifDecoder> decoder(avifDecoderCreate());
    if (!decoder) throw EOutOfResources(SOutOfResources);
    SetLimits(*decoder, context);
    CheckAvif(avifDecoderSetIOMemory(decoder.get(), bytes.data(), bytes.size()), &decoder->diag, SAVIFReadError);
    CheckAvif(avifDecoderParse(decoder.get()), &decoder->diag, SAVIFReadError);
    const avifImage& header = *decoder->image;
    // The samples the picture will take, refused before the library decodes its planes.
    context.ValidateImageSize(header.width, header.height,
                              (decoder->alphaPresent ? 4 : 3) * (header.depth > 8 ? 16 : 8));
    CheckAvif(avifDecoderNextImage(decoder.get()), &decoder->diag, SAVIFReadError);
    // The library decodes in one call without a progress hook: a stop is seen after it.
    PollStop();

    const avifImage& image = *decoder->image;
    TImage picture(ConvertToRGB(image, context));
    Orient(picture, OrientationOfTransforms(image), context);
    ReadColor(image, picture.Info());
    ReadMetadata(image, picture.Info());
    return picture;
}

}  // namespace varnel

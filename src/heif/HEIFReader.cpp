/*
 * Turns the primary picture of a HEIF or AVIF stream into a TImage. ReadHEIF drives the steps in a
 * fixed order: the whole stream goes into memory, libheif parses it, the size is checked, the
 * picture is decoded to interleaved RGB or RGBA, and CopyPixels moves it into the program's own
 * rows. ReadColor and ReadMetadata then fill the picture's info from the image handle, not from
 * the decoded image. The libheif objects sit in THeifPtr owners, so an exception at one step frees
 * what the earlier ones made. SniffHEIF stands apart and looks only at the first bytes.
 */
#include "heif/HEIFReader.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string_view>
#include <vector>

#include "heif/HEIFExif.h"
#include "heif/HEIFHandles.h"
#include "image/ImagePixels.h"
#include "platform/Format.h"

namespace varnel {

namespace {

// libheif takes one limit for width and height alike: the larger of the two may not pass it.
int SideLimit(const TDecodeContext& context) {
    // No side can be longer than the whole pixel count, so MaxPixels itself serves as a first,
    // coarse limit; ValidateImageSize later checks the product. The floor of 1 keeps a zero or
    // negative MaxPixels from reaching libheif.
    const int64_t pixels = std::max<int64_t>(1, context.Limits.MaxPixels);
    return static_cast<int>(std::min<int64_t>({pixels, kMaxImageDimension, INT_MAX}));
}

// A sample of `bits` bits spread over 0..65535 by repeating its high bits below it (0 stays 0,
// the maximum becomes 65535); its top `bits` bits are the decoded sample, as heif-convert shifts
// it into a 16-bit PNG.
uint16_t FullRange(uint16_t value, int bits) {
    // bits must lie in 8..16, or a shift count turns negative; CopyPixels clamps it to 9..16. With
    // 10 bits, 512 gives 0x8000 | 0x20 = 0x8020, and 1023 gives 0xFFC0 | 0x3F = 65535. A value
    // above the maximum is first cut to it.
    const uint32_t v = std::min<uint32_t>(value, (1u << bits) - 1);
    return static_cast<uint16_t>(v << (16 - bits) | v >> (2 * bits - 16));
}

// An empty result stands for a block without data and for a failed read alike; ReadMetadata goes
// on in both cases.
std::vector<uint8_t> MetadataBlock(const heif_image_handle* handle, heif_item_id id) {
    std::vector<uint8_t> bytes(heif_image_handle_get_metadata_size(handle, id));
    if (bytes.empty()) return bytes;
    if (heif_image_handle_get_metadata(handle, id, bytes.data()).code != heif_error_Ok) bytes.clear();
    return bytes;
}

void ReadMetadata(const heif_image_handle* handle, TImageInfo& info) {
    const int count = heif_image_handle_get_number_of_metadata_blocks(handle, nullptr);
    if (count <= 0) return;
    std::vector<heif_item_id> ids(static_cast<size_t>(count));
    const int listed = heif_image_handle_get_list_of_metadata_block_IDs(handle, nullptr, ids.data(), count);
    // If fewer IDs are listed than were counted, the unfilled zeros at the end are dropped rather
    // than asked for as items.
    ids.resize(static_cast<size_t>(std::clamp(listed, 0, count)));
    for (const heif_item_id id : ids) {
        const std::string_view type = heif_image_handle_get_metadata_type(handle, id);
        const char* contentType = heif_image_handle_get_metadata_content_type(handle, id);
        // The first block that yields bytes wins; as long as the field is still empty, a later
        // block of the same kind is tried.
        if (type == "Exif" && info.Exif.empty()) {
            info.Exif = ExifOfHeifItem(MetadataBlock(handle, id));
            // libheif has applied the file's irot and imir; the EXIF tag only repeats them, and a
            // writer that copies the block must not make anybody turn the picture a second time.
            ResetExifOrientation(info.Exif);
        } else if (type == "mime" && contentType != nullptr && std::string_view(contentType) == "application/rdf+xml" &&
                   info.Xmp.empty()) {
            info.Xmp = MetadataBlock(handle, id);
        }
    }
    info.Orientation = 1;
}

// An ICC profile takes precedence: once the handle reports one, the nclx codes are not looked at,
// even if reading the profile fails and leaves it empty.
void ReadColor(const heif_image_handle* handle, TImageInfo& info) {
    const heif_color_profile_type type = heif_image_handle_get_color_profile_type(handle);
    if (type == heif_color_profile_type_prof || type == heif_color_profile_type_rICC) {
        info.IccProfile.resize(heif_image_handle_get_raw_color_profile_size(handle));
        if (info.IccProfile.empty() ||
            heif_image_handle_get_raw_color_profile(handle, info.IccProfile.data()).code != heif_error_Ok)
            info.IccProfile.clear();
        return;
    }
    if (type != heif_color_profile_type_nclx) return;
    heif_color_profile_nclx* raw = nullptr;
    const heif_error error = heif_image_handle_get_nclx_color_profile(handle, &raw);
    // Owned before the error is looked at, so that the early return frees it too.
    const THeifPtr<heif_color_profile_nclx> nclx(raw);
    if (error.code != heif_error_Ok || !nclx) return;
    // Primaries 1, transfer 13, matrix 6 and full range become 00 01 00 0D 00 06 01. The chunk is
    // filed under the AVIF name for HEIF files as well.
    std::vector<uint8_t> bytes;
    for (const int value : {static_cast<int>(nclx->color_primaries), static_cast<int>(nclx->transfer_characteristics),
                            static_cast<int>(nclx->matrix_coefficients)}) {
        bytes.push_back(static_cast<uint8_t>(value >> 8));
        bytes.push_back(static_cast<uint8_t>(value));
    }
    bytes.push_back(nclx->full_range_flag != 0 ? 1 : 0);
    info.FormatChunks.push_back({SAVIFFormatName, kNclxChunk, std::move(bytes)});
}

void WarnOfDecoding(heif_image* image, const TDecodeContext& context) {
    // With no room given for results, the call returns just the number of warnings; the loop then
    // fetches them one at a time.
    const int count = heif_image_get_decoding_warnings(image, 0, nullptr, 0);
    for (int i = 0; i < count; ++i) {
        heif_error warning{};
        if (heif_image_get_decoding_warnings(image, i, &warning, 1) != 1) break;
        context.Warn(warning.message != nullptr && *warning.message != '\0' ? warning.message : SPictureDamaged);
    }
}

TImagePixels CopyPixels(const heif_image* image, bool alpha, bool highDepth, const TDecodeContext& context) {
    const int width = heif_image_get_primary_width(image);
    const int height = heif_image_get_primary_height(image);
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
    const int channels = alpha ? 4 : 3;
    const int bytesPerSample = highDepth ? 2 : 1;
    // Rows may be padded, so the stride can exceed the samples' width but must not fall short of
    // it, or the copy would read past the row. The product is taken in 64 bits so that a wide
    // picture cannot overflow it.
    if (plane == nullptr || width <= 0 || height <= 0 ||
        stride < static_cast<int64_t>(width) * channels * bytesPerSample)
        throw EHEIFError(Format(SHEIFReadError, "the decoded picture has no usable samples"));
    TImagePixels pixels(width, height, alpha ? TSampleLayout::RGBA : TSampleLayout::RGB, highDepth ? 16 : 8, context);
    const int bits = highDepth ? std::clamp(heif_image_get_bits_per_pixel_range(image, heif_channel_interleaved), 9, 16) : 8;
    for (int y = 0; y < height; ++y) {
        const uint8_t* source = plane + static_cast<ptrdiff_t>(y) * stride;
        if (!highDepth) {
            const std::span<uint8_t> row = pixels.MutableRow(y);
            std::memcpy(row.data(), source, row.size());
            continue;
        }
        const std::span<uint16_t> row = pixels.MutableRow16(y);
        // Samples lie low byte first, as the _LE chroma asked for; joining them by hand keeps the
        // result independent of the machine's byte order.
        for (size_t i = 0; i < row.size(); ++i)
            row[i] = FullRange(static_cast<uint16_t>(source[2 * i] | source[2 * i + 1] << 8), bits);
    }
    return pixels;
}

}  // namespace

bool SniffHEIF(std::span<const uint8_t> head, bool avif) {
    // Twelve bytes hold the box size, the ftyp mark and the major brand, 4 bytes each; anything
    // shorter is no match.
    if (head.size() < 12 || std::memcmp(head.data() + 4, "ftyp", 4) != 0) return false;
    const char* mime = heif_get_file_mime_type(head.data(), static_cast<int>(head.size()));
    const std::string_view type = mime != nullptr ? mime : "";
    if (avif) return type == "image/avif" || type == "image/avif-sequence";
    return type == "image/heic" || type == "image/heif" || type == "image/heic-sequence" ||
           type == "image/heif-sequence";
}

TImage ReadHEIF(TStream& stream, const TDecodeContext& context) {
    if (stream.Remaining() <= 0) throw EInvalidGraphic(SEmptyFile);
    // libheif reads from this buffer without copying it, so it must outlive the context. Being
    // declared first, it is destroyed last.
    const std::vector<uint8_t> bytes = stream.ReadRemaining();
    EnsureHeifStarted();
    const THeifPtr<heif_context> heif(heif_context_alloc());
    if (!heif) throw EOutOfResources(SOutOfResources);
    // Must be set before the file is read, so that the limit holds during parsing too.
    heif_context_set_maximum_image_size_limit(heif.get(), SideLimit(context));
    CheckHeif(heif_context_read_from_memory_without_copy(heif.get(), bytes.data(), bytes.size(), nullptr),
              SHEIFReadError);

    heif_image_handle* rawHandle = nullptr;
    CheckHeif(heif_context_get_primary_image_handle(heif.get(), &rawHandle), SHEIFReadError);
    const THeifPtr<heif_image_handle> handle(rawHandle);

    // These two flags settle the bits per pixel that are checked, the chroma asked of libheif and
    // the layout CopyPixels expects; the three must change together. Alpha with 10-bit samples
    // means 64 bits per pixel, RRGGBBAA and 16-bit RGBA.
    const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
    const bool highDepth = heif_image_handle_get_luma_bits_per_pixel(handle.get()) > 8;
    // Turning the picture keeps its pixel count: the stored size answers for the decoded one.
    context.ValidateImageSize(heif_image_handle_get_width(handle.get()), heif_image_handle_get_height(handle.get()),
                              (alpha ? 4 : 3) * (highDepth ? 16 : 8));

    const THeifPtr<heif_decoding_options> options(heif_decoding_options_alloc());
    if (!options) throw EOutOfResources(SOutOfResources);
    options->ignore_transformations = 0;
    // Left at 0 so that 10 and 12-bit samples keep their depth, as the 16-bit chroma below needs.
    options->convert_hdr_to_8bit = 0;
    const heif_chroma chroma = highDepth ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
                                         : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
    heif_image* rawImage = nullptr;
    const heif_error decoded = heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, chroma, options.get());
    // Takes ownership before CheckHeif can throw, so that an image handed out along with an error
    // is still released.
    const THeifPtr<heif_image> image(rawImage);
    CheckHeif(decoded, SHEIFReadError);
    if (!image) throw EHEIFError(Format(SHEIFReadError, "no picture was decoded"));
    WarnOfDecoding(image.get(), context);

    TImage picture(CopyPixels(image.get(), alpha, highDepth, context));
    ReadColor(handle.get(), picture.Info());
    ReadMetadata(handle.get(), picture.Info());
    return picture;
}

}  // namespace varnel

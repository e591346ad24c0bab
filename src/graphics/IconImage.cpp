#include "graphics/IconImage.h"

#include <algorithm>
#include <memory>
#include <tuple>

#include "graphics/Bitmap.h"
#include "graphics/FileFormats.h"
#include "graphics/IconDIB.h"
#include "platform/ByteReader.h"
#include "platform/Exceptions.h"
#include "platform/ImageLimits.h"
#include "platform/Stream.h"

namespace varnel {

namespace {

constexpr size_t kDirectoryHeaderBytes = 6;
constexpr size_t kDirectoryEntryBytes = 16;
constexpr int32_t kStandardIconSize = 32;
constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

TIconPNGDecoder pngDecoder = nullptr;

[[noreturn]] void Invalid() { throw EInvalidGraphic(SInvalidIcon); }

bool IsPng(TByteReader image) {
    if (!image.Has(0, sizeof kPngSignature)) return false;
    return std::equal(std::begin(kPngSignature), std::end(kPngSignature), image.Span().begin());
}

// Size and depth from the image's own header, which is what gets drawn (the directory's size
// bytes only say 0 for 256 and are often wrong).
void DescribeEntry(TByteReader image, TIconEntry& entry) {
    if (IsPng(image)) {
        entry.Png = true;
        // 26 bytes reach through the signature (8), the chunk's length and type (8), width and
        // height (8), bit depth and colour type. A failed check leaves Png set but Usable false.
        if (!image.Has(0, 26) || image.U8(12) != 'I' || image.U8(13) != 'H' || image.U8(14) != 'D' ||
            image.U8(15) != 'R')
            return;
        const uint32_t width = image.U32BE(16), height = image.U32BE(20);
        // Larger values would turn negative in the casts below.
        if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX) return;
        entry.Width = static_cast<int32_t>(width);
        entry.Height = static_cast<int32_t>(height);
        // Every PNG image is decoded to 32 bits with alpha.
        entry.BitCount = 32;
        entry.Usable = true;
        return;
    }
    const std::optional<TDIBHeader> header = ParseDIBHeader(image);
    // Rows are stored bottom-up, the AND mask below the colour rows: the height counts both.
    if (!header || header->Height < 2) return;
    entry.Width = header->Width;
    // A 32 × 32 icon stores height 64. The test above also drops top-down (negative) heights and a
    // height of 1, which would halve to 0.
    entry.Height = header->Height / 2;
    entry.BitCount = header->BitCount;
    entry.Usable = true;
}

TIconImage DecodeBitmapEntry(TByteReader image, const TDecodeContext& context) {
    const std::optional<TDIBHeader> header = ParseDIBHeader(image);
    if (!header || header->Height < 2) Invalid();
    const int32_t height = header->Height / 2;
    const TByteReader bits = image.From(header->InfoBytes);
    std::optional<TDIBPixels> colors = DecodeDIBRows(*header, height, bits, context);
    if (!colors) Invalid();

    TIconImage icon;
    icon.Width = colors->Width;
    icon.Height = height;
    icon.BitCount = header->BitCount;
    icon.AlphaUsed = colors->AlphaUsed;
    icon.Pixels = std::move(colors->Pixels);
    icon.AndMask.assign(icon.Pixels.size(), 0);

    // The AND mask: 1 bit per pixel, rows padded to 4 bytes, bottom-up, after the colour rows.
    // Files that leave it out (some 32-bit images) get an all-opaque mask.
    const uint64_t colorBytes = static_cast<uint64_t>(AlignedRowBytes(icon.Width, header->BitCount)) * height;
    const uint64_t maskRow = static_cast<uint64_t>(AlignedRowBytes(icon.Width, 1));
    const TByteReader mask = bits.Sub(colorBytes, maskRow * height);
    if (mask.Size() == maskRow * height) {
        for (int32_t y = 0; y < height; ++y) {
            const uint64_t row = static_cast<uint64_t>(height - 1 - y) * maskRow;
            for (int32_t x = 0; x < icon.Width; ++x)
                icon.AndMask[static_cast<size_t>(y) * icon.Width + x] = (mask.U8(row + (x >> 3)) >> (7 - (x & 7))) & 1;
        }
    }
    if (!icon.AlphaUsed) {
        // Colours stay opaque; the mask alone makes pixels see-through.
        for (uint32_t& p : icon.Pixels) p |= 0xFF000000u;
    }
    return icon;
}

// Without the PNG unit's decoder: the registered "png" graphic, a bitmap without alpha.
bool DecodePngThroughRegistry(std::span<const uint8_t> png, int32_t& width, int32_t& height,
                              std::vector<uint32_t>& pixels) {
    const TGraphicClass* pngClass = TFileFormatsList::Instance().FindExt("png");
    if (pngClass == nullptr) return false;
    std::unique_ptr<TGraphic> graphic = pngClass->Create();
    // Pixels are read through TBitmap's storage, so a registered class that is not a TBitmap
    // counts as no decoder.
    auto* bitmap = dynamic_cast<TBitmap*>(graphic.get());
    if (bitmap == nullptr) return false;
    TMemoryStream stream(std::vector<uint8_t>(png.begin(), png.end()));
    bitmap->LoadFromStream(stream);
    const TPixelStorage& storage = bitmap->Storage();
    width = storage.Width();
    height = storage.Height();
    pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const TColor c = storage.PixelColor(x, y);
            pixels[static_cast<size_t>(y) * width + x] =
                0xFF000000u | static_cast<uint32_t>(GetRValue(c)) << 16 | static_cast<uint32_t>(GetGValue(c)) << 8 |
                GetBValue(c);
        }
    return true;
}

TIconImage DecodePngEntry(TByteReader image, const TIconEntry& entry) {
    TIconImage icon;
    bool decoded = false;
    try {
        decoded = pngDecoder != nullptr
                      ? pngDecoder(image.Span(), icon.Width, icon.Height, icon.Pixels)
                      : DecodePngThroughRegistry(image.Span(), icon.Width, icon.Height, icon.Pixels);
    } catch (const EOutOfResources&) {
        // Passed on unchanged, so that a lack of resources is not reported as an invalid icon.
        throw;
    } catch (const Exception&) {
        decoded = false;  // a broken PNG inside an icon is a broken icon
    }
    // The size limit was checked against the entry's size before decoding, so the decoder must
    // deliver exactly that size. The pixel count must match too, because Transparent indexes the
    // vector by Width.
    if (!decoded || icon.Width != entry.Width || icon.Height != entry.Height ||
        icon.Pixels.size() != static_cast<size_t>(icon.Width) * static_cast<size_t>(icon.Height))
        Invalid();
    icon.BitCount = 32;
    icon.Png = true;
    // A fully opaque PNG counts as having no used alpha; the all-zero mask then keeps every pixel
    // opaque.
    icon.AlphaUsed = std::any_of(icon.Pixels.begin(), icon.Pixels.end(),
                                 [](uint32_t p) { return (p >> 24) != 0xFF; });
    icon.AndMask.assign(icon.Pixels.size(), 0);
    return icon;
}

}  // namespace

bool TIconImage::Transparent(int32_t x, int32_t y) const {
    // No bounds check: x and y must lie inside the image. With alpha, 127 is see-through and 128
    // is not.
    const size_t i = static_cast<size_t>(y) * Width + x;
    return AlphaUsed ? (Pixels[i] >> 24) < 0x80 : AndMask[i] != 0;
}

std::vector<TIconEntry> ReadIconDirectory(std::span<const uint8_t> bytes) {
    const TByteReader file(bytes);
    if (!file.Has(0, kDirectoryHeaderBytes)) Invalid();
    if (file.U16(2) > 1) Invalid();
    const uint16_t count = file.U16(4);
    // Checks the whole table before the entries are allocated and read: two entries need 6 + 2 *
    // 16 = 38 bytes.
    if (count == 0 || !file.Has(kDirectoryHeaderBytes, uint64_t{count} * kDirectoryEntryBytes)) Invalid();
    std::vector<TIconEntry> entries(count);
    for (uint16_t i = 0; i < count; ++i) {
        const uint64_t at = kDirectoryHeaderBytes + uint64_t{i} * kDirectoryEntryBytes;
        TIconEntry& e = entries[i];
        e.Bytes = file.U32(at + 8);
        e.Offset = file.U32(at + 12);
        if (e.Bytes == 0 || !file.Has(e.Offset, e.Bytes)) Invalid();
        DescribeEntry(file.Sub(e.Offset, e.Bytes), e);
    }
    return entries;
}

int ChooseIconEntry(const std::vector<TIconEntry>& entries, int displayBitsPerPixel) {
    // Smaller keys are better; compared member by member.
    const auto key = [&](const TIconEntry& e) {
        const bool exact = e.Width == kStandardIconSize && e.Height == kStandardIconSize;
        const bool shown = e.BitCount <= displayBitsPerPixel;
        // Negated so that deeper is better among depths the display shows. At 8 bits per pixel,
        // depths 4, 8, 24 and 32 rank as 8, 4, 24, 32.
        const int depth = shown ? -e.BitCount : e.BitCount;
        const bool larger = e.Width >= kStandardIconSize && e.Height >= kStandardIconSize;
        const int64_t area = int64_t{e.Width} * e.Height;
        // Depth comes before size: on a 32-bit display a 16 × 16 image with 32 bits beats a 48 ×
        // 48 one with 8. At equal depth 48 × 48 (2304) beats 64 × 64 (4096), and 24 × 24 (-576)
        // beats 16 × 16 (-256).
        return std::make_tuple(exact ? 0 : 1, shown ? 0 : 1, depth, larger ? 0 : 1, larger ? area : -area);
    };
    int best = -1;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (!entries[i].Usable) continue;
        // The strict comparison keeps the earlier entry on a tie.
        if (best < 0 || key(entries[i]) < key(entries[best])) best = static_cast<int>(i);
    }
    return best;
}

TIconImage DecodeIconEntry(std::span<const uint8_t> bytes, const TIconEntry& entry, const TDecodeContext& context) {
    const TByteReader image = TByteReader(bytes).Sub(entry.Offset, entry.Bytes);
    if (!entry.Usable || image.Size() != entry.Bytes) Invalid();
    // Beyond what any bitmap may hold the entry is no image at all; beyond the context's limits
    // it is refused as too large. A PNG image is checked here by its header's size, which the
    // decoded image must have.
    if (!ImageSizeAllowed(entry.Width, entry.Height, 32)) Invalid();
    context.CheckImageSize(entry.Width, entry.Height, 32);
    return entry.Png ? DecodePngEntry(image, entry) : DecodeBitmapEntry(image, context);
}

// Null switches back to decoding through the format registry.
void SetIconPNGDecoder(TIconPNGDecoder decoder) { pngDecoder = decoder; }
TIconPNGDecoder IconPNGDecoder() { return pngDecoder; }

}  // namespace varnel

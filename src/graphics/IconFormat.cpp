#include "graphics/IconFormat.h"

#include "graphics/GraphicOrigin.h"
#include "graphics/Icon.h"
#include "graphics/IconImage.h"
#include "platform/Exceptions.h"

namespace varnel {

namespace {

// An icon image as RGBA: its alpha channel when it uses one, else opaque except where the AND
// mask lets the surface show through.
TImagePixels PixelsOfIcon(const TIconImage& icon, const TDecodeContext& context) {
    TImagePixels pixels(icon.Width, icon.Height, TSampleLayout::RGBA, 8, context);
    for (int32_t y = 0; y < icon.Height; ++y) {
        const std::span<uint8_t> row = pixels.MutableRow(y);
        for (int32_t x = 0; x < icon.Width; ++x) {
            const size_t i = static_cast<size_t>(y) * static_cast<size_t>(icon.Width) + static_cast<size_t>(x);
            const uint32_t argb = icon.Pixels[i];
            uint8_t* p = row.data() + 4 * static_cast<size_t>(x);
            p[0] = static_cast<uint8_t>(argb >> 16);
            p[1] = static_cast<uint8_t>(argb >> 8);
            p[2] = static_cast<uint8_t>(argb);
            if (icon.AlphaUsed)
                p[3] = static_cast<uint8_t>(argb >> 24);
            else
                p[3] = i < icon.AndMask.size() && icon.AndMask[i] != 0 ? 0 : 255;
        }
    }
    return pixels;
}

std::vector<TImageFrame> IconFrames(TGraphic& graphic, const TDecodeContext& context) {
    std::vector<TImageFrame> frames;
    frames.push_back(TImageFrame{PixelsOfIcon(static_cast<TIcon&>(graphic).Image(), context)});
    return frames;
}

// The entry to resample to the target: the smallest that covers it, else the largest; of two
// the same size, the deeper.
int EntryNearest(const std::vector<TIconEntry>& entries, TPictureSize target, int usual) {
    int best = usual;
    const auto area = [&](int i) { return int64_t{entries[i].Width} * entries[i].Height; };
    const auto covers = [&](int i) { return entries[i].Width >= target.Width && entries[i].Height >= target.Height; };
    for (int i = 0; i < static_cast<int>(entries.size()); ++i) {
        if (!entries[i].Usable || i == best) continue;
        const bool better =
            covers(i) != covers(best) ? covers(i)
            : area(i) != area(best)   ? (covers(i) ? area(i) < area(best) : area(i) > area(best))
                                      : entries[i].BitCount > entries[best].BitCount;
        if (better) best = i;
    }
    return best;
}

// With a resize to come, the picture is the entry nearest its target, measured by the entry
// the icon shows at its usual size.
TImage ReadIconForTarget(TStream& stream, const TDecodeContext& context) {
    const std::vector<uint8_t> bytes = stream.ReadRemaining();
    const std::vector<TIconEntry> entries = ReadIconDirectory(bytes);
    const int usual = ChooseIconEntry(entries, context.DisplayBitsPerPixel);
    if (usual < 0) throw EInvalidGraphic(SInvalidIcon);
    const TPictureSize natural{entries[usual].Width, entries[usual].Height};
    const int chosen = EntryNearest(entries, context.TargetSize(natural.Width, natural.Height), usual);
    TImage picture(PixelsOfIcon(DecodeIconEntry(bytes, entries[chosen], context), context));
    const TPictureSize read{picture.Width(), picture.Height()};
    if (read != natural) picture.SetNaturalSize(natural, read);
    return picture;
}

TFormatDescriptor MakeIconFormat() {
    TFormatDescriptor format;
    format.Name = "ICO";
    format.ReadPlace = TReadPlace::Program;
    format.Extensions = {{"ico", "Icons"}};
    format.MimeTypes = {"image/vnd.microsoft.icon", "image/x-icon", "image/x-ico"};
    format.Sniff = [](std::span<const uint8_t> head) { return StartsWith(head, {0, 0, 1, 0}); };
    // Not opaque: the mask is transparency, which only a GIF destination took over so far.
    format.Read = [](TStream& stream, const TDecodeContext& context) {
        if (context.TargetSize) return ReadIconForTarget(stream, context);
        return ReadThroughGraphic(std::make_unique<TIcon>(), stream, context, NeverOpaque, IconFrames);
    };
    return format;
}

}  // namespace

const TFormatDescriptor& IconFormat() {
    static const TFormatDescriptor format = MakeIconFormat();
    return format;
}

}  // namespace varnel

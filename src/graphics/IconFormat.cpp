#include "graphics/IconFormat.h"

#include "graphics/GraphicOrigin.h"
#include "graphics/Icon.h"

namespace varnel {

namespace {

// The chosen entry as RGBA: its alpha channel when it uses one, else opaque except where the
// AND mask lets the surface show through.
std::vector<TImageFrame> IconFrames(TGraphic& graphic, const TDecodeContext& context) {
    const TIconImage& icon = static_cast<TIcon&>(graphic).Image();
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
    std::vector<TImageFrame> frames;
    frames.push_back(TImageFrame{std::move(pixels)});
    return frames;
}

TFormatDescriptor MakeIconFormat() {
    TFormatDescriptor format;
    format.Name = "ICO";
    format.Extensions = {{"ico", "Icons"}};
    format.MimeTypes = {"image/vnd.microsoft.icon", "image/x-icon", "image/x-ico"};
    format.Sniff = [](std::span<const uint8_t> head) { return StartsWith(head, {0, 0, 1, 0}); };
    // Not opaque: the mask is transparency, which only a GIF destination took over so far.
    format.Read = [](TStream& stream, const TDecodeContext& context) {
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

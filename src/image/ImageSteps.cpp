/*
 * Fits a picture to its destination by changing its frame list: one canvas-sized frame, alpha
 * composited onto a colour, or 16-bit samples rounded to 8. The three steps each look at the
 * frames through Frames first and return when there is nothing to do. Only then do they ask for
 * MutableFrames or hand over a new list with SetFrames. New samples are allocated under the decode
 * context, whose limits can end a step with an exception.
 */
#include "image/ImageSteps.h"

#include <algorithm>

namespace varnel {

namespace {

// c over b with alpha a, all at the same maximum, rounded.
template <typename T, unsigned Max>
T Over(unsigned c, unsigned a, unsigned b) {
    // Max / 2 turns the truncating division into rounding: 200 over 100 at alpha 128 gives (25600
    // + 12700 + 127) / 255 = 150. At 65535 the largest sum is 65535 × 65535 + 32767 = 4294868992,
    // which still fits 32 unsigned bits.
    return static_cast<T>((c * a + b * (Max - a) + Max / 2) / Max);
}

// Judged without reading a pixel: a translucent palette entry counts even if no index uses it, and
// an alpha channel counts even if all opaque, so that flattening removes the channel too.
bool AnyTransparency(const TImagePixels& pixels) {
    if (pixels.Layout() == TSampleLayout::Indexed) {
        for (const TImageColor& c : pixels.Palette())
            if (c.Alpha != 255) return true;
        return false;
    }
    return pixels.HasAlphaChannel();
}

TImagePixels Flattened(const TImagePixels& pixels, const TImageColor& background, const TDecodeContext& context) {
    if (pixels.Layout() == TSampleLayout::Indexed) {
        // The copy shares its samples with the source; only the palette differs, so no samples are
        // allocated.
        TImagePixels result = pixels;
        std::vector<TImageColor> palette = pixels.Palette();
        for (TImageColor& c : palette)
            c = {Over<uint8_t, 255>(c.Red, c.Alpha, background.Red), Over<uint8_t, 255>(c.Green, c.Alpha, background.Green),
                 Over<uint8_t, 255>(c.Blue, c.Alpha, background.Blue), 255};
        result.SetPalette(std::move(palette));
        return result;
    }
    // A grey picture over a coloured background becomes colour.
    const bool grey = !LayoutIsColor(pixels.Layout());
    const bool greyBackground = background.Red == background.Green && background.Green == background.Blue;
    // Grey with alpha over (200, 200, 200) stays grey; over (255, 0, 0) it needs three channels.
    // Both working layouts keep alpha as their last sample.
    const TSampleLayout layout = grey && greyBackground ? TSampleLayout::GreyAlpha : TSampleLayout::RGBA;
    const int bits = pixels.BitsPerSample();
    const TImagePixels source = pixels.Converted(layout, bits, context);
    TImagePixels result(source.Width(), source.Height(), layout == TSampleLayout::GreyAlpha ? TSampleLayout::Grey : TSampleLayout::RGB,
                        bits, context);
    const int inChannels = source.Channels();
    const int outChannels = result.Channels();
    const unsigned back8[3] = {background.Red, background.Green, background.Blue};
    for (int32_t y = 0; y < source.Height(); ++y) {
        const std::span<const uint8_t> in8 = source.Row(y);
        const std::span<uint8_t> out8 = result.MutableRow(y);
        // The same row seen as 16-bit samples, used only when bits is 16; the offsets below count
        // samples, not bytes.
        const auto* in16 = reinterpret_cast<const uint16_t*>(in8.data());
        auto* out16 = reinterpret_cast<uint16_t*>(out8.data());
        for (int32_t x = 0; x < source.Width(); ++x) {
            const size_t in = static_cast<size_t>(x) * static_cast<size_t>(inChannels);
            const size_t out = static_cast<size_t>(x) * static_cast<size_t>(outChannels);
            const size_t alpha = in + static_cast<size_t>(inChannels - 1);
            for (size_t c = 0; c < static_cast<size_t>(outChannels); ++c) {
                // The 8-bit background is widened by 257, so 255 becomes exactly 65535.
                if (bits == 16)
                    out16[out + c] = Over<uint16_t, 65535>(in16[in + c], in16[alpha], back8[c] * 257u);
                else
                    out8[out + c] = Over<uint8_t, 255>(in8[in + c], in8[alpha], back8[c]);
            }
        }
    }
    return result;
}

}  // namespace

void KeepFirstFrame(TImage& image, const TDecodeContext& context) {
    const std::vector<TImageFrame>& frames = image.Frames(context);
    if (frames.empty()) return;
    const TImageFrame& first = frames.front();
    const bool covers = first.Left == 0 && first.Top == 0 && first.Pixels.Width() == image.Width() &&
                        first.Pixels.Height() == image.Height();
    if (frames.size() == 1 && covers) return;
    // Only Pixels is filled in; offsets, delay and the rest keep the defaults of a new frame.
    TImageFrame only;
    if (covers) {
        only.Pixels = first.Pixels;
    } else {
        // RGBA leaves the uncovered canvas transparent, as new samples are zeroed. The depth
        // stays, so rows can be copied as bytes.
        const TImagePixels source = first.Pixels.Converted(TSampleLayout::RGBA, first.Pixels.BitsPerSample(), context);
        only.Pixels = TImagePixels(image.Width(), image.Height(), TSampleLayout::RGBA, source.BitsPerSample(), context);
        const size_t pixelBytes = source.PixelBytes();
        for (int32_t y = 0; y < source.Height(); ++y) {
            // Reckoned in 64 bits, since an offset near the int32_t limit plus y would overflow.
            const int64_t canvasY = int64_t{first.Top} + y;
            if (canvasY < 0 || canvasY >= image.Height()) continue;
            // Clips the row to the canvas: with Left -10, a width of 50 and a canvas 30 wide,
            // source pixels 10 to 39 land in columns 0 to 29.
            const int64_t left = std::max<int64_t>(first.Left, 0);
            const int64_t right = std::min<int64_t>(int64_t{first.Left} + source.Width(), image.Width());
            if (left >= right) continue;
            const std::span<const uint8_t> in = source.Row(y);
            const std::span<uint8_t> out = only.Pixels.MutableRow(static_cast<int32_t>(canvasY));
            std::copy(in.begin() + static_cast<ptrdiff_t>((left - first.Left) * static_cast<int64_t>(pixelBytes)),
                      in.begin() + static_cast<ptrdiff_t>((right - first.Left) * static_cast<int64_t>(pixelBytes)),
                      out.begin() + static_cast<ptrdiff_t>(left * static_cast<int64_t>(pixelBytes)));
        }
    }
    std::vector<TImageFrame> result;
    result.push_back(std::move(only));
    // Comes last because first refers into the list being replaced.
    image.SetFrames(std::move(result));
}

void FlattenOnto(TImage& image, const TImageColor& background, const TDecodeContext& context) {
    const std::vector<TImageFrame>& frames = image.Frames(context);
    if (std::none_of(frames.begin(), frames.end(), [](const TImageFrame& f) { return AnyTransparency(f.Pixels); })) return;
    for (TImageFrame& frame : image.MutableFrames(context))
        if (AnyTransparency(frame.Pixels)) frame.Pixels = Flattened(frame.Pixels, background, context);
}

void ReduceToEightBits(TImage& image, const TDecodeContext& context) {
    const std::vector<TImageFrame>& frames = image.Frames(context);
    if (std::none_of(frames.begin(), frames.end(), [](const TImageFrame& f) { return f.Pixels.BitsPerSample() == 16; }))
        return;
    // The layout is kept, so alpha survives. Indexed frames are always 8 bits and never reach
    // Converted, which has no indexed target.
    for (TImageFrame& frame : image.MutableFrames(context))
        if (frame.Pixels.BitsPerSample() == 16) frame.Pixels = frame.Pixels.Converted(frame.Pixels.Layout(), 8, context);
}

}  // namespace varnel

// TImagePixels, the samples of one decoded picture: grey, grey with alpha, RGB, RGBA or
// palette indices, 8 or 16 bits per sample, rows top-down and packed without padding. Copies
// share their samples until one of them writes (copy on write).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/PixelBuffer.h"

namespace varnel {

class TDecodeContext;

enum class TSampleLayout { Grey, GreyAlpha, RGB, RGBA, Indexed };

// Samples per pixel of a layout (an index counts as one).
constexpr int ChannelCount(TSampleLayout layout) {
    switch (layout) {
        case TSampleLayout::Grey:
        case TSampleLayout::Indexed: return 1;
        case TSampleLayout::GreyAlpha: return 2;
        case TSampleLayout::RGB: return 3;
        case TSampleLayout::RGBA: return 4;
    }
    return 1;
}
constexpr bool LayoutHasAlpha(TSampleLayout layout) {
    return layout == TSampleLayout::GreyAlpha || layout == TSampleLayout::RGBA;
}
constexpr bool LayoutIsColor(TSampleLayout layout) {
    return layout == TSampleLayout::RGB || layout == TSampleLayout::RGBA || layout == TSampleLayout::Indexed;
}

// One palette entry of an indexed picture, with its own opacity (255: opaque).
struct TImageColor {
    uint8_t Red = 0, Green = 0, Blue = 0, Alpha = 255;
    friend bool operator==(const TImageColor&, const TImageColor&) = default;
};

class TImagePixels {
public:
    TImagePixels() = default;
    // Zeroed samples of the given shape. The size is checked against the context's limits
    // (EOutOfResources or the context's own refusal) before anything is allocated; 16-bit
    // samples are kept as native uint16_t values; indexed pixels are always 8 bits.
    TImagePixels(int32_t width, int32_t height, TSampleLayout layout, int bitsPerSample,
                 const TDecodeContext& context);

    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    bool Empty() const { return width_ == 0 || height_ == 0; }
    TSampleLayout Layout() const { return layout_; }
    int BitsPerSample() const { return bitsPerSample_; }
    int Channels() const { return ChannelCount(layout_); }
    bool HasAlphaChannel() const { return LayoutHasAlpha(layout_); }
    // Whether some pixel is not fully opaque: an alpha sample below its maximum, or an index
    // whose palette entry is not opaque.
    bool HasTransparency() const;
    size_t RowBytes() const { return rowBytes_; }
    size_t PixelBytes() const { return static_cast<size_t>(Channels()) * (bitsPerSample_ / 8); }

    std::span<const uint8_t> Row(int32_t y) const;
    // Ends sharing first.
    std::span<uint8_t> MutableRow(int32_t y);
    std::span<const uint16_t> Row16(int32_t y) const;
    std::span<uint16_t> MutableRow16(int32_t y);

    const std::vector<TImageColor>& Palette() const { return palette_; }
    void SetPalette(std::vector<TImageColor> palette) { palette_ = std::move(palette); }

    // The same pixels in another layout or depth: indices through the palette, grey to colour
    // and back (grey as the rounded mean of 0.299 R + 0.587 G + 0.114 B), alpha added as opaque
    // or dropped, 16 bits to 8 by rounding (v × 255 + 32767) / 65535 and 8 to 16 by v × 257.
    // Indexed as a target is not offered: choosing a palette is a quantizer's job.
    TImagePixels Converted(TSampleLayout layout, int bitsPerSample, const TDecodeContext& context) const;

private:
    int32_t width_ = 0;
    int32_t height_ = 0;
    TSampleLayout layout_ = TSampleLayout::RGB;
    int bitsPerSample_ = 8;
    size_t rowBytes_ = 0;
    std::shared_ptr<TPixelBuffer> samples_;
    std::vector<TImageColor> palette_;
};

}  // namespace varnel

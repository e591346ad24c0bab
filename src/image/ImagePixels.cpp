/*
 * Stores a picture's samples in one tightly packed buffer and converts between sample layouts and
 * depths. Readers get views of rows through Row and Row16; writers go through MutableRow, which
 * first separates a buffer shared with another picture. Converted brings each row to 16-bit RGBA
 * and then writes the wanted layout from that, so no pair of formats needs code of its own.
 * Indexed samples are looked up in the palette on the way and cannot be a conversion's target.
 */
#include "image/ImagePixels.h"

#include <algorithm>
#include <cstring>

#include "image/DecodeContext.h"
#include "platform/Exceptions.h"

namespace varnel {

namespace {

// Scales with rounding to the nearest value, where a plain shift would cut off: 255 becomes 1, not
// 0. An 8-bit value widened by To16 comes back unchanged.
constexpr uint8_t To8(uint16_t v) { return static_cast<uint8_t>((v * 255u + 32767u) / 65535u); }
// Multiplying by 257 repeats the byte, so 0x80 becomes 0x8080 and 0xFF reaches the full 0xFFFF.
constexpr uint16_t To16(uint8_t v) { return static_cast<uint16_t>(v * 257u); }

// Rec. 601 luma in integers: (299 R + 587 G + 114 B) / 1000, rounded.
template <typename T>
T Luma(unsigned r, unsigned g, unsigned b) {
    // The weights add up to 1000, so equal channels keep their value. Full 8-bit red gives (76245
    // + 500) / 1000 = 76. Even 16-bit input stays well within 32 bits.
    return static_cast<T>((299u * r + 587u * g + 114u * b + 500u) / 1000u);
}

// One pixel as 16-bit RGBA, whatever the layout.
struct TPixel16 {
    uint16_t R, G, B, A;
};

}  // namespace

TImagePixels::TImagePixels(int32_t width, int32_t height, TSampleLayout layout, int bitsPerSample,
                           const TDecodeContext& context)
    : width_(width), height_(height), layout_(layout), bitsPerSample_(bitsPerSample) {
    // An index is one byte whatever depth the caller passed.
    if (layout == TSampleLayout::Indexed) bitsPerSample_ = 8;
    if (bitsPerSample_ != 8 && bitsPerSample_ != 16) throw EInvalidGraphic(SInvalidPixelFormat);
    const int64_t bitsPerPixel = int64_t{ChannelCount(layout)} * bitsPerSample_;
    // The context sees the dimensions before the row size is computed and memory is taken. The bit
    // count is 64-bit so that the multiplication by the width does not overflow an int.
    context.CheckImageSize(width, height, bitsPerPixel);
    // Rows carry no padding: at 24 bits per pixel a width of 5 takes 15 bytes.
    rowBytes_ = static_cast<size_t>(int64_t{width} * bitsPerPixel / 8);
    samples_ = std::make_shared<TPixelBuffer>(rowBytes_ * static_cast<size_t>(height));
}

bool TImagePixels::HasTransparency() const {
    if (layout_ == TSampleLayout::Indexed) {
        bool anyClear = false;
        // An opaque palette settles the answer without reading pixels. Otherwise a clear entry
        // counts only if some pixel uses it, hence the scan below.
        for (const TImageColor& c : palette_) anyClear = anyClear || c.Alpha != 255;
        if (!anyClear) return false;
        for (int32_t y = 0; y < height_; ++y)
            for (uint8_t index : Row(y))
                if (index < palette_.size() && palette_[index].Alpha != 255) return true;
        return false;
    }
    if (!HasAlphaChannel()) return false;
    const int channels = Channels();
    for (int32_t y = 0; y < height_; ++y) {
        if (bitsPerSample_ == 16) {
            const std::span<const uint16_t> row = Row16(y);
            // Alpha is the last sample of a pixel, so the walk starts at channels - 1 and steps a
            // whole pixel: 3, 7, 11 with four channels.
            for (size_t i = static_cast<size_t>(channels - 1); i < row.size(); i += static_cast<size_t>(channels))
                if (row[i] != 0xFFFF) return true;
        } else {
            const std::span<const uint8_t> row = Row(y);
            for (size_t i = static_cast<size_t>(channels - 1); i < row.size(); i += static_cast<size_t>(channels))
                if (row[i] != 0xFF) return true;
        }
    }
    return false;
}

std::span<const uint8_t> TImagePixels::Row(int32_t y) const {
    if (y < 0 || y >= height_) throw EInvalidGraphicOperation(SScanLine);
    return {samples_->data() + rowBytes_ * static_cast<size_t>(y), rowBytes_};
}

std::span<uint8_t> TImagePixels::MutableRow(int32_t y) {
    if (y < 0 || y >= height_) throw EInvalidGraphicOperation(SScanLine);
    // Copy on write: a shared buffer is duplicated before the first change, so the other holders
    // keep their pixels. A view taken before this point still shows the old buffer and will not
    // see the new writes.
    if (samples_.use_count() > 1) samples_ = std::make_shared<TPixelBuffer>(*samples_);
    return {samples_->data() + rowBytes_ * static_cast<size_t>(y), rowBytes_};
}

std::span<const uint16_t> TImagePixels::Row16(int32_t y) const {
    const std::span<const uint8_t> row = Row(y);
    // The length counts samples, not bytes: a row of 60 bytes gives 30. The view makes sense only
    // for a picture of 16 bits per sample.
    return {reinterpret_cast<const uint16_t*>(row.data()), row.size() / 2};
}

std::span<uint16_t> TImagePixels::MutableRow16(int32_t y) {
    const std::span<uint8_t> row = MutableRow(y);
    return {reinterpret_cast<uint16_t*>(row.data()), row.size() / 2};
}

TImagePixels TImagePixels::Converted(TSampleLayout layout, int bitsPerSample, const TDecodeContext& context) const {
    if (layout == TSampleLayout::Indexed) throw EInvalidGraphicOperation(SInvalidPixelFormat);
    if (layout == layout_ && bitsPerSample == bitsPerSample_) return *this;
    TImagePixels result(width_, height_, layout, bitsPerSample, context);
    const int inChannels = Channels();
    const int outChannels = result.Channels();
    std::vector<TPixel16> line(static_cast<size_t>(width_));
    for (int32_t y = 0; y < height_; ++y) {
        // Every pixel to 16-bit RGBA first; grey spreads to three equal channels.
        const std::span<const uint8_t> in8 = Row(y);
        const uint16_t* const in16 = reinterpret_cast<const uint16_t*>(in8.data());
        for (int32_t x = 0; x < width_; ++x) {
            // Alpha starts opaque, so a source without an alpha channel needs no case of its own.
            uint16_t s[4] = {0, 0, 0, 0xFFFF};
            if (layout_ == TSampleLayout::Indexed) {
                const uint8_t index = in8[static_cast<size_t>(x)];
                // An index beyond the palette reads as opaque black, in keeping with
                // HasTransparency, which does not count such an index as clear.
                const TImageColor c = index < palette_.size() ? palette_[index] : TImageColor{0, 0, 0, 255};
                s[0] = To16(c.Red);
                s[1] = To16(c.Green);
                s[2] = To16(c.Blue);
                s[3] = To16(c.Alpha);
            } else {
                uint16_t raw[4] = {0, 0, 0, 0xFFFF};
                for (int c = 0; c < inChannels; ++c) {
                    const size_t i = static_cast<size_t>(x) * static_cast<size_t>(inChannels) + static_cast<size_t>(c);
                    raw[c] = bitsPerSample_ == 16 ? in16[i] : To16(in8[i]);
                }
                if (LayoutIsColor(layout_)) {
                    // Three channels leave the opaque alpha in s[3]; a fourth overwrites it.
                    std::copy(raw, raw + inChannels, s);
                } else {
                    s[0] = s[1] = s[2] = raw[0];
                    if (inChannels == 2) s[3] = raw[1];
                }
            }
            line[static_cast<size_t>(x)] = {s[0], s[1], s[2], s[3]};
        }
        // Tells whether luma is taken at 16 bits even for an 8-bit result. Palette colours are
        // included, though their entries were widened from 8 bits.
        const bool exact16 = bitsPerSample_ == 16 || layout_ == TSampleLayout::Indexed;
        const std::span<uint8_t> row8 = result.MutableRow(y);
        uint16_t* const row16 = reinterpret_cast<uint16_t*>(row8.data());
        for (int32_t x = 0; x < width_; ++x) {
            const TPixel16& p = line[static_cast<size_t>(x)];
            uint16_t out[4];
            // Leaving alpha out does not blend the colour with any background: a half-clear red
            // becomes plain red.
            if (LayoutIsColor(layout)) {
                out[0] = p.R;
                out[1] = p.G;
                out[2] = p.B;
                out[3] = p.A;
            } else {
                // Grey from 8-bit sources is computed on the 8-bit values, so that an 8-bit
                // result equals the rounded luma of the source's own samples.
                out[0] = exact16 || bitsPerSample == 16
                             ? Luma<uint16_t>(p.R, p.G, p.B)
                             : To16(Luma<uint8_t>(p.R >> 8, p.G >> 8, p.B >> 8));
                out[1] = p.A;
            }
            const size_t base = static_cast<size_t>(x) * static_cast<size_t>(outChannels);
            for (int c = 0; c < outChannels; ++c) {
                // The last channel is alpha in every layout that has one, so grey and colour
                // targets share this loop.
                const uint16_t v = (c == outChannels - 1 && LayoutHasAlpha(layout)) ? p.A : out[c];
                if (bitsPerSample == 16)
                    row16[base + static_cast<size_t>(c)] = v;
                else
                    row8[base + static_cast<size_t>(c)] = To8(v);
            }
        }
    }
    return result;
}

}  // namespace varnel

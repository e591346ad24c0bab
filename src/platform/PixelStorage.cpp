/*
 * Stores and converts the pixels of one image at 1, 2, 4, 8, 16, 24 or 32 bits each. ReadValues
 * and WriteValues move raw values in and out of a row, while ReadColors and WriteColors translate
 * through the colour table, the channel masks or blue, green, red byte order. The single-pixel
 * methods and FillValue build on these row methods. Allocate must come before pixel access, and
 * callers keep x and count inside the row, as the row methods do not clip them.
 */
#include "platform/PixelStorage.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <new>

#include "platform/Exceptions.h"
#include "platform/ImageLimits.h"

namespace varnel {

namespace {

// Masks of 16-bit pixels without explicit masks: 5 bits each, red on top.
constexpr TBitMasks kMasks555{0x7C00, 0x03E0, 0x001F};

// One colour channel of a masked pixel: where its bits lie and how to widen them to 8 bits.
struct TChannel {
    uint32_t mask = 0;
    // Position of the mask's lowest set bit.
    int shift = 0;
    // Length of the run of ones that starts at shift; 0 marks an absent channel.
    int bits = 0;
    // 128 entries cover the widest channel that uses the table, 7 bits.
    std::array<uint8_t, 128> widen{};  // for channels narrower than 8 bits
    // Every width is scaled to 0..255 with rounding (v * 255 / (2^bits - 1)).

    explicit TChannel(uint32_t channelMask) : mask(channelMask) {
        // An empty mask must stop here, as it has no lowest bit to shift down. With bits left at
        // 0, the channel decodes to 0 and encodes to no bits.
        if (mask == 0) return;
        shift = std::countr_zero(mask);
        // Counts the lowest unbroken run of ones: 0x07E0 shifted down by 5 is 0x3F, so 6 bits.
        bits = std::countr_one(mask >> shift);
        if (bits < 8) {
            const uint32_t top = (1u << bits) - 1;
            // Adding half the divisor rounds to nearest: for 5 bits, 16 becomes (4080 + 15) / 31 =
            // 132, and 31 becomes 255.
            for (uint32_t v = 0; v <= top; ++v) widen[v] = static_cast<uint8_t>((v * 255 + top / 2) / top);
        }
    }
    uint8_t Decode(uint32_t pixel) const {
        if (bits == 0) return 0;
        // Needs 64 bits because a channel may be 32 bits wide, and 1 shifted by 32 does not fit a
        // 32-bit type.
        const uint64_t top = (uint64_t{1} << bits) - 1;
        const uint64_t v = (pixel >> shift) & top;
        if (bits < 8) return widen[v];
        if (bits == 8) return static_cast<uint8_t>(v);
        return static_cast<uint8_t>((v * 255 + top / 2) / top);
    }
    uint32_t Encode(uint8_t c) const {
        if (bits == 0) return 0;
        const uint64_t top = (uint64_t{1} << bits) - 1;
        // Reverses the widening with rounding: for 5 bits, 132 becomes (4092 + 127) / 255 = 16,
        // the value it was decoded from. The final mask keeps the result inside the channel's own
        // bits.
        return static_cast<uint32_t>(((c * top + 127) / 255) << shift) & mask;
    }
};

struct TChannels {
    TChannel red, green, blue;
    explicit TChannels(const TBitMasks& m) : red(m.Red), green(m.Green), blue(m.Blue) {}
    TColor Decode(uint32_t pixel) const { return RGB(red.Decode(pixel), green.Decode(pixel), blue.Decode(pixel)); }
};

// Encodes colours into masked pixels through three 256-entry tables.
struct TChannelEncoder {
    // Filling the tables costs 768 channel encodings, so build one encoder for a whole segment
    // rather than one per pixel.
    std::array<uint32_t, 256> red{}, green{}, blue{};
    explicit TChannelEncoder(const TBitMasks& m) {
        const TChannel r(m.Red), g(m.Green), b(m.Blue);
        for (int c = 0; c < 256; ++c) {
            red[c] = r.Encode(static_cast<uint8_t>(c));
            green[c] = g.Encode(static_cast<uint8_t>(c));
            blue[c] = b.Encode(static_cast<uint8_t>(c));
        }
    }
    // Bits that belong to none of the masks come out as zero.
    uint32_t Encode(TColor c) const { return red[GetRValue(c)] | green[GetGValue(c)] | blue[GetBValue(c)]; }
};

// The sum is at most 3 × 255 × 255 = 195075, so it cannot overflow an int.
inline uint32_t Distance(const TRGBQuad& q, TColor c) {
    const int dr = int{q.rgbRed} - GetRValue(c);
    const int dg = int{q.rgbGreen} - GetGValue(c);
    const int db = int{q.rgbBlue} - GetBValue(c);
    return static_cast<uint32_t>(dr * dr + dg * dg + db * db);
}

}  // namespace

// Scans in table order, so the first of equally near entries wins. An empty table gives 0, not an
// error, and callers must not take that as proof that entry 0 exists.
int NearestColorIndex(std::span<const TRGBQuad> table, TColor color) {
    int best = 0;
    uint32_t bestDistance = UINT32_MAX;
    for (size_t i = 0; i < table.size(); ++i) {
        const uint32_t d = Distance(table[i], color);
        if (d < bestDistance) {
            bestDistance = d;
            best = static_cast<int>(i);
            if (d == 0) break;
        }
    }
    return best;
}

TNearestColorMap::TNearestColorMap(std::span<const TRGBQuad> table) : table_(table) {}

// A direct-mapped cache in front of NearestColorIndex. Two colours that share a slot evict each
// other, which costs another scan but never gives a wrong index, because the stored key is
// compared in full.
int TNearestColorMap::Index(TColor color) {
    // Drops the top byte, so colours that differ only there share one key.
    color &= 0xFFFFFF;
    // The multiplication wraps at 32 bits and the shift keeps its top 12, where the colour's bits
    // are well mixed. The mask acts as a modulo only while kCacheSize is a power of two.
    const size_t slot = (color * 2654435761u) >> 20 & (kCacheSize - 1);
    if (keys_[slot] == color + 1) return values_[slot];
    const int index = NearestColorIndex(table_, color);
    // Storing the colour plus one keeps black, whose value is 0, distinct from a zero key.
    keys_[slot] = color + 1;
    values_[slot] = static_cast<uint16_t>(index);
    return index;
}

bool TPixelStorage::DepthSupported(int bitsPerPixel) {
    switch (bitsPerPixel) {
        case 1:
        case 2:
        case 4:
        case 8:
        case 16:
        case 24:
        case 32:
            return true;
        default:
            return false;
    }
}

// Carries over the depth, row order, colour table, masks and header, but neither pixels nor
// dimensions. The copy needs Allocate before its pixels are used.
TPixelStorage TPixelStorage::EmptyCopy() const {
    TPixelStorage copy;
    copy.bitsPerPixel_ = bitsPerPixel_;
    copy.topDown_ = topDown_;
    copy.colorTable_ = colorTable_;
    copy.masks_ = masks_;
    copy.hasMasks_ = hasMasks_;
    copy.header_ = header_;
    return copy;
}

// Builds the new buffer before touching any member, so a refused depth, size or allocation leaves
// the old image intact. The colour table and masks are kept, even when the depth changes.
void TPixelStorage::Allocate(int32_t width, int32_t height, int bitsPerPixel, bool topDown) {
    if (!DepthSupported(bitsPerPixel)) throw EInvalidGraphic(SInvalidBitmap);
    const int64_t size = CheckImageSize(width, height, bitsPerPixel);
    TPixelBuffer bits;
    try {
        bits = TPixelBuffer(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        // Callers thus see the same exception whether the size limit or the allocator refused the
        // image.
        throw EOutOfResources(SOutOfResources);
    }
    bits_ = std::move(bits);
    width_ = width;
    height_ = height;
    bitsPerPixel_ = bitsPerPixel;
    topDown_ = topDown;
    stride_ = AlignedRowBytes(width, bitsPerPixel);
}

// Resets the colour table, masks and header too, unlike SetLayout.
void TPixelStorage::Clear() { *this = TPixelStorage(); }

// Sets depth and row order for a later image and drops the present pixels and dimensions. The
// colour table and masks stay as they are.
void TPixelStorage::SetLayout(int bitsPerPixel, bool topDown) {
    if (!DepthSupported(bitsPerPixel)) throw EInvalidGraphic(SInvalidBitmap);
    bits_ = TPixelBuffer();
    width_ = height_ = 0;
    stride_ = 0;
    bitsPerPixel_ = bitsPerPixel;
    topDown_ = topDown;
}

bool TPixelStorage::Monochrome() const {
    if (bitsPerPixel_ != 1) return false;
    if (colorTable_.empty()) return true;
    // The order matters: a 1-bit table of white then black does not count as monochrome.
    return colorTable_.size() >= 2 && ColorOf(colorTable_[0]) == clBlack && ColorOf(colorTable_[1]) == clWhite;
}

void TPixelStorage::ReadValues(int32_t y, int32_t x, int32_t count, uint32_t* out) const {
    const uint8_t* row = Row(y);
    switch (bitsPerPixel_) {
        case 1:
            // The leftmost pixel sits in the highest bit: x = 10 is byte 1, shift 5.
            for (int32_t i = 0; i < count; ++i, ++x) out[i] = (row[x >> 3] >> (7 - (x & 7))) & 1u;
            break;
        case 2:
            for (int32_t i = 0; i < count; ++i, ++x) out[i] = (row[x >> 2] >> (6 - 2 * (x & 3))) & 3u;
            // Four pixels share a byte, the leftmost on top: x = 5 is byte 1, shift 4.
            break;
        case 4:
            // An even x takes the high half of the byte, an odd x the low half.
            for (int32_t i = 0; i < count; ++i, ++x) out[i] = (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15u;
            break;
        case 8:
            for (int32_t i = 0; i < count; ++i) out[i] = row[x + i];
            break;
        case 16: {
            const uint8_t* p = row + int64_t{x} * 2;
            // Joining bytes lowest first gives the same value on any host byte order and needs no
            // alignment.
            for (int32_t i = 0; i < count; ++i, p += 2) out[i] = p[0] | (uint32_t{p[1]} << 8);
            break;
        }
        case 24: {
            const uint8_t* p = row + int64_t{x} * 3;
            for (int32_t i = 0; i < count; ++i, p += 3) out[i] = p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16);
            break;
        }
        case 32: {
            const uint8_t* p = row + int64_t{x} * 4;
            for (int32_t i = 0; i < count; ++i, p += 4)
                out[i] = p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
            break;
        }
        default:
            break;
    }
}

void TPixelStorage::WriteValues(int32_t y, int32_t x, int32_t count, const uint32_t* values) {
    uint8_t* row = Row(y);
    switch (bitsPerPixel_) {
        case 1:
            for (int32_t i = 0; i < count; ++i, ++x) {
                const int shift = 7 - (x & 7);
                uint8_t& b = row[x >> 3];
                // Clears this pixel's bit before setting it, so the other seven pixels in the byte
                // survive. Higher bits of the value are ignored.
                b = static_cast<uint8_t>((b & ~(1u << shift)) | ((values[i] & 1u) << shift));
            }
            break;
        case 2:
            for (int32_t i = 0; i < count; ++i, ++x) {
                const int shift = 6 - 2 * (x & 3);
                uint8_t& b = row[x >> 2];
                // For x = 2 the shift is 2, so just bits 2 and 3 of the byte change.
                b = static_cast<uint8_t>((b & ~(3u << shift)) | ((values[i] & 3u) << shift));
            }
            break;
        case 4:
            for (int32_t i = 0; i < count; ++i, ++x) {
                const int shift = (x & 1) ? 0 : 4;
                uint8_t& b = row[x >> 1];
                b = static_cast<uint8_t>((b & ~(15u << shift)) | ((values[i] & 15u) << shift));
            }
            break;
        case 8:
            for (int32_t i = 0; i < count; ++i) row[x + i] = static_cast<uint8_t>(values[i]);
            break;
        case 16: {
            uint8_t* p = row + int64_t{x} * 2;
            for (int32_t i = 0; i < count; ++i, p += 2) {
                p[0] = static_cast<uint8_t>(values[i]);
                p[1] = static_cast<uint8_t>(values[i] >> 8);
            }
            break;
        }
        case 24: {
            uint8_t* p = row + int64_t{x} * 3;
            for (int32_t i = 0; i < count; ++i, p += 3) {
                p[0] = static_cast<uint8_t>(values[i]);
                p[1] = static_cast<uint8_t>(values[i] >> 8);
                p[2] = static_cast<uint8_t>(values[i] >> 16);
            }
            break;
        }
        case 32: {
            uint8_t* p = row + int64_t{x} * 4;
            for (int32_t i = 0; i < count; ++i, p += 4) {
                p[0] = static_cast<uint8_t>(values[i]);
                p[1] = static_cast<uint8_t>(values[i] >> 8);
                p[2] = static_cast<uint8_t>(values[i] >> 16);
                p[3] = static_cast<uint8_t>(values[i] >> 24);
            }
            break;
        }
        default:
            break;
    }
}

void TPixelStorage::ReadColors(int32_t y, int32_t x, int32_t count, TColor* out) const {
    const uint8_t* row = Row(y);
    switch (bitsPerPixel_) {
        case 1:
        case 2:
        case 4:
        case 8: {
            // Indices past the table's end (broken files) read as black.
            const size_t n = std::min<size_t>(colorTable_.size(), 256);
            // Below 64 pixels, filling the lookup table would outweigh what it saves.
            if (count < 64) {  // short segments: no lookup table worth building
                // The output array first holds the raw indices, and the loop below replaces each
                // with its colour in place.
                ReadValues(y, x, count, out);
                // The bound protects the table access: with 3 entries, a 2-bit value of 3 gives
                // black.
                for (int32_t i = 0; i < count; ++i) out[i] = out[i] < n ? ColorOf(colorTable_[out[i]]) : clBlack;
                break;
            }
            // Has 256 entries whatever the colour table's size, so any 8-bit index stays inside
            // it.
            std::array<TColor, 256> lookup{};
            for (size_t i = 0; i < n; ++i) lookup[i] = ColorOf(colorTable_[i]);
            if (bitsPerPixel_ == 8) {
                for (int32_t i = 0; i < count; ++i) out[i] = lookup[row[x + i]];
            } else {
                ReadValues(y, x, count, out);
                for (int32_t i = 0; i < count; ++i) out[i] = lookup[out[i]];
            }
            break;
        }
        case 16: {
            // Built once per call, since its constructor fills the widening tables.
            const TChannels channels(hasMasks_ ? masks_ : kMasks555);
            const uint8_t* p = row + int64_t{x} * 2;
            for (int32_t i = 0; i < count; ++i, p += 2) out[i] = channels.Decode(p[0] | (uint32_t{p[1]} << 8));
            break;
        }
        case 24: {
            const uint8_t* p = row + int64_t{x} * 3;
            for (int32_t i = 0; i < count; ++i, p += 3) out[i] = RGB(p[2], p[1], p[0]);
            break;
        }
        case 32: {
            const uint8_t* p = row + int64_t{x} * 4;
            if (hasMasks_) {
                const TChannels channels(masks_);
                for (int32_t i = 0; i < count; ++i, p += 4)
                    out[i] = channels.Decode(p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) |
                                             (uint32_t{p[3]} << 24));
            } else {
                // Without masks the fourth byte is ignored.
                for (int32_t i = 0; i < count; ++i, p += 4) out[i] = RGB(p[2], p[1], p[0]);
            }
            break;
        }
        default:
            std::fill_n(out, count, clBlack);
            break;
    }
}

// Converts colours to the stored form. For indexed depths a caller writing many rows should pass
// one map, so that cached matches carry over between calls; it must be built from this image's
// colour table, or the indices will mean other colours.
void TPixelStorage::WriteColors(int32_t y, int32_t x, int32_t count, const TColor* colors, TNearestColorMap* map) {
    uint8_t* row = Row(y);
    switch (bitsPerPixel_) {
        case 1:
        case 2:
        case 4:
        case 8: {
            std::unique_ptr<TNearestColorMap> own;
            if (map == nullptr) {
                // Lives for this call, so its cache starts afresh each time.
                own = std::make_unique<TNearestColorMap>(colorTable_);
                map = own.get();
            }
            if (bitsPerPixel_ == 8) {
                for (int32_t i = 0; i < count; ++i) row[x + i] = static_cast<uint8_t>(map->Index(colors[i]));
            } else {
                // Works in runs of up to 256 indices so that the buffer can sit on the stack: 600
                // pixels go out as 256, 256 and 88.
                uint32_t values[256];
                for (int32_t done = 0; done < count;) {
                    const int32_t n = std::min<int32_t>(256, count - done);
                    for (int32_t i = 0; i < n; ++i) values[i] = static_cast<uint32_t>(map->Index(colors[done + i]));
                    WriteValues(y, x + done, n, values);
                    done += n;
                }
            }
            break;
        }
        case 16: {
            const TChannelEncoder encoder(hasMasks_ ? masks_ : kMasks555);
            uint8_t* p = row + int64_t{x} * 2;
            for (int32_t i = 0; i < count; ++i, p += 2) {
                const uint32_t v = encoder.Encode(colors[i]);
                p[0] = static_cast<uint8_t>(v);
                p[1] = static_cast<uint8_t>(v >> 8);
            }
            break;
        }
        case 24: {
            uint8_t* p = row + int64_t{x} * 3;
            for (int32_t i = 0; i < count; ++i, p += 3) {
                p[0] = GetBValue(colors[i]);
                p[1] = GetGValue(colors[i]);
                p[2] = GetRValue(colors[i]);
            }
            break;
        }
        case 32: {
            uint8_t* p = row + int64_t{x} * 4;
            if (hasMasks_) {
                const TChannelEncoder encoder(masks_);
                for (int32_t i = 0; i < count; ++i, p += 4) {
                    const uint32_t v = encoder.Encode(colors[i]);
                    p[0] = static_cast<uint8_t>(v);
                    p[1] = static_cast<uint8_t>(v >> 8);
                    p[2] = static_cast<uint8_t>(v >> 16);
                    p[3] = static_cast<uint8_t>(v >> 24);
                }
            } else {
                for (int32_t i = 0; i < count; ++i, p += 4) {
                    p[0] = GetBValue(colors[i]);
                    p[1] = GetGValue(colors[i]);
                    p[2] = GetRValue(colors[i]);
                    // The unused byte is written as zero, which matches the value ValueOf gives
                    // for this layout.
                    p[3] = 0;
                }
            }
            break;
        }
        default:
            break;
    }
}

// Gives the raw value WriteValues needs to store this colour. At 24 bits, red 1, green 2, blue 3
// becomes 0x010203, whose lowest byte, blue, is stored first.
uint32_t TPixelStorage::ValueOf(TColor color) const {
    color &= 0xFFFFFF;
    switch (bitsPerPixel_) {
        case 1:
        case 2:
        case 4:
        case 8:
            return static_cast<uint32_t>(NearestIndex(color));
        case 16:
            return TChannelEncoder(hasMasks_ ? masks_ : kMasks555).Encode(color);
        case 32:
            if (hasMasks_) return TChannelEncoder(masks_).Encode(color);
            // Without masks a 32-bit pixel has the 24-bit layout with a zero top byte.
            [[fallthrough]];
        case 24:
            return GetBValue(color) | (uint32_t{GetGValue(color)} << 8) | (uint32_t{GetRValue(color)} << 16);
        default:
            return 0;
    }
}

// Takes a raw value, not a colour, so ValueOf must convert first. The rectangle must lie inside
// the image, as it is not clipped here; an empty one does nothing.
void TPixelStorage::FillValue(const TRect& rect, uint32_t value) {
    if (rect.IsEmpty()) return;
    const int32_t count = rect.Width();
    std::vector<uint32_t> values(static_cast<size_t>(count), value);
    WriteValues(rect.Top, rect.Left, count, values.data());
    // From 8 bits up, pixels fill whole bytes, so the finished first row can be copied to the
    // others. Narrower pixels may share their edge bytes with pixels outside the rectangle, which
    // a byte copy would overwrite.
    if (bitsPerPixel_ >= 8) {
        const int64_t bytesPerPixel = bitsPerPixel_ / 8;
        const uint8_t* first = Row(rect.Top) + rect.Left * bytesPerPixel;
        for (int32_t y = rect.Top + 1; y < rect.Bottom; ++y)
            std::memcpy(Row(y) + rect.Left * bytesPerPixel, first, static_cast<size_t>(count * bytesPerPixel));
    } else {
        for (int32_t y = rect.Top + 1; y < rect.Bottom; ++y) WriteValues(y, rect.Left, count, values.data());
    }
}

TColor TPixelStorage::PixelColor(int32_t x, int32_t y) const {
    TColor c;
    ReadColors(y, x, 1, &c);
    return c;
}

// At indexed depths each call scans the colour table without a cache, so WriteColors suits long
// runs better.
void TPixelStorage::SetPixelColor(int32_t x, int32_t y, TColor color) {
    const uint32_t v = ValueOf(color);
    WriteValues(y, x, 1, &v);
}

uint32_t TPixelStorage::PixelValue(int32_t x, int32_t y) const {
    uint32_t v;
    ReadValues(y, x, 1, &v);
    return v;
}

// Stores the value without any colour matching; bits beyond the depth are dropped.
void TPixelStorage::SetPixelValue(int32_t x, int32_t y, uint32_t value) { WriteValues(y, x, 1, &value); }

int TPixelStorage::NearestIndex(TColor color) const { return NearestColorIndex(colorTable_, color); }

}  // namespace varnel

/*
 * Keeps the registry of live device contexts and does the pixel work of canvases. Each block copy
 * ends in BlitPixels, which normalises signs, clips both axes, maps destination columns and rows
 * to source pixels, and then either moves raw bytes or converts, combines and writes one row at a
 * time. Canvas methods take the read-only storage to measure or read and ask for the writable one
 * only once something is to be written, since that request ends sharing. The registry is shared by
 * all threads and guarded by its own mutex; the pixel code takes no lock.
 */
#include "platform/Canvas.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_set>
#include <vector>

namespace varnel {

namespace {

// Every device context allocated and not yet released; canvases on any thread allocate them.
struct TDeviceContexts {
    // Guards both Live and Next, so two canvases on different threads cannot receive the same
    // number.
    std::mutex Mutex;
    std::unordered_set<HDC> Live;
    // Starts at 1 because 0 means no context, and only grows, so a released number is not handed
    // out again and a stale one keeps testing as dead.
    HDC Next = 1;
};

TDeviceContexts& DeviceContexts() {
    // A function-local static is built on first use and its initialisation is thread-safe, so a
    // canvas may ask for a context from any thread.
    static TDeviceContexts contexts;
    return contexts;
}

}  // namespace

bool IsDeviceContext(HDC dc) {
    if (dc == 0) return false;
    TDeviceContexts& contexts = DeviceContexts();
    std::lock_guard lock(contexts.Mutex);
    return contexts.Live.count(dc) != 0;
}

// The lock covers the registry, not handle_ itself, which belongs to this canvas. After a release
// the next call allocates a fresh number, so whoever kept the old one still sees it ended.
HDC TCanvas::Handle() {
    if (handle_ == 0) {
        TDeviceContexts& contexts = DeviceContexts();
        std::lock_guard lock(contexts.Mutex);
        handle_ = contexts.Next++;
        contexts.Live.insert(handle_);
    }
    return handle_;
}

// Harmless to repeat: the first call zeroes handle_ and later ones return at once, so the
// destructor can call it whether or not a context was allocated.
void TCanvas::ReleaseHandle() {
    if (handle_ == 0) return;
    TDeviceContexts& contexts = DeviceContexts();
    std::lock_guard lock(contexts.Mutex);
    contexts.Live.erase(handle_);
    handle_ = 0;
}

namespace {

constexpr TColor kMonoOn = 0xFFFFFF;

// Which operands a ternary raster code (the truth table in bits 16-23) depends on.
constexpr bool UsesSource(uint8_t code) { return (((code >> 2) ^ code) & 0x33) != 0; }
// Compares truth table entries that differ only in the destination bit; if every pair agrees, the
// destination has no influence. For 0xCC, 0x66 ^ 0xCC is 0xAA, and 0xAA & 0x55 is 0, so a plain
// copy skips reading the destination; 0x88 gives 0x44, so it must be read.
constexpr bool UsesDest(uint8_t code) { return (((code >> 1) ^ code) & 0x55) != 0; }

// Combines pattern, source and destination colours of a row through a raster code; the truth
// table index of each bit is pattern << 2 | source << 1 | destination.
void CombineRow(uint8_t code, TColor p, const TColor* s, const TColor* d, TColor* out, int32_t n) {
    // The common codes get direct loops over whole colours; any other code falls to the truth
    // table in the default branch with the same meaning.
    switch (code) {
        case 0xCC:  // source
            std::copy_n(s, n, out);
            break;
        case 0x88:
            for (int32_t i = 0; i < n; ++i) out[i] = s[i] & d[i];
            break;
        case 0xEE:
            for (int32_t i = 0; i < n; ++i) out[i] = s[i] | d[i];
            break;
        case 0x66:
            for (int32_t i = 0; i < n; ++i) out[i] = s[i] ^ d[i];
            break;
        case 0x44:
            for (int32_t i = 0; i < n; ++i) out[i] = s[i] & ~d[i] & 0xFFFFFF;
            break;
        case 0x33:
            // Inverting also sets bits 24-31, so they are masked off. Without that, inverting
            // white would leave 0xFF000000, which the monochrome path would take for a 1 because
            // it tests for nonzero.
            for (int32_t i = 0; i < n; ++i) out[i] = ~s[i] & 0xFFFFFF;
            break;
        case 0x11:
            for (int32_t i = 0; i < n; ++i) out[i] = ~(s[i] | d[i]) & 0xFFFFFF;
            break;
        case 0xBB:
            for (int32_t i = 0; i < n; ++i) out[i] = (~s[i] | d[i]) & 0xFFFFFF;
            break;
        case 0x55:
            for (int32_t i = 0; i < n; ++i) out[i] = ~d[i] & 0xFFFFFF;
            break;
        case 0xAA:
            std::copy_n(d, n, out);
            break;
        case 0x00:
            std::fill_n(out, n, 0u);
            break;
        case 0xFF:
            std::fill_n(out, n, 0xFFFFFFu);
            break;
        case 0xF0:
            std::fill_n(out, n, p);
            break;
        default:
            for (int32_t i = 0; i < n; ++i) {
                const uint32_t sv = s != nullptr ? s[i] : 0;
                const uint32_t dv = d != nullptr ? d[i] : 0;
                uint32_t r = 0;
                // Each set bit of the code adds the colour bits where the three operands match
                // that index. Code 0xC0 has bits 6 and 7 set, giving (p & s & ~d) | (p & s & d),
                // which is p & s.
                for (int bit = 0; bit < 8; ++bit) {
                    if (((code >> bit) & 1) == 0) continue;
                    r |= ((bit & 4) ? p : ~p) & ((bit & 2) ? sv : ~sv) & ((bit & 1) ? dv : ~dv);
                }
                out[i] = r & 0xFFFFFF;
            }
            break;
    }
}

// Pixels of two storages that can be copied byte for byte.
bool SameLayout(const TPixelStorage& a, const TPixelStorage& b) {
    // Below 8 bits several pixels share a byte, so columns cannot be moved as bytes. At 8 bits the
    // bytes are indices and mean the same colour only under equal colour tables.
    if (a.BitsPerPixel() != b.BitsPerPixel() || a.BitsPerPixel() < 8) return false;
    if (a.BitsPerPixel() == 8) return a.ColorTable() == b.ColorTable();
    if (a.BitsPerPixel() == 24) return true;
    if (a.HasMasks() != b.HasMasks()) return false;
    return !a.HasMasks() || a.Masks() == b.Masks();
}

// Nearest-pixel mapping of destination positions 0..count-1 onto source positions
// start..start+sourceCount-1, mirrored on request; the centre of each destination pixel picks.
int32_t MapPosition(int32_t i, int32_t count, int32_t start, int32_t sourceCount, bool mirror) {
    // Needs count > 0. Stretching 2 pixels to 4 gives offsets 0, 0, 1, 1; shrinking 4 to 2 picks
    // offsets 1 and 3; equal counts map each position to itself. The product is taken in 64 bits
    // because two large counts would overflow 32.
    const int64_t k = mirror ? count - 1 - i : i;
    return start + static_cast<int32_t>((2 * k + 1) * sourceCount / (2 * int64_t{count}));
}

// The contiguous range [lo, hi) of destination positions 0..count-1 whose own position
// (origin + i) lies inside [0, destLimit) and whose source position lies inside [0, sourceLimit).
void ValidRange(int32_t origin, int32_t count, int32_t destLimit, int32_t start, int32_t sourceCount,
                int32_t sourceLimit, bool mirror, int32_t& lo, int32_t& hi) {
    // With origin -3, count 10 and destLimit 5 the range becomes [3, 8), which lands on
    // destination pixels 0 to 4. The 64-bit arithmetic keeps negating or subtracting an extreme
    // origin from overflowing.
    lo = static_cast<int32_t>(std::clamp<int64_t>(-int64_t{origin}, 0, count));
    hi = static_cast<int32_t>(std::clamp<int64_t>(int64_t{destLimit} - origin, 0, count));
    // The mapping is monotonic: trim both ends while the source position falls outside.
    while (lo < hi) {
        // Clipping to the destination came first, so this walk takes at most as many steps as the
        // surface has pixels along the axis, however large the stretch is.
        const int32_t s = MapPosition(lo, count, start, sourceCount, mirror);
        if (s >= 0 && s < sourceLimit) break;
        ++lo;
    }
    while (hi > lo) {
        const int32_t s = MapPosition(hi - 1, count, start, sourceCount, mirror);
        if (s >= 0 && s < sourceLimit) break;
        --hi;
    }
}

}  // namespace

// Returns false when a code needs a source and there is none, or when normalised coordinates leave
// the 32-bit range; an empty or fully clipped block counts as success. The target is not notified
// here: CopyRect calls Changed() itself after its copy.
bool BlitPixels(TCanvas& dest, int32_t x, int32_t y, int32_t width, int32_t height, const TBlitSource& source,
                int32_t sx, int32_t sy, int32_t sourceWidth, int32_t sourceHeight, const TPixelStorage* mask,
                int32_t mx, int32_t my, uint32_t rop) {
    const auto foreCode = static_cast<uint8_t>(rop >> 16);
    // MakeROP4(SRCCOPY, KEEPDEST) is 0xAACC0020, giving foreground 0xCC and background 0xAA.
    // Without a mask the top byte is ignored.
    const auto backCode = mask != nullptr ? static_cast<uint8_t>(rop >> 24) : foreCode;
    const bool needsSource = UsesSource(foreCode) || UsesSource(backCode);
    const bool needsDest = UsesDest(foreCode) || UsesDest(backCode);
    if (needsSource && source.Storage == nullptr) return false;
    // With no source operand the source size just follows the destination, so a PATCOPY given a
    // source size of 0 passes the zero-size test below and maps one to one.
    if (!needsSource) {
        sourceWidth = width;
        sourceHeight = height;
    }

    bool mirrorX = false, mirrorY = false;
    int64_t x64 = x, y64 = y, w64 = width, h64 = height, sx64 = sx, sy64 = sy, sw64 = sourceWidth, sh64 = sourceHeight;
    // A negative size moves the origin to the low edge: x 10 with width -4 becomes x 6 with width
    // 4, mirrored. Negative sizes on both sides toggle the flag twice and cancel. In 64 bits even
    // INT32_MIN can be negated.
    if (w64 < 0) x64 += w64, w64 = -w64, mirrorX = !mirrorX;
    if (h64 < 0) y64 += h64, h64 = -h64, mirrorY = !mirrorY;
    if (sw64 < 0) sx64 += sw64, sw64 = -sw64, mirrorX = !mirrorX;
    if (sh64 < 0) sy64 += sh64, sh64 = -sh64, mirrorY = !mirrorY;
    // Must come before any mapping, because MapPosition divides by the destination size.
    if (w64 == 0 || h64 == 0 || sw64 == 0 || sh64 == 0) return true;
    // Positions beyond the 32-bit range cannot touch any surface.
    auto fits = [](int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; };
    if (!fits(x64) || !fits(y64) || !fits(sx64) || !fits(sy64) || !fits(w64) || !fits(h64) || !fits(sw64) ||
        !fits(sh64))
        return false;
    x = static_cast<int32_t>(x64), y = static_cast<int32_t>(y64);
    width = static_cast<int32_t>(w64), height = static_cast<int32_t>(h64);
    sx = static_cast<int32_t>(sx64), sy = static_cast<int32_t>(sy64);
    sourceWidth = static_cast<int32_t>(sw64), sourceHeight = static_cast<int32_t>(sh64);

    // Asked for only after the argument checks, so a rejected or empty copy does not end the
    // sharing of the destination's pixels.
    TPixelStorage& dst = dest.Storage();
    if (dst.Empty()) return true;

    // A source or mask that is the destination itself is read from a snapshot.
    std::optional<TPixelStorage> sourceCopy, maskCopy;
    const TPixelStorage* src = needsSource ? source.Storage : nullptr;
    // Rows are written as the loop advances, so moving a block down by one row in place would read
    // rows already overwritten and smear the first one over the rest.
    if (src == &dst) src = &sourceCopy.emplace(dst);
    if (mask == &dst) mask = &maskCopy.emplace(dst);
    const int32_t srcW = src != nullptr ? src->Width() : sourceWidth;
    const int32_t srcH = src != nullptr ? src->Height() : sourceHeight;

    int32_t colLo, colHi, rowLo, rowHi;
    ValidRange(x, width, dst.Width(), sx, sourceWidth, needsSource ? srcW : INT32_MAX, mirrorX, colLo, colHi);
    ValidRange(y, height, dst.Height(), sy, sourceHeight, needsSource ? srcH : INT32_MAX, mirrorY, rowLo, rowHi);
    if (colLo >= colHi || rowLo >= rowHi) return true;
    const int32_t n = colHi - colLo;
    const int32_t dx = x + colLo;

    std::vector<int32_t> columns(static_cast<size_t>(n));
    // Worked out once, since each row uses the same columns. They run steadily up, or down when
    // mirrored, so the first and last entries are the extremes.
    for (int32_t i = 0; i < n; ++i) columns[i] = MapPosition(colLo + i, width, sx, sourceWidth, mirrorX);

    // Plain copies between storages of the same layout move bytes.
    if (mask == nullptr && foreCode == 0xCC && src != nullptr && SameLayout(*src, dst)) {
        const int64_t bpp = dst.BitsPerPixel() / 8;
        // Only an unmirrored, unscaled width makes the columns consecutive, so that one move
        // covers the row. Height may still be stretched or mirrored, as the source row is picked
        // separately for each destination row.
        const bool straight = !mirrorX && sourceWidth == width;
        for (int32_t j = rowLo; j < rowHi; ++j) {
            const uint8_t* in = src->Row(MapPosition(j, height, sy, sourceHeight, mirrorY));
            uint8_t* out = dst.Row(y + j) + dx * bpp;
            if (straight) {
                std::memmove(out, in + int64_t{columns[0]} * bpp, static_cast<size_t>(n * bpp));
            } else {
                for (int32_t i = 0; i < n; ++i) std::memcpy(out + i * bpp, in + columns[i] * bpp, static_cast<size_t>(bpp));
            }
        }
        return true;
    }

    const bool dstMono = dst.Monochrome();
    const bool srcMono = src != nullptr && src->Monochrome();
    const TColor brush = dest.Brush().Color & 0xFFFFFF;
    // A monochrome destination reduces the brush to on or off by the sum of its channels: 128,
    // 128, 128 adds up to 384 and is on, 127, 127, 127 gives 381 and is off.
    const TColor pattern =
        dstMono ? (GetRValue(brush) + GetGValue(brush) + GetBValue(brush) >= 384 ? kMonoOn : 0) : brush;
    const TColor text = dest.TextColor() & 0xFFFFFF;
    const TColor background = dest.BackgroundColor() & 0xFFFFFF;
    const TColor sourceBackground = source.Background & 0xFFFFFF;

    int32_t srcLo = 0, srcHi = 0;
    if (src != nullptr) {
        // Limits reading to the source columns in use. Mirrored columns 9, 7, 5 give the range 5
        // to 10, end excluded, which is why both ends are compared.
        srcLo = std::min(columns.front(), columns.back());
        srcHi = std::max(columns.front(), columns.back()) + 1;
    }
    std::vector<TColor> sourceRow(static_cast<size_t>(std::max(srcHi - srcLo, 0)));
    std::vector<TColor> s(static_cast<size_t>(n)), d(static_cast<size_t>(n)), fore(static_cast<size_t>(n)),
        back(static_cast<size_t>(n));
    std::vector<uint32_t> maskBits(mask != nullptr ? static_cast<size_t>(n) : 0);
    std::unique_ptr<TNearestColorMap> map;
    // Built once per copy for palette destinations, whose pixels need an index for each resulting
    // colour; it stays null for the others.
    if (!dstMono && dst.BitsPerPixel() <= 8) map = std::make_unique<TNearestColorMap>(dst.ColorTable());

    for (int32_t j = rowLo; j < rowHi; ++j) {
        const int32_t dy = y + j;
        const int32_t srcY = MapPosition(j, height, sy, sourceHeight, mirrorY);
        if (src != nullptr) {
            if (srcMono) {
                src->ReadValues(srcY, srcLo, srcHi - srcLo, sourceRow.data());
                // Bits are widened to full black or white for a monochrome destination so that the
                // bitwise raster codes act on them like on colours. For a colour destination they
                // take the destination canvas's text and background colours.
                for (auto& v : sourceRow) v = dstMono ? (v ? kMonoOn : 0) : (v ? background : text);
            } else {
                src->ReadColors(srcY, srcLo, srcHi - srcLo, sourceRow.data());
                if (dstMono)
                    for (auto& v : sourceRow) v = (v & 0xFFFFFF) == sourceBackground ? kMonoOn : 0;
            }
            // Spreads the converted source pixels over the destination columns; subtracting srcLo
            // turns a source column into an index of the narrower row buffer.
            for (int32_t i = 0; i < n; ++i) s[i] = sourceRow[columns[i] - srcLo];
        }
        // Read before this row is written, so the raster code sees the old pixels. When neither
        // code uses the destination, d stays zero without affecting the result.
        if (needsDest) {
            if (dstMono) {
                dst.ReadValues(dy, dx, n, d.data());
                for (auto& v : d) v = v ? kMonoOn : 0;
            } else {
                dst.ReadColors(dy, dx, n, d.data());
            }
        }
        CombineRow(foreCode, pattern, s.data(), d.data(), fore.data(), n);
        if (mask != nullptr) {
            CombineRow(backCode, pattern, s.data(), d.data(), back.data(), n);
            // The mask follows the source position, not the destination one: with sx 10 and mx 0,
            // a pixel taken from source column 12 is ruled by mask column 2.
            const int32_t maskY = my + (srcY - sy);
            const bool maskRowInside = maskY >= 0 && maskY < mask->Height();
            const bool maskMono = mask->BitsPerPixel() == 1;
            for (int32_t i = 0; i < n; ++i) {
                const int32_t maskX = mx + (columns[i] - sx);
                // Positions outside the mask keep this 0 and therefore get the background
                // operation.
                bool bit = false;
                if (maskRowInside && maskX >= 0 && maskX < mask->Width())
                    bit = maskMono ? mask->PixelValue(maskX, maskY) != 0
                                   : (mask->PixelColor(maskX, maskY) & 0xFFFFFF) == clWhite;
                if (!bit) fore[i] = back[i];
            }
        }
        if (dstMono) {
            // Turns the widened colours back into the single-bit values that WriteValues takes
            // here.
            for (auto& v : fore) v = v != 0 ? 1 : 0;
            dst.WriteValues(dy, dx, n, fore.data());
        } else {
            dst.WriteColors(dy, dx, n, fore.data(), map.get());
        }
    }
    return true;
}

TRect TCanvas::ClipRect() {
    // Measured through the read-only storage, so asking for the bounds does not end sharing.
    const TPixelStorage& storage = SourceStorage();
    return Rect(0, 0, storage.Width(), storage.Height());
}

TColor TCanvas::Pixel(int32_t x, int32_t y) {
    const TPixelStorage& storage = SourceStorage();
    if (x < 0 || y < 0 || x >= storage.Width() || y >= storage.Height()) return clNone;
    return storage.PixelColor(x, y);
}

void TCanvas::SetPixel(int32_t x, int32_t y, TColor color) {
    // Tested before Storage() is called, so a pixel outside the surface neither ends sharing nor
    // notifies the target.
    const TRect bounds = ClipRect();
    if (x < bounds.Left || y < bounds.Top || x >= bounds.Right || y >= bounds.Bottom) return;
    Storage().SetPixelColor(x, y, color);
    Changed();
}

void TCanvas::FillRect(const TRect& rect) {
    if (brush_.Style == TBrushStyle::bsClear) return;
    const TRect bounds = ClipRect();
    // Right and bottom edges are exclusive. A rectangle wholly outside ends up with crossed or
    // equal edges and is dropped by the empty test before the storage is made writable.
    const TRect clipped = Rect(std::max(rect.Left, bounds.Left), std::max(rect.Top, bounds.Top),
                               std::min(rect.Right, bounds.Right), std::min(rect.Bottom, bounds.Bottom));
    if (clipped.IsEmpty()) return;
    TPixelStorage& storage = Storage();
    storage.FillValue(clipped, storage.ValueOf(brush_.Color));
    Changed();
}

void TCanvas::Draw(int32_t x, int32_t y, IDrawable& graphic) {
    // Summed in 64 bits; a graphic whose far edge would pass INT32_MAX is not drawn, and the
    // target hears of no change.
    const int64_t right = int64_t{x} + graphic.Width(), bottom = int64_t{y} + graphic.Height();
    if (right > INT32_MAX || bottom > INT32_MAX) return;
    graphic.Draw(*this, Rect(x, y, static_cast<int32_t>(right), static_cast<int32_t>(bottom)));
    Changed();
}

void TCanvas::StretchDraw(const TRect& rect, IDrawable& graphic) {
    graphic.Draw(*this, rect);
    Changed();
}

void TCanvas::CopyRect(const TRect& dest, TCanvas& source, const TRect& sourceRect) {
    // The copy mode is the destination canvas's own. Changed() follows whatever the copy returns,
    // even if clipping left nothing to write.
    StretchBlt(*this, dest.Left, dest.Top, dest.Width(), dest.Height(), source, sourceRect.Left, sourceRect.Top,
               sourceRect.Width(), sourceRect.Height(), copyMode_);
    Changed();
}

bool BitBlt(TCanvas& dest, int32_t x, int32_t y, int32_t width, int32_t height, TCanvas& source, int32_t sx,
            int32_t sy, TRasterOp rop) {
    // Passing the same size for both sides gives a one-to-one mapping; a negative size flips both
    // sides, so the block is copied unmirrored.
    return StretchBlt(dest, x, y, width, height, source, sx, sy, width, height, rop);
}

bool StretchBlt(TCanvas& dest, int32_t x, int32_t y, int32_t width, int32_t height, TCanvas& source, int32_t sx,
                int32_t sy, int32_t sourceWidth, int32_t sourceHeight, TRasterOp rop) {
    // The source canvas's background colour decides which colours become 1 on a monochrome
    // destination, while the opposite conversion uses the destination canvas's colours.
    const TBlitSource from{&source.SourceStorage(), source.BackgroundColor()};
    return BlitPixels(dest, x, y, width, height, from, sx, sy, sourceWidth, sourceHeight, nullptr, 0, 0, rop);
}

bool MaskBlt(TCanvas& dest, int32_t x, int32_t y, int32_t width, int32_t height, TCanvas& source, int32_t sx,
             int32_t sy, TCanvas& mask, int32_t mx, int32_t my, uint32_t rop4) {
    return StretchMaskBlt(dest, x, y, width, height, source, sx, sy, width, height, mask, mx, my, rop4);
}

bool StretchMaskBlt(TCanvas& dest, int32_t x, int32_t y, int32_t width, int32_t height, TCanvas& source,
                    int32_t sx, int32_t sy, int32_t sourceWidth, int32_t sourceHeight, TCanvas& mask, int32_t mx,
                    int32_t my, uint32_t rop4) {
    const TBlitSource from{&source.SourceStorage(), source.BackgroundColor()};
    // The mask has an origin but no size of its own, since its pixels are addressed by source
    // position; it is therefore laid out at the source's scale.
    const TPixelStorage* maskStorage = &mask.SourceStorage();
    return BlitPixels(dest, x, y, width, height, from, sx, sy, sourceWidth, sourceHeight, maskStorage, mx, my, rop4);
}

}  // namespace varnel

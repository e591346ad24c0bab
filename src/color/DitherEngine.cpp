/*
 * Matches image pixels to palette indices, with or without passing each pixel's colour error on to
 * its neighbours. A row call resolves the lookup's class once, then runs a per-pixel kernel that
 * adds the stored error, clamps, matches, and spreads what is left over. The diffusing engines
 * keep a second cursor, errCell_, into their error buffers, which has to move in step with the
 * column. AdvanceLine must follow every finished row, since it reverses the direction and readies
 * the buffers for the next one.
 */
#include "color/DitherEngine.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace varnel {

namespace {

// The kernels narrow the result to uint8_t, where an unclamped 260 would wrap to 4.
inline int Clamp(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// Calls fn with the lookup as its concrete class, so that the row loops match colours without
// a virtual call per pixel; lookups of other classes go through the virtual MatchColor.
template <class Fn>
decltype(auto) WithMatcher(TColorLookup& lookup, Fn&& fn) {
    // The casts are unchecked, so Kind() must name the object's real class. A new kind needs its
    // own case here, or it takes the virtual path below.
    switch (lookup.Kind()) {
        case TColorLookup::TKind::Fast:
            return fn(static_cast<TFastColorLookup&>(lookup));
        case TColorLookup::TKind::Netscape:
            return fn(static_cast<TNetscapeColorLookup&>(lookup));
        case TColorLookup::TKind::GrayScale:
            return fn(static_cast<TGrayScaleLookup&>(lookup));
        case TColorLookup::TKind::Monochrome:
            return fn(static_cast<TMonochromeLookup&>(lookup));
        case TColorLookup::TKind::Generic:
            break;
    }
    return fn(lookup);
}

}  // namespace

// ---- nearest colour -------------------------------------------------------------------------

TDitherEngine::TDitherEngine(int32_t rowWidth, TColorLookup& matcher)
    : matcher_(&matcher), rowWidth_(std::max(rowWidth, 0)) {}

// Uses no error state and no column, so the diffusing engines fall back on it for pixels outside
// the row.
uint8_t TDitherEngine::DitherPixel(uint8_t red, uint8_t green, uint8_t blue, uint8_t& r, uint8_t& g, uint8_t& b) {
    const uint8_t index = matcher_->MatchColor(red, green, blue, r, g, b);
    AdvanceColumn();
    return index;
}

void TDitherEngine::AdvanceLine() {
    stepX_ = -stepX_;
    // With a width of 0 this gives column 0 or -1, both outside the row, so the row loops do
    // nothing.
    currentColumn_ = stepX_ > 0 ? 0 : rowWidth_ - 1;
}

void TDitherEngine::SkipPixel() { AdvanceColumn(); }

void TDitherEngine::DitherRow(const uint8_t* source, uint8_t* indices) {
    // Nothing passes from pixel to pixel here, so the column lives in a local: written back
    // only at the end, it need not be reloaded after every index stored.
    WithMatcher(*matcher_, [&](auto& m) {
        uint8_t r, g, b;
        const int32_t step = stepX_;
        const int32_t width = rowWidth_;
        int32_t x = currentColumn_;
        for (; x >= 0 && x < width; x += step) {
            const uint8_t* p = source + 3 * static_cast<size_t>(x);
            indices[x] = m.MatchColor(p[2], p[1], p[0], r, g, b);
        }
        // The column ends at rowWidth_ or -1, so a second call before AdvanceLine writes nothing.
        currentColumn_ = x;
    });
}

// DitherPixel and SkipPixel are virtual, so this one loop serves the diffusing engines too. Both
// move the column, which is what ends the loop.
void TDitherEngine::DitherMaskedRow(const uint8_t* source, uint8_t* indices, const uint8_t* alpha, uint8_t firstIndex) {
    uint8_t r, g, b;
    while (ColumnInRow()) {
        const auto x = static_cast<size_t>(currentColumn_);
        if (alpha[x] < kOpaqueAlpha) {
            indices[x] = 0;
            SkipPixel();
        } else {
            const uint8_t* p = source + 3 * x;
            // The sum wraps at 256: with firstIndex 1, the lookup may return at most 254.
            indices[x] = static_cast<uint8_t>(firstIndex + DitherPixel(p[2], p[1], p[0], r, g, b));
        }
    }
}

// ---- Floyd-Steinberg ------------------------------------------------------------------------

TFloydSteinbergDitherer::TFloydSteinbergDitherer(int32_t rowWidth, TColorLookup& matcher)
    : TDitherEngine(rowWidth, matcher), errRow_(3 * (static_cast<size_t>(rowWidth_) + 2), 0), errCell_(0) {}

// Adding 8 before the division by 16 rounds positive sums to nearest. An error of 10 on a fresh
// row's first pixel leaves a carry of 70, so the next pixel is raised by (0 + 70 + 8) / 16 = 4.
template <class M>
uint8_t TFloydSteinbergDitherer::Kernel(M& matcher, uint8_t red, uint8_t green, uint8_t blue, uint8_t& r,
                                        uint8_t& g, uint8_t& b) {
    int32_t* cell = errRow_.data() + 3 * static_cast<ptrdiff_t>(errCell_);
    const int t0 = Clamp(red + (cell[0] + carry_[0] + 8) / 16);
    const int t1 = Clamp(green + (cell[1] + carry_[1] + 8) / 16);
    const int t2 = Clamp(blue + (cell[2] + carry_[2] + 8) / 16);
    const uint8_t index =
        matcher.MatchColor(static_cast<uint8_t>(t0), static_cast<uint8_t>(t1), static_cast<uint8_t>(t2), r, g, b);
    AdvanceColumn();
    // The error is taken from the clamped value, so whatever Clamp cut off is not passed on.
    const int32_t e[3] = {t0 - r, t1 - g, t2 - b};
    for (int c = 0; c < 3; ++c) {
        if (e[c] != 0) {
            // The order matters: each sum is read before it is replaced. Errors of 16 and then 8
            // on a fresh row store 48, then 80 + 24 = 104, and leave 16 + 40 = 56 pending.
            cell[c] = pendingErr_[c] + 3 * e[c];
            pendingErr_[c] = lastErr_[c] + 5 * e[c];
            lastErr_[c] = e[c];
            carry_[c] = 7 * e[c];
        } else {
            carry_[c] = 0;
        }
    }
    errCell_ += stepX_;
    return index;
}

uint8_t TFloydSteinbergDitherer::DitherPixel(uint8_t red, uint8_t green, uint8_t blue, uint8_t& r, uint8_t& g,
                                             uint8_t& b) {
    // Outside the row the cursor would leave its buffer: match without diffusing.
    if (!ColumnInRow()) return TDitherEngine::DitherPixel(red, green, blue, r, g, b);
    return WithMatcher(*matcher_, [&](auto& m) { return Kernel(m, red, green, blue, r, g, b); });
}

void TFloydSteinbergDitherer::SkipPixel() {
    if (ColumnInRow()) {
        carry_.fill(0);
        errCell_ += stepX_;
    }
    AdvanceColumn();
}

void TFloydSteinbergDitherer::DitherRow(const uint8_t* source, uint8_t* indices) {
    WithMatcher(*matcher_, [&](auto& m) {
        // Walk does not move the column itself; it ends only because Kernel calls AdvanceColumn.
        Walk([&](uint8_t red, uint8_t green, uint8_t blue, uint8_t& r, uint8_t& g,
                 uint8_t& b) { return Kernel(m, red, green, blue, r, g, b); },
             source, indices);
    });
}

void TFloydSteinbergDitherer::AdvanceLine() {
    // The cursor is on the entry after the row's last pixel, which takes the pending sum.
    int32_t* cell = errRow_.data() + 3 * static_cast<ptrdiff_t>(errCell_);
    for (int c = 0; c < 3; ++c) cell[c] = pendingErr_[c];
    carry_.fill(0);
    lastErr_.fill(0);
    pendingErr_.fill(0);
    TDitherEngine::AdvanceLine();
    // At width 5 a leftward row starts at entry 6 for column 4, reaches entry 2 for column 0 and
    // leaves its pending sum in entry 1.
    errCell_ = stepX_ > 0 ? 0 : rowWidth_ + 1;
}

// ---- kernels over several rows --------------------------------------------------------------

TKernelDitherer::TKernelDitherer(int32_t rowWidth, TColorLookup& matcher, int rows, int guard, int32_t kernelSum,
                                 std::vector<TTap> taps)
    : TDitherEngine(rowWidth, matcher),
      kernelSum_(kernelSum),
      guard_(guard),
      taps_(std::move(taps)),
      errRows_(static_cast<size_t>(rows), std::vector<int32_t>(3 * (static_cast<size_t>(rowWidth_) + 2 * guard), 0)),
      errCell_(guard) {
    // Taps without weight change nothing.
    std::erase_if(taps_, [](const TTap& tap) { return tap.Weight == 0; });
    PlaceTaps();
}

// Turns the taps into direct row pointers and signed distances: offset 2 becomes +6 going right
// and -6 going left. Has to run again whenever stepX_ or the order of errRows_ changes.
void TKernelDitherer::PlaceTaps() {
    placed_.clear();
    for (const TTap& tap : taps_)
        placed_.push_back(TPlacedTap{errRows_[static_cast<size_t>(tap.Row)].data(),
                                     3 * static_cast<ptrdiff_t>(tap.Offset) * stepX_, tap.Weight});
}

void TKernelDitherer::SpreadError(int channel, int32_t error) {
    if (error == 0) return;
    const ptrdiff_t base = 3 * static_cast<ptrdiff_t>(errCell_) + channel;
    for (const TPlacedTap& tap : placed_) tap.Row[base + tap.Offset] += tap.Weight * error;
}

template <class M>
uint8_t TKernelDitherer::Kernel(M& matcher, uint8_t red, uint8_t green, uint8_t blue, uint8_t& r, uint8_t& g,
                                uint8_t& b) {
    const ptrdiff_t base = 3 * static_cast<ptrdiff_t>(errCell_);
    const int32_t* current = errRows_[0].data() + base;
    // Half the divisor rounds the quotient: with Stucki's 42, an error of 10 through weight 8 adds
    // (80 + 21) / 42 = 2 to the next pixel.
    const int32_t half = kernelSum_ / 2;
    const int t0 = Clamp(red + (current[0] + half) / kernelSum_);
    const int t1 = Clamp(green + (current[1] + half) / kernelSum_);
    const int t2 = Clamp(blue + (current[2] + half) / kernelSum_);
    const uint8_t index =
        matcher.MatchColor(static_cast<uint8_t>(t0), static_cast<uint8_t>(t1), static_cast<uint8_t>(t2), r, g, b);
    AdvanceColumn();
    const int32_t e0 = t0 - r, e1 = t1 - g, e2 = t2 - b;
    if ((e0 | e1 | e2) != 0) {
        // No bounds check is needed: at the row's ends, taps reach at most guard_ entries outward,
        // into entries that no pixel reads. That share of the error is lost.
        for (const TPlacedTap& tap : placed_) {
            int32_t* p = tap.Row + (base + tap.Offset);
            p[0] += tap.Weight * e0;
            p[1] += tap.Weight * e1;
            p[2] += tap.Weight * e2;
        }
    }
    errCell_ += stepX_;
    return index;
}

uint8_t TKernelDitherer::DitherPixel(uint8_t red, uint8_t green, uint8_t blue, uint8_t& r, uint8_t& g, uint8_t& b) {
    if (!ColumnInRow()) return TDitherEngine::DitherPixel(red, green, blue, r, g, b);
    return WithMatcher(*matcher_, [&](auto& m) { return Kernel(m, red, green, blue, r, g, b); });
}

void TKernelDitherer::SkipPixel() {
    // The skipped entry is left unread, and AdvanceLine clears it with the rest of the row.
    if (ColumnInRow()) errCell_ += stepX_;
    AdvanceColumn();
}

void TKernelDitherer::DitherRow(const uint8_t* source, uint8_t* indices) {
    WithMatcher(*matcher_, [&](auto& m) {
        Walk([&](uint8_t red, uint8_t green, uint8_t blue, uint8_t& r, uint8_t& g,
                 uint8_t& b) { return Kernel(m, red, green, blue, r, g, b); },
             source, indices);
    });
}

void TKernelDitherer::AdvanceLine() {
    // The spent row is cleared first because the rotation makes it the farthest row ahead: A, B, C
    // becomes B, C, A, and A must start empty.
    std::fill(errRows_[0].begin(), errRows_[0].end(), 0);
    std::rotate(errRows_.begin(), errRows_.begin() + 1, errRows_.end());
    TDitherEngine::AdvanceLine();
    errCell_ = stepX_ > 0 ? guard_ : rowWidth_ + guard_ - 1;
    // Comes last, as it needs both the rotated rows and the reversed direction.
    PlaceTaps();
}

namespace {

// Weights are listed in scan order: two for the rest of the current row, then five from offset -2
// to 2 for each of the two rows below.
std::vector<TKernelDitherer::TTap> FiveByThreeTaps(const std::array<int, 12>& w) {
    return {{0, 1, w[0]},  {0, 2, w[1]},  {1, -2, w[2]}, {1, -1, w[3]}, {1, 0, w[4]},  {1, 1, w[5]},
            {1, 2, w[6]},  {2, -2, w[7]}, {2, -1, w[8]}, {2, 0, w[9]},  {2, 1, w[10]}, {2, 2, w[11]}};
}

}  // namespace

// The 3 rows and guard of 2 match the taps' highest row and widest offset; a larger tap would
// index outside the buffers.
T5by3Ditherer::T5by3Ditherer(int32_t rowWidth, TColorLookup& matcher, int32_t kernelSum,
                             const std::array<int, 12>& weights)
    : TKernelDitherer(rowWidth, matcher, 3, 2, kernelSum, FiveByThreeTaps(weights)) {}

// The weights add up to the divisor, here 42, so apart from rounding and the row ends the whole
// error is handed on. The other kernels keep the same rule.
TStuckiDitherer::TStuckiDitherer(int32_t rowWidth, TColorLookup& matcher)
    : T5by3Ditherer(rowWidth, matcher, 42, {8, 4, 2, 4, 8, 4, 2, 1, 2, 4, 2, 1}) {}

// The two zero weights are dropped by the base constructor, leaving ten taps.
TSierraDitherer::TSierraDitherer(int32_t rowWidth, TColorLookup& matcher)
    : T5by3Ditherer(rowWidth, matcher, 32, {5, 3, 2, 4, 5, 4, 2, 0, 2, 3, 2, 0}) {}

TJaJuNiDitherer::TJaJuNiDitherer(int32_t rowWidth, TColorLookup& matcher)
    : T5by3Ditherer(rowWidth, matcher, 48, {7, 5, 3, 5, 7, 5, 3, 1, 3, 5, 3, 1}) {}

// The next pixel gets nothing directly; in the current row only the one after it does. Offsets of
// 3 need the guard of 3, and row 3 needs four rows.
TSteveArcheDitherer::TSteveArcheDitherer(int32_t rowWidth, TColorLookup& matcher)
    : TKernelDitherer(rowWidth, matcher, 4, 3, 200,
                      {{0, 2, 32},
                       {1, -3, 12}, {1, -1, 26}, {1, 1, 30}, {1, 3, 16},
                       {2, -2, 12}, {2, 0, 26}, {2, 2, 12},
                       {3, -3, 5}, {3, -1, 12}, {3, 1, 12}, {3, 3, 5}}) {}

TBurkesDitherer::TBurkesDitherer(int32_t rowWidth, TColorLookup& matcher)
    : TKernelDitherer(rowWidth, matcher, 2, 2, 32,
                      {{0, 1, 8}, {0, 2, 4}, {1, -2, 2}, {1, -1, 4}, {1, 0, 8}, {1, 1, 4}, {1, 2, 2}}) {}

}  // namespace varnel

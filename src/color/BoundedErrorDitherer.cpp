#include "color/BoundedErrorDitherer.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>

#include "color/NearestColorLookup.h"

namespace varnel {

namespace {

inline int Clamp(int v, int low, int high) {
    return v < low ? low : (v > high ? high : v);
}

// The weights 7, 3, 5 and 1 over 16, times 3/4, in 64ths: dithering that carries all of the
// error trades more noise for smoothness than a palette made for the picture needs; three
// quarters still hides its steps in smooth gradients.
constexpr int32_t kAhead = 21;
constexpr int32_t kBelowBehind = 9;
constexpr int32_t kBelow = 15;
constexpr int32_t kBelowAhead = 3;
constexpr int kShift = 6;
constexpr int32_t kHalf = 1 << (kShift - 1);

// Calls fn with the lookup as the exact nearest-colour lookup when it is one, so that the row
// loops call its MatchColor without a virtual call.
template <class Fn>
decltype(auto) WithMatcher(TColorLookup& lookup, Fn&& fn) {
    if (auto* nearest = dynamic_cast<TNearestColorLookup*>(&lookup)) return fn(*nearest);
    return fn(lookup);
}

}  // namespace

TBoundedErrorDitherer::TBoundedErrorDitherer(int32_t rowWidth, TColorLookup& matcher)
    : TDitherEngine(rowWidth, matcher),
      current_(3 * (static_cast<size_t>(rowWidth_) + 2), 0),
      next_(current_.size(), 0) {}

bool TBoundedErrorDitherer::Textured() const {
    if (row_ == nullptr) return false;
    const auto x = static_cast<size_t>(currentColumn_);
    const uint8_t* p = row_ + 3 * x;
    for (size_t c = 0; c < 3; ++c) {
        int32_t change = 0;
        // The pixel to the left as its own pointer: p[c - 3] would wrap the unsigned index.
        if (x > 0) change += std::abs(p[c] - (p - 3)[c]);
        if (x + 1 < static_cast<size_t>(rowWidth_)) change += std::abs(p[c] - p[c + 3]);
        if (!rowAbove_.empty()) change += std::abs(p[c] - rowAbove_[3 * x + c]);
        if (change > kTextureLimit) return true;
    }
    return false;
}

template <class M>
uint8_t TBoundedErrorDitherer::Kernel(M& matcher, uint8_t red, uint8_t green, uint8_t blue, uint8_t& r, uint8_t& g,
                                      uint8_t& b) {
    const auto cell = 3 * (static_cast<ptrdiff_t>(currentColumn_) + 1);
    int32_t* here = current_.data() + cell;
    // Shifting rounds toward minus infinity: the same on every machine, and without the dead
    // zone that truncation toward zero gives small errors of either sign.
    const int t0 = Clamp(red + ((here[0] + kHalf) >> kShift), 0, 255);
    const int t1 = Clamp(green + ((here[1] + kHalf) >> kShift), 0, 255);
    const int t2 = Clamp(blue + ((here[2] + kHalf) >> kShift), 0, 255);
    const uint8_t index =
        matcher.MatchColor(static_cast<uint8_t>(t0), static_cast<uint8_t>(t1), static_cast<uint8_t>(t2), r, g, b);
    const int32_t e[3] = {Clamp(t0 - r, -kErrorLimit, kErrorLimit), Clamp(t1 - g, -kErrorLimit, kErrorLimit),
                          Clamp(t2 - b, -kErrorLimit, kErrorLimit)};
    if ((e[0] | e[1] | e[2]) != 0 && !Textured()) {
        const ptrdiff_t ahead = 3 * static_cast<ptrdiff_t>(stepX_);
        int32_t* below = next_.data() + cell;
        for (ptrdiff_t c = 0; c < 3; ++c) {
            here[ahead + c] += kAhead * e[c];
            below[-ahead + c] += kBelowBehind * e[c];
            below[c] += kBelow * e[c];
            below[ahead + c] += kBelowAhead * e[c];
        }
    }
    AdvanceColumn();
    return index;
}

uint8_t TBoundedErrorDitherer::DitherPixel(uint8_t red, uint8_t green, uint8_t blue, uint8_t& r, uint8_t& g,
                                           uint8_t& b) {
    if (!ColumnInRow()) return TDitherEngine::DitherPixel(red, green, blue, r, g, b);
    return WithMatcher(*matcher_, [&](auto& m) { return Kernel(m, red, green, blue, r, g, b); });
}

void TBoundedErrorDitherer::SkipPixel() {
    AdvanceColumn();
}

void TBoundedErrorDitherer::DitherRow(const uint8_t* source, uint8_t* indices) {
    row_ = source;
    WithMatcher(*matcher_, [&](auto& m) {
        Walk([&](uint8_t red, uint8_t green, uint8_t blue, uint8_t& r, uint8_t& g,
                 uint8_t& b) { return Kernel(m, red, green, blue, r, g, b); },
             source, indices);
    });
}

void TBoundedErrorDitherer::DitherMaskedRow(const uint8_t* source, uint8_t* indices, const uint8_t* alpha,
                                            uint8_t firstIndex) {
    row_ = source;
    TDitherEngine::DitherMaskedRow(source, indices, alpha, firstIndex);
}

void TBoundedErrorDitherer::AdvanceLine() {
    if (row_ != nullptr) rowAbove_.assign(row_, row_ + 3 * static_cast<size_t>(rowWidth_));
    row_ = nullptr;
    current_.swap(next_);
    std::fill(next_.begin(), next_.end(), 0);
    TDitherEngine::AdvanceLine();
}

}  // namespace varnel

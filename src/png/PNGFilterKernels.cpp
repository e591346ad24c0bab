#include "png/PNGFilterKernels.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace varnel {

namespace {

// The predictor nearest to left + above - upperLeft; ties go to left, then above.
inline uint8_t Paeth(int left, int above, int upperLeft) {
    const int pa = std::abs(above - upperLeft);
    const int pb = std::abs(left - upperLeft);
    const int pc = std::abs(left + above - 2 * upperLeft);
    return static_cast<uint8_t>((pa <= pb && pa <= pc) ? left : (pb <= pc ? above : upperLeft));
}

void SubBytes(uint8_t* r, size_t from, size_t n, size_t b) {
    for (size_t x = from; x < n; ++x) r[x] = static_cast<uint8_t>(r[x] + r[x - b]);
}

void AverageBytes(uint8_t* r, const uint8_t* p, size_t from, size_t n, size_t b) {
    for (size_t x = from; x < n; ++x) r[x] = static_cast<uint8_t>(r[x] + ((r[x - b] + p[x]) >> 1));
}

void PaethBytes(uint8_t* r, const uint8_t* p, size_t from, size_t n, size_t b) {
    for (size_t x = from; x < n; ++x) r[x] = static_cast<uint8_t>(r[x] + Paeth(r[x - b], p[x], p[x - b]));
}

#if defined(__SSE2__)

// The vector loops load whole words: W bytes (4 for 3- and 4-byte pixels, 8 for 6- and 8-byte
// ones) at a time. The bytes of a word beyond the pixel belong to the next pixel; every
// operation is byte- or lane-wise, so they never mix with the pixel's own, and only the pixel's
// B bytes are stored. (Storing the whole word would make the next pixel's load overlap a store
// still in flight, which the processor cannot forward and waits out on every pixel.)
template <size_t B>
constexpr size_t kWordBytes = B <= 4 ? 4 : 8;

template <size_t B>
inline __m128i LoadWord(const uint8_t* at) {
    if constexpr (kWordBytes<B> == 4) {
        uint32_t v;
        std::memcpy(&v, at, 4);
        return _mm_cvtsi32_si128(static_cast<int>(v));
    } else {
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at));
    }
}

template <size_t B>
inline void StorePixel(uint8_t* at, __m128i pixel) {
    const auto v = static_cast<uint64_t>(_mm_cvtsi128_si64(pixel));
    if constexpr (B == 3) {
        const auto low = static_cast<uint16_t>(v);
        std::memcpy(at, &low, 2);
        at[2] = static_cast<uint8_t>(v >> 16);
    } else if constexpr (B == 6) {
        const auto low = static_cast<uint32_t>(v);
        const auto high = static_cast<uint16_t>(v >> 32);
        std::memcpy(at, &low, 4);
        std::memcpy(at + 4, &high, 2);
    } else {
        std::memcpy(at, &v, B);
    }
}

inline __m128i Abs16(__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); }

// Whole pixels run in lock step, one vector per pixel, while a whole word fits in the row; the
// rest of the row (the last pixel or two, a partial pixel) goes through the byte loop, which
// continues where the vector loop stopped.
template <size_t B>
size_t SubPixels(uint8_t* r, size_t n) {
    __m128i left = _mm_setzero_si128();
    size_t x = 0;
    for (; x + kWordBytes<B> <= n; x += B) {
        const __m128i out = _mm_add_epi8(LoadWord<B>(r + x), left);
        StorePixel<B>(r + x, out);
        left = out;
    }
    return x;
}

template <size_t B>
size_t AveragePixels(uint8_t* r, const uint8_t* p, size_t n) {
    const __m128i one = _mm_set1_epi8(1);
    __m128i left = _mm_setzero_si128();
    size_t x = 0;
    for (; x + kWordBytes<B> <= n; x += B) {
        const __m128i above = LoadWord<B>(p + x);
        // The rounding-up average, less the carried half: (left + above) >> 1 without overflow.
        const __m128i mean = _mm_sub_epi8(_mm_avg_epu8(left, above), _mm_and_si128(_mm_xor_si128(left, above), one));
        const __m128i out = _mm_add_epi8(LoadWord<B>(r + x), mean);
        StorePixel<B>(r + x, out);
        left = out;
    }
    return x;
}

template <size_t B>
size_t PaethPixels(uint8_t* r, const uint8_t* p, size_t n) {
    const __m128i zero = _mm_setzero_si128();
    __m128i left = zero;  // 16-bit lanes from here on
    __m128i upperLeft = zero;
    size_t x = 0;
    for (; x + kWordBytes<B> <= n; x += B) {
        const __m128i above = _mm_unpacklo_epi8(LoadWord<B>(p + x), zero);
        const __m128i fromAbove = _mm_sub_epi16(above, upperLeft);  // p - left
        const __m128i fromLeft = _mm_sub_epi16(left, upperLeft);    // p - above
        const __m128i pa = Abs16(fromAbove);
        const __m128i pb = Abs16(fromLeft);
        const __m128i pc = Abs16(_mm_add_epi16(fromAbove, fromLeft));
        const __m128i notLeft = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
        const __m128i notAbove = _mm_cmpgt_epi16(pb, pc);
        const __m128i second = _mm_or_si128(_mm_and_si128(notAbove, upperLeft), _mm_andnot_si128(notAbove, above));
        const __m128i predictor = _mm_or_si128(_mm_and_si128(notLeft, second), _mm_andnot_si128(notLeft, left));
        const __m128i out = _mm_add_epi8(LoadWord<B>(r + x), _mm_packus_epi16(predictor, predictor));
        StorePixel<B>(r + x, out);
        left = _mm_unpacklo_epi8(out, zero);
        upperLeft = above;
    }
    return x;
}

template <size_t B, class Kernel>
bool ForPixelSize(size_t bpp, Kernel&& kernel) {
    if (bpp != B) return false;
    kernel(std::integral_constant<size_t, B>{});
    return true;
}

// Runs kernel with the pixel size as a constant when it is one the vector loops handle.
template <class Kernel>
bool WithPixelSize(size_t bpp, Kernel&& kernel) {
    return ForPixelSize<3>(bpp, kernel) || ForPixelSize<4>(bpp, kernel) || ForPixelSize<6>(bpp, kernel) ||
           ForPixelSize<8>(bpp, kernel);
}

#endif

}  // namespace

// Each filter: the vector loop where the pixel size has one, then the first pixel (whose left
// and upper-left neighbours are zero) if the vector loop did not take it, then the byte loop.

void UnfilterSub(uint8_t* row, size_t n, size_t bpp) {
    size_t x = 0;
#if defined(__SSE2__)
    WithPixelSize(bpp, [&](auto b) { x = SubPixels<b>(row, n); });
#endif
    SubBytes(row, std::max(x, bpp), n, bpp);
}

void UnfilterUp(uint8_t* row, const uint8_t* prior, size_t n) {
    size_t x = 0;
#if defined(__SSE2__)
    for (; x + 16 <= n; x += 16) {
        const __m128i sum = _mm_add_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x)),
                                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(prior + x)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), sum);
    }
#endif
    for (; x < n; ++x) row[x] = static_cast<uint8_t>(row[x] + prior[x]);
}

void UnfilterAverage(uint8_t* row, const uint8_t* prior, size_t n, size_t bpp) {
    size_t x = 0;
#if defined(__SSE2__)
    WithPixelSize(bpp, [&](auto b) { x = AveragePixels<b>(row, prior, n); });
#endif
    if (x == 0)
        for (; x < bpp; ++x) row[x] = static_cast<uint8_t>(row[x] + (prior[x] >> 1));
    AverageBytes(row, prior, x, n, bpp);
}

void UnfilterPaeth(uint8_t* row, const uint8_t* prior, size_t n, size_t bpp) {
    size_t x = 0;
#if defined(__SSE2__)
    WithPixelSize(bpp, [&](auto b) { x = PaethPixels<b>(row, prior, n); });
#endif
    // With no pixel to the left, the predictor is the byte above.
    if (x == 0)
        for (; x < bpp; ++x) row[x] = static_cast<uint8_t>(row[x] + prior[x]);
    PaethBytes(row, prior, x, n, bpp);
}

}  // namespace varnel

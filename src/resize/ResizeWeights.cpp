/*
 * Works out which source pixels make up each pixel of a resized line, and in what shares. The
 * constructor does it all: it maps each output pixel's centre back onto the source, samples
 * FilterKernel across the reach FilterRadius gives, folds what falls outside onto the edge pixels
 * and divides by the sum. Both lengths must be at least one, as the scale and the clamps depend on
 * it.
 */
#include "resize/ResizeWeights.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace varnel {

namespace {

double Sinc(double x) {
    // The limit at zero, where the division below would be zero by zero.
    if (x == 0) return 1;
    const double angle = std::numbers::pi * x;
    return std::sin(angle) / angle;
}

}  // namespace

// This has to agree with where FilterKernel becomes zero: a smaller radius would cut off taps that
// still carry weight.
double FilterRadius(TResizeFilter filter) {
    switch (filter) {
        case TResizeFilter::Lanczos3:
            return 3;
        case TResizeFilter::Mitchell:
            return 2;
        case TResizeFilter::Nearest:
            return 0.5;
    }
    return 1;
}

double FilterKernel(TResizeFilter filter, double x) {
    const double distance = std::fabs(x);
    switch (filter) {
        case TResizeFilter::Lanczos3:
            return distance < 3 ? Sinc(distance) * Sinc(distance / 3) : 0;
        case TResizeFilter::Mitchell: {
            // The cubic with B = C = 1/3.
            const double d2 = distance * distance, d3 = d2 * distance;
            // The two pieces meet at distance 1, where both give 1/18; the centre gives 8/9, so
            // taps at -1, 0 and 1 add up to one.
            if (distance < 1) return (7 * d3 - 12 * d2 + 16.0 / 3) / 6;
            if (distance < 2) return (-7.0 / 3 * d3 + 12 * d2 - 20 * distance + 32.0 / 3) / 6;
            return 0;
        }
        case TResizeFilter::Nearest:
            return distance <= 0.5 ? 1 : 0;
    }
    return 0;
}

TResizeWeights::TResizeWeights(int32_t sourceLength, int32_t targetLength, TResizeFilter filter) {
    const size_t outputs = static_cast<size_t>(targetLength);
    First.resize(outputs);
    Count.resize(outputs);
    NearFirst.resize(outputs);
    NearCount.resize(outputs, 1);
    const double scale = static_cast<double>(sourceLength) / targetLength;
    if (filter == TResizeFilter::Nearest) {
        Stride = 1;
        Weights.assign(outputs, 1.0f);
        for (size_t i = 0; i < outputs; ++i) {
            // Pixel centres lie at half positions. From 10 pixels to 4 the scale is 2.5, the
            // centres are 1.25, 3.75, 6.25 and 8.75, and pixels 1, 3, 6 and 8 are picked.
            const double center = (static_cast<double>(i) + 0.5) * scale;
            First[i] = std::clamp(static_cast<int32_t>(std::floor(center)), 0, sourceLength - 1);
            Count[i] = 1;
            NearFirst[i] = First[i];
        }
        return;
    }
    // Shrinking widens the kernel over the source so that it averages every pixel it drops.
    const double stretch = std::max(scale, 1.0);
    const double reach = FilterRadius(filter) * stretch;
    // The extra two make room for rounding both ends outwards. Halving with Lanczos3 gives a reach
    // of 6 and a stride of 14, which a centre of 0.5 would fill with taps -6 to 7. Clamped taps
    // never need more than the source's length.
    Stride = static_cast<int32_t>(std::min<double>(std::ceil(2 * reach) + 2, sourceLength));
    Weights.assign(outputs * static_cast<size_t>(Stride), 0.0f);
    std::vector<double> taps(static_cast<size_t>(Stride));
    for (size_t i = 0; i < outputs; ++i) {
        const double center = (static_cast<double>(i) + 0.5) * scale;
        const int32_t lowest = static_cast<int32_t>(std::floor(center - reach));
        const int32_t highest = static_cast<int32_t>(std::ceil(center + reach));
        const int32_t first = std::clamp(lowest, 0, sourceLength - 1);
        const int32_t last = std::clamp(highest, 0, sourceLength - 1);
        std::fill(taps.begin(), taps.end(), 0.0);
        // Taps past the source's edges count for the edge pixels themselves.
        for (int32_t j = lowest; j <= highest; ++j) {
            const double weight = FilterKernel(filter, (j + 0.5 - center) / stretch);
            // Slot 0 stands for source pixel first. When doubling, output 0 has its centre at
            // 0.25, and the Lanczos3 taps -3, -2 and -1 are all added to pixel 0.
            taps[static_cast<size_t>(std::clamp(j, 0, sourceLength - 1) - first)] += weight;
        }
        double sum = 0;
        for (double weight : taps) sum += weight;
        // Should the weights cancel out, the first pixel takes the whole weight, which also avoids
        // dividing by zero.
        if (sum == 0) {
            taps[0] = 1;
            sum = 1;
        }
        // Zero weights at either end are left out of the run.
        int32_t begin = 0, end = std::min(Stride, last - first + 1);
        while (begin < end - 1 && taps[static_cast<size_t>(begin)] == 0) ++begin;
        while (end > begin + 1 && taps[static_cast<size_t>(end - 1)] == 0) --end;
        // The central lobe reaches one pixel of the (widened) kernel either side of the centre.
        const int32_t nearLow =
            std::clamp(static_cast<int32_t>(std::ceil(center - stretch - 0.5)), 0, sourceLength - 1);
        // Pixel j has its centre at j + 0.5, hence the half. A centre of 5 with a stretch of 2
        // gives pixels 3 to 6.
        const int32_t nearHigh =
            std::clamp(static_cast<int32_t>(std::floor(center + stretch - 0.5)), 0, sourceLength - 1);
        NearFirst[i] = std::min(nearLow, nearHigh);
        NearCount[i] = std::max(nearLow, nearHigh) - NearFirst[i] + 1;
        // First moves on by the zeros trimmed at the front, and the weights are shifted down by as
        // many, so that slot 0 of the row still belongs to First[i].
        First[i] = first + begin;
        Count[i] = end - begin;
        float* row = Weights.data() + i * static_cast<size_t>(Stride);
        for (int32_t k = begin; k < end; ++k) row[k - begin] = static_cast<float>(taps[static_cast<size_t>(k)] / sum);
    }
}

}  // namespace varnel

// The filters a picture is resized with and the weights they give: for each pixel of the new
// row or column, the run of source pixels it is made of and how much each counts.
#pragma once

#include <cstdint>
#include <vector>

namespace varnel {

enum class TResizeFilter { Lanczos3, Mitchell, Nearest };

// The weights of one line (row or column) resized from sourceLength to targetLength pixels:
// output pixel i is the sum over k < Count[i] of Weights[i × Stride + k] × source pixel
// First[i] + k. Each output pixel's weights add up to one, so that a flat area stays flat; the
// taps are kept inside the source (weights beyond its edges fold back onto it). The source
// pixels under the kernel's central lobe, from NearFirst[i] on for NearCount[i], bound the
// output pixel: a value beyond theirs is the filter's ringing, which an edge beside a flat
// area would show as a halo.
struct TResizeWeights {
    std::vector<int32_t> First;
    std::vector<int32_t> Count;
    std::vector<int32_t> NearFirst;
    std::vector<int32_t> NearCount;
    std::vector<float> Weights;
    int32_t Stride = 0;

    TResizeWeights(int32_t sourceLength, int32_t targetLength, TResizeFilter filter);
};

// The filter's kernel at distance x (in source pixels at scale one), and how far it reaches.
double FilterKernel(TResizeFilter filter, double x);
double FilterRadius(TResizeFilter filter);

}  // namespace varnel

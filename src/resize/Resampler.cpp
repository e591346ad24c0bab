#include "resize/Resampler.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <system_error>
#include <thread>

#include "image/DecodeContext.h"

namespace varnel {

namespace {

// Linear values are encoded back through a table of this many steps: at 16 bits the darkest
// steps of sRGB are still finer than one 8-bit level.
constexpr int kLinearSteps = 65535;
// Output rows per thread below which splitting the picture costs more than it saves.
constexpr int64_t kRowsWorthAThread = 64;
constexpr int64_t kPixelsWorthThreads = 1 << 18;

struct TCodingTables {
    std::array<float, 256> Decode8;
    std::vector<float> Decode16;
    std::vector<uint8_t> Encode8;
    std::vector<uint16_t> Encode16;

    TCodingTables() : Decode16(65536), Encode8(kLinearSteps + 1), Encode16(kLinearSteps + 1) {
        for (int v = 0; v < 256; ++v) Decode8[static_cast<size_t>(v)] = static_cast<float>(SRGBToLinear(v / 255.0));
        for (int v = 0; v < 65536; ++v)
            Decode16[static_cast<size_t>(v)] = static_cast<float>(SRGBToLinear(v / 65535.0));
        for (int i = 0; i <= kLinearSteps; ++i) {
            const double coded = LinearToSRGB(static_cast<double>(i) / kLinearSteps);
            Encode8[static_cast<size_t>(i)] = static_cast<uint8_t>(std::lround(coded * 255));
            Encode16[static_cast<size_t>(i)] = static_cast<uint16_t>(std::lround(coded * 65535));
        }
    }
};

const TCodingTables& Tables() {
    static const TCodingTables tables;
    return tables;
}

inline size_t Step(float linear) {
    const float clamped = std::clamp(linear, 0.0f, 1.0f);
    return static_cast<size_t>(clamped * kLinearSteps + 0.5f);
}

// Samples of one depth as linear floats, colour premultiplied by alpha.
template <int Channels, bool Alpha, typename TSample>
void DecodeSamples(const TSample* row, size_t count, const float* decode, float alphaScale, float* out) {
    constexpr int colors = Alpha ? Channels - 1 : Channels;
    for (size_t x = 0; x < count; ++x) {
        const TSample* p = row + x * Channels;
        float* q = out + x * Channels;
        const float alpha = Alpha ? p[Channels - 1] * alphaScale : 1.0f;
        for (int c = 0; c < colors; ++c) q[c] = decode[p[c]] * alpha;
        if constexpr (Alpha) q[Channels - 1] = alpha;
    }
}

template <int Channels, bool Alpha>
void DecodeRow(const TImagePixels& source, int32_t y, float* out) {
    const TCodingTables& tables = Tables();
    const size_t count = static_cast<size_t>(source.Width());
    if (source.BitsPerSample() == 16)
        DecodeSamples<Channels, Alpha>(source.Row16(y).data(), count, tables.Decode16.data(), 1.0f / 65535, out);
    else
        DecodeSamples<Channels, Alpha>(source.Row(y).data(), count, tables.Decode8.data(), 1.0f / 255, out);
}

// One output row from its linear premultiplied floats: divided by alpha, encoded to sRGB.
template <int Channels, bool Alpha>
void EncodeRow(const float* in, TImagePixels& target, int32_t y) {
    const TCodingTables& tables = Tables();
    const size_t count = static_cast<size_t>(target.Width());
    constexpr int colors = Alpha ? Channels - 1 : Channels;
    const bool deep = target.BitsPerSample() == 16;
    uint8_t* row8 = deep ? nullptr : target.MutableRow(y).data();
    uint16_t* row16 = deep ? target.MutableRow16(y).data() : nullptr;
    for (size_t x = 0; x < count; ++x) {
        const float* p = in + x * Channels;
        float alpha = 1;
        if constexpr (Alpha) alpha = std::clamp(p[Channels - 1], 0.0f, 1.0f);
        const float unpremultiply = alpha > 0 ? 1 / alpha : 0;
        for (int c = 0; c < colors; ++c) {
            const size_t step = Step(p[c] * unpremultiply);
            if (deep)
                row16[x * Channels + c] = tables.Encode16[step];
            else
                row8[x * Channels + c] = tables.Encode8[step];
        }
        if constexpr (Alpha) {
            if (deep)
                row16[x * Channels + Channels - 1] = static_cast<uint16_t>(alpha * 65535 + 0.5f);
            else
                row8[x * Channels + Channels - 1] = static_cast<uint8_t>(alpha * 255 + 0.5f);
        }
    }
}

// A row resampled across: each output pixel is the weighted sum of its run of source pixels.
template <int Channels>
void ResampleAcross(const float* in, float* out, const TResizeWeights& weights) {
    const size_t outputs = weights.First.size();
    for (size_t i = 0; i < outputs; ++i) {
        const float* w = weights.Weights.data() + i * static_cast<size_t>(weights.Stride);
        const float* p = in + static_cast<size_t>(weights.First[i]) * Channels;
        const int32_t taps = weights.Count[i];
        float sum[Channels] = {};
        for (int32_t k = 0; k < taps; ++k)
            for (int c = 0; c < Channels; ++c) sum[c] += w[k] * p[k * Channels + c];
        const float* near = in + static_cast<size_t>(weights.NearFirst[i]) * Channels;
        float low[Channels], high[Channels];
        for (int c = 0; c < Channels; ++c) low[c] = high[c] = near[c];
        for (int32_t k = 1; k < weights.NearCount[i]; ++k)
            for (int c = 0; c < Channels; ++c) {
                low[c] = std::min(low[c], near[k * Channels + c]);
                high[c] = std::max(high[c], near[k * Channels + c]);
            }
        for (int c = 0; c < Channels; ++c) out[i * Channels + c] = std::clamp(sum[c], low[c], high[c]);
    }
}

// Output rows [firstRow, endRow). Columns are resampled first: over whole source rows, which
// the compiler turns into vector code, and only for the output's rows; the rows across come
// after, on the fewer pixels left. Source rows are decoded once each into a ring that holds the
// run of rows the current output row is made of.
template <int Channels, bool Alpha>
void ResampleBand(const TImagePixels& source, TImagePixels& target, const TResizeWeights& across,
                  const TResizeWeights& down, int32_t firstRow, int32_t endRow) {
    const size_t sourceFloats = static_cast<size_t>(source.Width()) * Channels;
    const size_t targetFloats = static_cast<size_t>(target.Width()) * Channels;
    const int32_t ringRows = std::max(1, *std::max_element(down.Count.begin(), down.Count.end()));
    std::vector<float> ring(sourceFloats * static_cast<size_t>(ringRows));
    std::vector<float> column(sourceFloats), low(sourceFloats), high(sourceFloats), row(targetFloats);
    const auto ringRow = [&](int32_t y) { return ring.data() + static_cast<size_t>(y % ringRows) * sourceFloats; };
    int32_t nextRow = down.First[static_cast<size_t>(firstRow)];
    for (int32_t y = firstRow; y < endRow; ++y) {
        const int32_t first = down.First[static_cast<size_t>(y)];
        const int32_t taps = down.Count[static_cast<size_t>(y)];
        nextRow = std::max(nextRow, first);
        for (; nextRow < first + taps; ++nextRow) DecodeRow<Channels, Alpha>(source, nextRow, ringRow(nextRow));
        const float* w = down.Weights.data() + static_cast<size_t>(y) * static_cast<size_t>(down.Stride);
        float* sum = column.data();
        {
            const float* from = ringRow(first);
            const float weight = w[0];
            for (size_t i = 0; i < sourceFloats; ++i) sum[i] = weight * from[i];
        }
        for (int32_t k = 1; k < taps; ++k) {
            const float* from = ringRow(first + k);
            const float weight = w[k];
            for (size_t i = 0; i < sourceFloats; ++i) sum[i] += weight * from[i];
        }
        // Bounded by the rows under the central lobe.
        const int32_t nearFirst = down.NearFirst[static_cast<size_t>(y)];
        const int32_t nearCount = down.NearCount[static_cast<size_t>(y)];
        const float* nearest = ringRow(nearFirst);
        std::copy(nearest, nearest + sourceFloats, low.begin());
        std::copy(nearest, nearest + sourceFloats, high.begin());
        for (int32_t k = 1; k < nearCount; ++k) {
            const float* from = ringRow(nearFirst + k);
            float* lowest = low.data();
            float* highest = high.data();
            for (size_t i = 0; i < sourceFloats; ++i) {
                lowest[i] = std::min(lowest[i], from[i]);
                highest[i] = std::max(highest[i], from[i]);
            }
        }
        {
            const float* lowest = low.data();
            const float* highest = high.data();
            for (size_t i = 0; i < sourceFloats; ++i) sum[i] = std::min(std::max(sum[i], lowest[i]), highest[i]);
        }
        ResampleAcross<Channels>(column.data(), row.data(), across);
        EncodeRow<Channels, Alpha>(row.data(), target, y);
    }
}

template <int Channels, bool Alpha>
void ResampleAll(const TImagePixels& source, TImagePixels& target, TResizeFilter filter, int threads) {
    const TResizeWeights across(source.Width(), target.Width(), filter);
    const TResizeWeights down(source.Height(), target.Height(), filter);
    const int64_t work = int64_t{target.Width()} * target.Height() + int64_t{source.Width()} * source.Height();
    int bands = std::clamp<int64_t>(target.Height() / kRowsWorthAThread, 1, std::max(1, threads));
    if (work < kPixelsWorthThreads) bands = 1;
    // Rows are written through the target's own storage, which must not be shared by then.
    target.MutableRow(0);
    if (bands == 1) {
        ResampleBand<Channels, Alpha>(source, target, across, down, 0, target.Height());
        return;
    }
    std::vector<std::thread> workers;
    std::vector<std::exception_ptr> failures(static_cast<size_t>(bands));
    const auto runBand = [&](int band) {
        const int32_t begin = static_cast<int32_t>(int64_t{target.Height()} * band / bands);
        const int32_t end = static_cast<int32_t>(int64_t{target.Height()} * (band + 1) / bands);
        try {
            ResampleBand<Channels, Alpha>(source, target, across, down, begin, end);
        } catch (...) {
            failures[static_cast<size_t>(band)] = std::current_exception();
        }
    };
    for (int band = 0; band < bands; ++band) {
        try {
            workers.emplace_back(runBand, band);
        } catch (const std::system_error&) {
            // The system makes no more threads: this one does the bands left.
            for (; band < bands; ++band) runBand(band);
        }
    }
    for (std::thread& worker : workers) worker.join();
    for (const std::exception_ptr& failure : failures)
        if (failure) std::rethrow_exception(failure);
}

TImagePixels PickedPixels(const TImagePixels& source, int32_t width, int32_t height, const TDecodeContext& context) {
    TImagePixels target(width, height, source.Layout(), source.BitsPerSample(), context);
    target.SetPalette(source.Palette());
    const TResizeWeights across(source.Width(), width, TResizeFilter::Nearest);
    const TResizeWeights down(source.Height(), height, TResizeFilter::Nearest);
    const size_t pixelBytes = source.PixelBytes();
    for (int32_t y = 0; y < height; ++y) {
        const std::span<const uint8_t> from = source.Row(down.First[static_cast<size_t>(y)]);
        const std::span<uint8_t> to = target.MutableRow(y);
        for (size_t x = 0; x < static_cast<size_t>(width); ++x)
            std::copy_n(from.data() + static_cast<size_t>(across.First[x]) * pixelBytes, pixelBytes,
                        to.data() + x * pixelBytes);
    }
    return target;
}

}  // namespace

double SRGBToLinear(double value) {
    return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

double LinearToSRGB(double value) {
    return value <= 0.0031308 ? value * 12.92 : 1.055 * std::pow(value, 1 / 2.4) - 0.055;
}

TImagePixels Resampled(const TImagePixels& source, int32_t width, int32_t height, TResizeFilter filter,
                       const TDecodeContext& context) {
    if (filter == TResizeFilter::Nearest) return PickedPixels(source, width, height, context);
    if (source.Layout() == TSampleLayout::Indexed) {
        const TSampleLayout colors = source.HasTransparency() ? TSampleLayout::RGBA : TSampleLayout::RGB;
        return Resampled(source.Converted(colors, 8, context), width, height, filter, context);
    }
    TImagePixels target(width, height, source.Layout(), source.BitsPerSample(), context);
    const int threads = context.Threads;
    switch (source.Layout()) {
        case TSampleLayout::Grey:
            ResampleAll<1, false>(source, target, filter, threads);
            break;
        case TSampleLayout::GreyAlpha:
            ResampleAll<2, true>(source, target, filter, threads);
            break;
        case TSampleLayout::RGB:
            ResampleAll<3, false>(source, target, filter, threads);
            break;
        case TSampleLayout::RGBA:
            ResampleAll<4, true>(source, target, filter, threads);
            break;
        case TSampleLayout::Indexed:
            break;
    }
    return target;
}

}  // namespace varnel

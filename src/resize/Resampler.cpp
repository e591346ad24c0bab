#include "resize/Resampler.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <limits>
#include <system_error>
#include <thread>

#include "image/DecodeContext.h"

namespace varnel {

namespace {

// Linear values are encoded back through a table of this many steps: at 16 bits the darkest
// steps of sRGB are still finer than one 8-bit level.
constexpr int kLinearSteps = 65535;
// Output columns per thread below which splitting the picture costs more than it saves.
constexpr int64_t kColumnsWorthAThread = 64;
constexpr int64_t kPixelsWorthThreads = 1 << 18;

// The sRGB coding of one sample depth: from each sample value to linear light, and from each
// linear step back. Built on first use, so that a run of 8-bit pictures never reckons the much
// longer 16-bit decoding table.
template <typename TSample>
struct TCodingTables {
    static constexpr int kLargest = std::numeric_limits<TSample>::max();
    std::vector<float> Decode;
    std::vector<TSample> Encode;

    TCodingTables() : Decode(kLargest + 1), Encode(kLinearSteps + 1) {
        for (int v = 0; v <= kLargest; ++v)
            Decode[static_cast<size_t>(v)] = static_cast<float>(SRGBToLinear(static_cast<double>(v) / kLargest));
        for (int i = 0; i <= kLinearSteps; ++i) {
            const double coded = LinearToSRGB(static_cast<double>(i) / kLinearSteps);
            Encode[static_cast<size_t>(i)] = static_cast<TSample>(std::lround(coded * kLargest));
        }
    }
};

template <typename TSample>
const TCodingTables<TSample>& Tables() {
    static const TCodingTables<TSample> tables;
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

// A run of pixels of a row: columns [Begin, End).
struct TColumns {
    int32_t Begin = 0;
    int32_t End = 0;

    size_t Count() const { return static_cast<size_t>(End - Begin); }
};

// The columns of one source row, given as its bytes, as linear premultiplied floats.
template <int Channels, bool Alpha>
void DecodeRow(const uint8_t* row, int bitsPerSample, TColumns columns, float* out) {
    const size_t skipped = static_cast<size_t>(columns.Begin) * Channels;
    if (bitsPerSample == 16)
        DecodeSamples<Channels, Alpha>(reinterpret_cast<const uint16_t*>(row) + skipped, columns.Count(),
                                       Tables<uint16_t>().Decode.data(), 1.0f / 65535, out);
    else
        DecodeSamples<Channels, Alpha>(row + skipped, columns.Count(), Tables<uint8_t>().Decode.data(),
                                       1.0f / 255, out);
}

// Columns of one output row from their linear premultiplied floats: divided by alpha, encoded
// to sRGB.
template <int Channels, bool Alpha>
void EncodeRow(const float* in, TImagePixels& target, int32_t y, TColumns columns) {
    const size_t count = columns.Count();
    constexpr int colors = Alpha ? Channels - 1 : Channels;
    const bool deep = target.BitsPerSample() == 16;
    const uint8_t* encode8 = deep ? nullptr : Tables<uint8_t>().Encode.data();
    const uint16_t* encode16 = deep ? Tables<uint16_t>().Encode.data() : nullptr;
    const size_t skipped = static_cast<size_t>(columns.Begin) * Channels;
    uint8_t* row8 = deep ? nullptr : target.MutableRow(y).data() + skipped;
    uint16_t* row16 = deep ? target.MutableRow16(y).data() + skipped : nullptr;
    for (size_t x = 0; x < count; ++x) {
        const float* p = in + x * Channels;
        float alpha = 1;
        if constexpr (Alpha) alpha = std::clamp(p[Channels - 1], 0.0f, 1.0f);
        const float unpremultiply = alpha > 0 ? 1 / alpha : 0;
        for (int c = 0; c < colors; ++c) {
            const size_t step = Step(p[c] * unpremultiply);
            if (deep)
                row16[x * Channels + c] = encode16[step];
            else
                row8[x * Channels + c] = encode8[step];
        }
        if constexpr (Alpha) {
            if (deep)
                row16[x * Channels + Channels - 1] = static_cast<uint16_t>(alpha * 65535 + 0.5f);
            else
                row8[x * Channels + Channels - 1] = static_cast<uint8_t>(alpha * 255 + 0.5f);
        }
    }
}

// Output columns of a row resampled across: each output pixel is the weighted sum of its run of
// source pixels. The source row in holds the columns from inFirst on, out the outputs'.
template <int Channels>
void ResampleAcross(const float* in, int32_t inFirst, float* out, const TResizeWeights& weights, TColumns outputs) {
    for (size_t i = static_cast<size_t>(outputs.Begin); i < static_cast<size_t>(outputs.End); ++i) {
        const float* w = weights.Weights.data() + i * static_cast<size_t>(weights.Stride);
        const float* p = in + static_cast<size_t>(weights.First[i] - inFirst) * Channels;
        const int32_t taps = weights.Count[i];
        float sum[Channels] = {};
        for (int32_t k = 0; k < taps; ++k)
            for (int c = 0; c < Channels; ++c) sum[c] += w[k] * p[k * Channels + c];
        const float* near = in + static_cast<size_t>(weights.NearFirst[i] - inFirst) * Channels;
        float low[Channels], high[Channels];
        for (int c = 0; c < Channels; ++c) low[c] = high[c] = near[c];
        for (int32_t k = 1; k < weights.NearCount[i]; ++k)
            for (int c = 0; c < Channels; ++c) {
                low[c] = std::min(low[c], near[k * Channels + c]);
                high[c] = std::max(high[c], near[k * Channels + c]);
            }
        float* to = out + (i - static_cast<size_t>(outputs.Begin)) * Channels;
        for (int c = 0; c < Channels; ++c) to[c] = std::clamp(sum[c], low[c], high[c]);
    }
}

// A strip of output columns, every row of it. Columns are resampled first: over runs of source
// rows, which the compiler turns into vector code, and only for the output's rows; the rows
// across come after, on the fewer pixels left. Source rows are decoded once each, over the
// columns the strip reads, into a ring that holds the run of rows the current output row is made
// of. The strips of several threads share out the width, so that their rings together are about
// one ring of whole source rows however many threads there are. The source rows come from rows,
// in order (Row gives a row's bytes, Taken says that the strip is done with it and every row
// before it), so that a strip gives the same values whether the whole source is in memory or
// its rows arrive while the strip works.
template <int Channels, bool Alpha, typename TRows>
void ResampleStrip(TRows& rows, int32_t sourceWidth, int bitsPerSample, TImagePixels& target,
                   const TResizeWeights& across, const TResizeWeights& down, TColumns strip) {
    TColumns read{sourceWidth, 0};
    for (size_t i = static_cast<size_t>(strip.Begin); i < static_cast<size_t>(strip.End); ++i) {
        read.Begin = std::min({read.Begin, across.First[i], across.NearFirst[i]});
        read.End = std::max({read.End, across.First[i] + across.Count[i], across.NearFirst[i] + across.NearCount[i]});
    }
    const size_t sourceFloats = read.Count() * Channels;
    const size_t targetFloats = strip.Count() * Channels;
    const int32_t ringRows = std::max(1, *std::max_element(down.Count.begin(), down.Count.end()));
    std::vector<float> ring(sourceFloats * static_cast<size_t>(ringRows));
    std::vector<float> column(sourceFloats), low(sourceFloats), high(sourceFloats), row(targetFloats);
    const auto ringRow = [&](int32_t y) { return ring.data() + static_cast<size_t>(y % ringRows) * sourceFloats; };
    int32_t nextRow = down.First[0];
    for (int32_t y = 0; y < target.Height(); ++y) {
        const int32_t first = down.First[static_cast<size_t>(y)];
        const int32_t taps = down.Count[static_cast<size_t>(y)];
        nextRow = std::max(nextRow, first);
        for (; nextRow < first + taps; ++nextRow) {
            DecodeRow<Channels, Alpha>(rows.Row(nextRow), bitsPerSample, read, ringRow(nextRow));
            rows.Taken(nextRow);
        }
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
        ResampleAcross<Channels>(column.data(), read.Begin, row.data(), across, strip);
        EncodeRow<Channels, Alpha>(row.data(), target, y, strip);
    }
}

// The rows of a source held whole.
class TWholeRows {
public:
    explicit TWholeRows(const TImagePixels& source) : source_(source) {}
    const uint8_t* Row(int32_t y) const { return source_.Row(y).data(); }
    void Taken(int32_t) const {}

private:
    const TImagePixels& source_;
};

// The rows of a stream read on the strip's own thread as it asks for them, into one row.
class TPulledRows {
public:
    TPulledRows(const TRowStream& stream, size_t rowBytes) : stream_(stream), row_(rowBytes) {}
    const uint8_t* Row(int32_t y) {
        for (; read_ <= y; ++read_) stream_.ReadRow(row_.data());
        return row_.data();
    }
    void Taken(int32_t) const {}
    // The rows no output needs, read all the same so that the reader ends its decode.
    void ReadRest(int32_t height) {
        for (; read_ < height; ++read_) stream_.ReadRow(row_.data());
    }

private:
    const TRowStream& stream_;
    std::vector<uint8_t> row_;
    int32_t read_ = 0;
};

// Raised in a strip's thread when the work it shares was given up (another thread failed).
struct TRowsAbandoned {};

// The rows of a stream that the reading thread decodes while the strips' threads work: a ring of
// source rows that the reader fills as far ahead of the slowest strip as it holds. The reader
// hands the rows over a batch at a time, and sleeps only when the ring is full, so that the
// threads wake each other seldom: on every row, the wake-ups would cost more than the work.
class TSharedRows {
public:
    TSharedRows(size_t rowBytes, int32_t capacity, int strips)
        : rowBytes_(rowBytes), capacity_(capacity), bytes_(rowBytes * static_cast<size_t>(capacity)),
          needed_(static_cast<size_t>(strips)) {}

    // For the reader: where row y goes, once every strip is done with the row it replaces; null
    // once the work was given up.
    uint8_t* SlotFor(int32_t y) {
        while (!abandoned_.load()) {
            if (Slowest() > y - capacity_) return Slot(y);
            const uint32_t seen = progress_.load();
            readerWaits_.store(true);
            // A strip that moved on before it could see the reader waiting is seen here.
            if (Slowest() <= y - capacity_ && !abandoned_.load()) progress_.wait(seen);
            readerWaits_.store(false);
        }
        return nullptr;
    }
    // The rows before row `rows` are there for the strips.
    void Publish(int32_t rows) {
        available_.store(rows, std::memory_order_release);
        available_.notify_all();
    }

    // For strip number strip: row y once it is there.
    const uint8_t* Row(int32_t y) {
        for (int32_t available = available_.load(std::memory_order_acquire); available <= y;
             available = available_.load(std::memory_order_acquire))
            available_.wait(available, std::memory_order_acquire);
        if (abandoned_.load()) throw TRowsAbandoned{};
        return Slot(y);
    }
    void Taken(int strip, int32_t y) {
        needed_[static_cast<size_t>(strip)].Row.store(y + 1);
        if (readerWaits_.load()) {
            progress_.fetch_add(1);
            progress_.notify_one();
        }
    }
    void Finished(int strip) { Taken(strip, std::numeric_limits<int32_t>::max() - 1); }

    void Abandon() {
        abandoned_.store(true);
        Publish(std::numeric_limits<int32_t>::max());
        progress_.fetch_add(1);
        progress_.notify_all();
    }

private:
    // Each strip's first row still needed, on a cache line of its own.
    struct alignas(64) TNeeded {
        std::atomic<int32_t> Row{0};
    };

    int32_t Slowest() const {
        int32_t slowest = std::numeric_limits<int32_t>::max();
        for (const TNeeded& needed : needed_) slowest = std::min(slowest, needed.Row.load());
        return slowest;
    }
    uint8_t* Slot(int32_t y) { return bytes_.data() + static_cast<size_t>(y % capacity_) * rowBytes_; }

    const size_t rowBytes_;
    const int32_t capacity_;
    std::vector<uint8_t> bytes_;
    std::vector<TNeeded> needed_;
    std::atomic<int32_t> available_{0};
    std::atomic<uint32_t> progress_{0};
    std::atomic<bool> readerWaits_{false};
    std::atomic<bool> abandoned_{false};
};

// One strip's view of the shared rows.
class TStripRows {
public:
    TStripRows(TSharedRows& rows, int strip) : rows_(rows), strip_(strip) {}
    const uint8_t* Row(int32_t y) { return rows_.Row(y); }
    void Taken(int32_t y) { rows_.Taken(strip_, y); }

private:
    TSharedRows& rows_;
    int strip_;
};

// Rows handed from the reader to the strips at a time.
constexpr int32_t kRowBatch = 16;

// Source rows the reader may be ahead of the slowest strip: enough that a strip which the
// system leaves waiting for a while (on a machine busy with other work) does not hold the reader
// up, little beside the picture being made: at most half the source's rows and 16 MiB, and more
// than a batch.
int32_t SharedRows(size_t rowBytes, int32_t height) {
    constexpr int32_t kMostRows = 512;
    constexpr size_t kMostBytes = size_t{16} << 20;
    const int32_t fitting = static_cast<int32_t>(std::min<size_t>(kMostRows, kMostBytes / std::max<size_t>(rowBytes, 1)));
    return std::max(2 * kRowBatch, std::min(fitting, height / 2));
}

// The weights of a resize and how many strips it is split into.
struct TResizePlan {
    TResizeWeights Across;
    TResizeWeights Down;
    int Strips = 1;

    TResizePlan(int32_t sourceWidth, int32_t sourceHeight, const TImagePixels& target, TResizeFilter filter,
                int threads)
        : Across(sourceWidth, target.Width(), filter), Down(sourceHeight, target.Height(), filter) {
        const int64_t work = int64_t{target.Width()} * target.Height() + int64_t{sourceWidth} * sourceHeight;
        Strips = std::clamp<int64_t>(target.Width() / kColumnsWorthAThread, 1, std::max(1, threads));
        if (work < kPixelsWorthThreads) Strips = 1;
    }

    TColumns Strip(int32_t width, int strip) const {
        return {static_cast<int32_t>(int64_t{width} * strip / Strips),
                static_cast<int32_t>(int64_t{width} * (strip + 1) / Strips)};
    }
};

// Runs strip(i) for i below count on threads of their own; the first failure is raised once all
// have ended. A system that makes no more threads has the strips left run on this one.
template <typename TRun>
void RunStrips(int count, const TRun& strip) {
    if (count == 1) {
        strip(0);
        return;
    }
    std::vector<std::thread> workers;
    std::vector<std::exception_ptr> failures(static_cast<size_t>(count));
    const auto runStrip = [&](int i) {
        try {
            strip(i);
        } catch (...) {
            failures[static_cast<size_t>(i)] = std::current_exception();
        }
    };
    for (int i = 0; i < count; ++i) {
        try {
            workers.emplace_back(runStrip, i);
        } catch (const std::system_error&) {
            for (; i < count; ++i) runStrip(i);
        }
    }
    for (std::thread& worker : workers) worker.join();
    for (const std::exception_ptr& failure : failures)
        if (failure) std::rethrow_exception(failure);
}

template <int Channels, bool Alpha>
void ResampleAll(const TImagePixels& source, TImagePixels& target, TResizeFilter filter, int threads) {
    const TResizePlan plan(source.Width(), source.Height(), target, filter, threads);
    // Rows are written through the target's own storage, which must not be shared by then.
    target.MutableRow(0);
    TWholeRows rows(source);
    RunStrips(plan.Strips, [&](int strip) {
        ResampleStrip<Channels, Alpha>(rows, source.Width(), source.BitsPerSample(), target, plan.Across, plan.Down,
                                       plan.Strip(target.Width(), strip));
    });
}

// The stream's rows resampled while they are read: on this thread alone when the picture is
// small or there is one thread; otherwise this thread reads and the others resample the strips.
template <int Channels, bool Alpha>
void ResampleStream(const TRowStream& stream, const TRowShape& shape, TImagePixels& target, TResizeFilter filter,
                    const TDecodeContext& context) {
    const size_t rowBytes = static_cast<size_t>(shape.Width) * Channels * static_cast<size_t>(shape.BitsPerSample / 8);
    const TResizePlan plan(shape.Width, shape.Height, target, filter, context.Threads - 1);
    target.MutableRow(0);
    const bool alone = context.Threads <= 1 ||
                       int64_t{target.Width()} * target.Height() + int64_t{shape.Width} * shape.Height <
                           kPixelsWorthThreads;
    const auto resampleHere = [&] {
        TPulledRows rows(stream, rowBytes);
        ResampleStrip<Channels, Alpha>(rows, shape.Width, shape.BitsPerSample, target, plan.Across, plan.Down,
                                       TColumns{0, target.Width()});
        rows.ReadRest(shape.Height);
    };
    if (alone) {
        resampleHere();
        return;
    }
    TSharedRows rows(rowBytes, SharedRows(rowBytes, shape.Height), plan.Strips);
    std::vector<std::thread> workers;
    std::vector<std::exception_ptr> failures(static_cast<size_t>(plan.Strips));
    const auto runStrip = [&](int strip) {
        try {
            TStripRows view(rows, strip);
            ResampleStrip<Channels, Alpha>(view, shape.Width, shape.BitsPerSample, target, plan.Across, plan.Down,
                                           plan.Strip(target.Width(), strip));
            rows.Finished(strip);
        } catch (const TRowsAbandoned&) {
        } catch (...) {
            failures[static_cast<size_t>(strip)] = std::current_exception();
            rows.Abandon();
        }
    };
    const auto joinAll = [&] {
        for (std::thread& worker : workers) worker.join();
    };
    try {
        for (int strip = 0; strip < plan.Strips; ++strip) workers.emplace_back(runStrip, strip);
    } catch (const std::system_error&) {
        // No rows were read yet: the strips started give up, and this thread does all the work.
        rows.Abandon();
        joinAll();
        resampleHere();
        return;
    }
    try {
        for (int32_t y = 0; y < shape.Height; ++y) {
            uint8_t* slot = rows.SlotFor(y);
            if (slot == nullptr) break;
            stream.ReadRow(slot);
            if ((y + 1) % kRowBatch == 0 || y + 1 == shape.Height) {
                rows.Publish(y + 1);
                if (context.StopRequested()) throw EDecodeStopped(SDecodeStopped);
            }
        }
    } catch (...) {
        rows.Abandon();
        joinAll();
        throw;
    }
    joinAll();
    for (const std::exception_ptr& failure : failures)
        if (failure) std::rethrow_exception(failure);
}

// Calls run.template operator()<Channels, Alpha>() for a layout of colours (not a palette).
template <typename TRun>
void ForLayout(TSampleLayout layout, const TRun& run) {
    switch (layout) {
        case TSampleLayout::Grey:
            run.template operator()<1, false>();
            break;
        case TSampleLayout::GreyAlpha:
            run.template operator()<2, true>();
            break;
        case TSampleLayout::RGB:
            run.template operator()<3, false>();
            break;
        case TSampleLayout::RGBA:
            run.template operator()<4, true>();
            break;
        case TSampleLayout::Indexed:
            break;
    }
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
    ForLayout(source.Layout(), [&]<int Channels, bool Alpha>() {
        ResampleAll<Channels, Alpha>(source, target, filter, context.Threads);
    });
    return target;
}

TImagePixels ResampledRows(const TRowStream& stream, const TRowShape& shape, int32_t width, int32_t height,
                           TResizeFilter filter, const TDecodeContext& context) {
    // Rows carry no palette.
    if (shape.Layout == TSampleLayout::Indexed) throw EInvalidGraphicOperation(SInvalidPixelFormat);
    if (filter == TResizeFilter::Nearest) {
        // Picking pixels wants the whole picture.
        TImagePixels source(shape.Width, shape.Height, shape.Layout, shape.BitsPerSample, context);
        for (int32_t y = 0; y < shape.Height; ++y) stream.ReadRow(source.MutableRow(y).data());
        return Resampled(source, width, height, filter, context);
    }
    TImagePixels target(width, height, shape.Layout, shape.BitsPerSample, context);
    ForLayout(shape.Layout, [&]<int Channels, bool Alpha>() {
        ResampleStream<Channels, Alpha>(stream, shape, target, filter, context);
    });
    return target;
}

}  // namespace varnel

// The resampler against a reference computed here in double precision from the filter's
// formula, and the properties that a reference alone would not show: flat areas beside an edge
// stay flat, light mixes in linear light, see-through colours do not bleed, threads agree.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <stdexcept>

#include "resize/Resampler.h"

namespace varnel {
namespace {

// Checks resampled pixels in two ways: against a slow model in doubles, and against properties or
// a second run that must agree. The model takes grey samples through Decoded, ReferenceLine
// across, ReferenceLine down and Encoded, so filtering happens on linear light. The later tests
// use the whole-picture result of Resampled as the yardstick for ResampledRows, which pulls its
// input from a TOfferedRows. Test pictures come from formulas or generators with fixed seeds, so a
// failure can be repeated.
const TDecodeContext& Context() {
    return TDecodeContext::Default();
}

// The sRGB curve from a coded value in 0 to 1 to linear light, with its straight piece near black.
// A sample of 128 is 0.502 coded and about 0.216 linear.
double Decoded(double coded) {
    return coded <= 0.04045 ? coded / 12.92 : std::pow((coded + 0.055) / 1.055, 2.4);
}
// Inverse of Decoded. The clamp comes first because the negative lobes of the kernel can push a
// sum below 0 or above 1, which a stored sample cannot hold. A quarter of full light gives 0.537,
// or 136.96 on the 0 to 255 scale.
double Encoded(double linear) {
    linear = std::clamp(linear, 0.0, 1.0);
    return linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
}

// The product of sinc(x) and sinc(x / 3), cut off at three. At zero the quotient would be 0 / 0,
// so its limit of 1 is returned instead.
double Lanczos3(double x) {
    x = std::fabs(x);
    if (x >= 3) return 0;
    if (x < 1e-12) return 1;
    const double a = std::numbers::pi * x;
    return 3 * std::sin(a) * std::sin(a / 3) / (a * a);
}

// One line resampled: pixel centres at i + 0.5, the kernel widened by the shrink factor, taps
// beyond the ends taken from the end pixels, weights scaled to add up to one.
std::vector<double> ReferenceLine(const std::vector<double>& line, size_t length) {
    // Source pixels per output pixel: 211 shrunk to 73 gives about 2.89, and growing gives less
    // than 1.
    const double scale = static_cast<double>(line.size()) / length;
    // Held at 1 when growing, so that the kernel still spans three source pixels on either side
    // and does not shrink to fall between them.
    const double stretch = std::max(scale, 1.0);
    std::vector<double> out(length);
    for (size_t i = 0; i < length; ++i) {
        // The middle of output pixel i in source coordinates. For 211 to 73, pixel 0 lies at 0.5 ×
        // 2.89 = 1.45.
        const double center = (i + 0.5) * scale;
        double sum = 0, total = 0;
        // Rounding outwards may visit a few taps outside the kernel, which is harmless because
        // Lanczos3 gives them weight 0. The index is signed since it goes below zero at the left
        // end, before the clamp brings it back to pixel 0.
        for (long j = static_cast<long>(std::floor(center - 3 * stretch));
             j <= static_cast<long>(std::ceil(center + 3 * stretch)); ++j) {
            const double weight = Lanczos3((j + 0.5 - center) / stretch);
            sum += weight * line[static_cast<size_t>(std::clamp<long>(j, 0, static_cast<long>(line.size()) - 1))];
            total += weight;
        }
        // Sampled weights do not add up to exactly one. Without the division a flat line would
        // come out slightly lighter or darker.
        out[i] = sum / total;
    }
    return out;
}

// A grey picture's samples resampled in linear light, as 0 to 255 values before rounding.
std::vector<std::vector<double>> Reference(const TImagePixels& source, size_t width, size_t height) {
    // Rows are filtered across first and kept as unclamped linear doubles, so neither rounding nor
    // clipping enters between the two passes.
    std::vector<std::vector<double>> across;
    for (int32_t y = 0; y < source.Height(); ++y) {
        std::vector<double> line;
        for (uint8_t v : source.Row(y)) line.push_back(Decoded(v / 255.0));
        across.push_back(ReferenceLine(line, width));
    }
    std::vector<std::vector<double>> out(height, std::vector<double>(width));
    for (size_t x = 0; x < width; ++x) {
        std::vector<double> column;
        for (const auto& row : across) column.push_back(row[x]);
        const std::vector<double> down = ReferenceLine(column, height);
        // Coded again only after both passes. The fraction is kept, so the rounding of the tested
        // bytes counts as part of their error.
        for (size_t y = 0; y < height; ++y) out[y][x] = 255 * Encoded(down[y]);
    }
    return out;
}

// A photograph-like grey picture: smooth shapes, texture and noise.
TImagePixels Scene(int32_t width, int32_t height) {
    TImagePixels pixels(width, height, TSampleLayout::Grey, 8, Context());
    std::mt19937 random(7);
    std::uniform_real_distribution<double> noise(-12, 12);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            // The terms add up to between 16 and 240, so the clamp below does not flatten the
            // scene, and clipping at black or white stays out of the comparison.
            const double v =
                128 + 70 * std::sin(x * 0.07) * std::cos(y * 0.05) + 30 * std::sin((x + y) * 0.31) + noise(random);
            pixels.MutableRow(y)[static_cast<size_t>(x)] = static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
        }
    return pixels;
}

TEST(Resampler, MatchesTheFloatingPointReferenceAwayFromTheBorders) {
    const TImagePixels source = Scene(211, 157);
    // Strong and mild shrinking, a change of width alone (157 rows stay 157) and growing.
    const std::pair<int32_t, int32_t> sizes[] = {{73, 55}, {106, 79}, {40, 157}, {333, 251}, {150, 120}};
    for (const auto& [width, height] : sizes) {
        const TImagePixels resized = Resampled(source, width, height, TResizeFilter::Lanczos3, Context());
        const auto reference = Reference(source, static_cast<size_t>(width), static_cast<size_t>(height));
        double squares = 0;
        size_t count = 0;
        // From the fifth pixel on, the reference needs no repeated end pixels. For 211 to 333 the
        // centre of pixel 4 is 4.5 × 0.634 = 2.85, and the kernel reaches back to -0.15, short of
        // the centre of pixel -1 at -0.5.
        for (int32_t y = 4; y < height - 4; ++y)
            for (int32_t x = 4; x < width - 4; ++x) {
                const double error =
                    resized.Row(y)[static_cast<size_t>(x)] - reference[static_cast<size_t>(y)][static_cast<size_t>(x)];
                squares += error * error;
                ++count;
            }
        // Peak signal to noise in decibels. The limit of 45 allows a mean squared error of about
        // 2.06, or some 1.4 levels.
        const double psnr = 10 * std::log10(255.0 * 255.0 / (squares / static_cast<double>(count)));
        EXPECT_GE(psnr, 45) << width << "x" << height;
        RecordProperty("PSNR_" + std::to_string(width) + "x" + std::to_string(height), std::to_string(psnr));
    }
}

TEST(Resampler, KeepsTheFlatAreasBesideAHardEdgeFlat) {
    // Dark and light halves, and a 0 to 255 edge where a clamp keeps the overshoot in range.
    const std::pair<uint8_t, uint8_t> levels[] = {{40, 200}, {0, 255}, {255, 0}, {128, 129}};
    for (const auto& [left, right] : levels)
        for (const TResizeFilter filter : {TResizeFilter::Lanczos3, TResizeFilter::Mitchell}) {
            TImagePixels source(300, 8, TSampleLayout::Grey, 8, Context());
            for (int32_t y = 0; y < 8; ++y)
                for (int32_t x = 0; x < 300; ++x) source.MutableRow(y)[static_cast<size_t>(x)] = x < 150 ? left : right;
            for (const int32_t width : {100, 77, 600}) {
                const TImagePixels resized = Resampled(source, width, 3, filter, Context());
                // Only the pixels at the edge itself may take a level between the two: one
                // output pixel either side, or one source pixel when the picture grows. The
                // filter's further lobes reach three times as far, and must leave no halo.
                const double edge = width / 2.0;
                // The extra half lets pixels be judged by their centres. At width 100 the edge is
                // 50 and the reach 1.5, so pixels 48 to 51 are exempt; at 77 they are 37 to 39,
                // and at 600, with a reach of 2.5, 297 to 302.
                const double reach = std::max(1.0, width / 300.0) + 0.5;
                for (int32_t x = 0; x < width; ++x) {
                    const int value = resized.Row(1)[static_cast<size_t>(x)];
                    if (std::fabs(x + 0.5 - edge) <= reach) {
                        // Even the exempt pixels must stay between the two levels. For 40 and 200
                        // an overshoot would show, since the range of a byte does not hide it.
                        EXPECT_GE(value, std::min(left, right)) << x;
                        EXPECT_LE(value, std::max(left, right)) << x;
                        continue;
                    }
                    const int flat = x + 0.5 < edge ? left : right;
                    EXPECT_NEAR(value, flat, 1) << "x " << x << " of " << width;
                }
            }
        }
}

TEST(Resampler, MixesLightInLinearLight) {
    // One white column in four on black: shrunk four times, a quarter of the light is left,
    // which sRGB codes as 137, not the 64 that mixing coded values would give.
    TImagePixels lines(64, 16, TSampleLayout::RGB, 8, Context());
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 64; x += 4) std::fill_n(lines.MutableRow(y).data() + 3 * x, 3, 255);
    const TImagePixels shrunk = Resampled(lines, 16, 4, TResizeFilter::Lanczos3, Context());
    // The index 3 * x picks the red sample; the columns are grey, so one channel stands for the
    // mix.
    for (int32_t x = 2; x < 14; ++x) EXPECT_NEAR(shrunk.Row(2)[3 * static_cast<size_t>(x)], 137, 2) << x;
}

TEST(Resampler, LetsNoSeeThroughColourBleed) {
    // Opaque green beside see-through red: the red is never seen, so it must not tint the edge.
    TImagePixels source(40, 4, TSampleLayout::RGBA, 8, Context());
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 40; ++x) {
            uint8_t* p = source.MutableRow(y).data() + 4 * x;
            // The left half gets colour but no alpha, relying on samples that start at zero.
            if (x < 20) {
                p[0] = 255;
            } else {
                p[1] = 255;
                p[3] = 255;
            }
        }
    for (const int32_t width : {13, 17, 90}) {
        const TImagePixels resized = Resampled(source, width, 2, TResizeFilter::Lanczos3, Context());
        bool partial = false;
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t* p = resized.Row(0).data() + 4 * x;
            // With alpha 0 no colour shows, so whatever such a pixel holds is accepted.
            if (p[3] == 0) continue;
            partial = partial || p[3] < 255;
            // Faded pixels are held to pure green as well. Averaging colours without weighing them
            // by alpha would leave red here.
            EXPECT_EQ(p[0], 0) << x;
            EXPECT_NEAR(p[1], 255, 1) << x;
        }
        // Guards the checks above: if no pixel had an alpha between 0 and 255, they would have
        // passed without seeing any mixed colour.
        EXPECT_TRUE(partial) << "the edge should fade";
    }
}

TEST(Resampler, KeepsLayoutsDepthsAndTinyPictures) {
    TImagePixels indexed(6, 1, TSampleLayout::Indexed, 8, Context());
    indexed.SetPalette({{255, 0, 0, 255}, {0, 0, 255, 255}});
    for (size_t x = 3; x < 6; ++x) indexed.MutableRow(0)[x] = 1;
    // Palette indices cannot be averaged, so a mixing filter has to expand the picture to RGB.
    // Samples 0 and 8 are the red of the first pixel and the blue of the third.
    const TImagePixels mixed = Resampled(indexed, 3, 1, TResizeFilter::Lanczos3, Context());
    EXPECT_EQ(mixed.Layout(), TSampleLayout::RGB);
    EXPECT_EQ(mixed.Row(0)[0], 255);
    EXPECT_EQ(mixed.Row(0)[8], 255);
    // Nearest invents no colours, so indices and palette survive. From 0 0 0 1 1 1, the middle of
    // three outputs has its centre at 1.5 × 2 = 3 and takes pixel 3, index 1.
    const TImagePixels picked = Resampled(indexed, 3, 2, TResizeFilter::Nearest, Context());
    EXPECT_EQ(picked.Layout(), TSampleLayout::Indexed);
    EXPECT_EQ(picked.Palette(), indexed.Palette());
    EXPECT_EQ(std::vector<uint8_t>(picked.Row(1).begin(), picked.Row(1).end()), (std::vector<uint8_t>{0, 1, 1}));

    // Two 16-bit samples per pixel, grey then alpha. The picture is one pixel wide and flat, so
    // any change of level in the results comes from weights that do not add up to one.
    TImagePixels deep(1, 5, TSampleLayout::GreyAlpha, 16, Context());
    for (int32_t y = 0; y < 5; ++y) {
        deep.MutableRow16(y)[0] = 40000;
        deep.MutableRow16(y)[1] = 65535;
    }
    const TImagePixels grown = Resampled(deep, 3, 9, TResizeFilter::Mitchell, Context());
    EXPECT_EQ(grown.BitsPerSample(), 16);
    for (int32_t y = 0; y < 9; ++y)
        for (size_t x = 0; x < 3; ++x) {
            EXPECT_NEAR(grown.Row16(y)[2 * x], 40000, 2);
            EXPECT_EQ(grown.Row16(y)[2 * x + 1], 65535);
        }
    const TImagePixels dot = Resampled(deep, 1, 1, TResizeFilter::Lanczos3, Context());
    EXPECT_NEAR(dot.Row16(0)[0], 40000, 2);
}

TEST(Resampler, GivesTheSameRowsOnSeveralThreads) {
    TImagePixels source(900, 700, TSampleLayout::RGBA, 8, Context());
    std::mt19937 random(3);
    // Alpha is random too, so the colours of neighbouring pixels carry different weights.
    for (int32_t y = 0; y < 700; ++y)
        for (uint8_t& sample : source.MutableRow(y)) sample = static_cast<uint8_t>(random());
    TDecodeContext threaded;
    threaded.Threads = 6;
    const TImagePixels one = Resampled(source, 311, 401, TResizeFilter::Lanczos3, Context());
    const TImagePixels many = Resampled(source, 311, 401, TResizeFilter::Lanczos3, threaded);
    // Exact equality is asked for, so sharing out the work may not change even the rounding.
    for (int32_t y = 0; y < 401; ++y)
        ASSERT_TRUE(std::equal(one.Row(y).begin(), one.Row(y).end(), many.Row(y).begin())) << y;
}


// A picture's rows offered one by one, as a reader decoding it would, counting those read; a
// failure may be planted at one row.
struct TOfferedRows {
    // Held by reference, so the picture must outlive this object.
    const TImagePixels& Source;
    // Both the count of rows handed out and the index of the next one.
    int32_t Read = 0;
    // The default of -1 matches no row, as Read starts at 0 and only grows.
    int32_t FailAt = -1;
    TRowStream Stream;

    explicit TOfferedRows(const TImagePixels& source) : Source(source) {
        Stream.Natural = {source.Width(), source.Height()};
        // The callback captures this, so a copied or moved object would carry a stream that still
        // reads through the first one. The tests build it in place and pass on Stream by name.
        Stream.ReadRow = [this](uint8_t* row) {
            // Thrown before Read advances and before anything is copied, so Read stays at the
            // failing row.
            if (Read == FailAt) throw std::runtime_error("the reader failed");
            const std::span<const uint8_t> from = Source.Row(Read++);
            std::copy(from.begin(), from.end(), row);
        };
    }
    TRowShape Shape() const { return {Source.Width(), Source.Height(), Source.Layout(), Source.BitsPerSample()}; }
};

TImagePixels Noise(int32_t width, int32_t height, TSampleLayout layout, int bits) {
    TImagePixels pixels(width, height, layout, bits, Context());
    // The seed depends on the size alone, so every run over one size draws the same sequence of
    // bytes, whatever its layout.
    std::mt19937 random(static_cast<unsigned>(width * 31 + height));
    for (int32_t y = 0; y < height; ++y)
        for (uint8_t& sample : pixels.MutableRow(y)) sample = static_cast<uint8_t>(random());
    return pixels;
}

TEST(Resampler, GivesTheSamePixelsFromRowsAsTheyComeAsFromTheWholePicture) {
    // Shrinking both ways, one pixel less each way, growing, a single column, a single row, and
    // strong shrinking across with hardly any down.
    const struct {
        int32_t Width, Height, TargetWidth, TargetHeight;
    } sizes[] = {{701, 403, 233, 97}, {640, 427, 639, 426}, {37, 23, 80, 51}, {1, 300, 1, 77}, {900, 1, 301, 1},
                 {513, 517, 64, 512}};
    const TSampleLayout layouts[] = {TSampleLayout::Grey, TSampleLayout::GreyAlpha, TSampleLayout::RGB,
                                     TSampleLayout::RGBA};
    for (const auto& size : sizes)
        for (const TSampleLayout layout : layouts)
            for (const int bits : {8, 16})
                for (const TResizeFilter filter :
                     {TResizeFilter::Lanczos3, TResizeFilter::Mitchell, TResizeFilter::Nearest})
                    for (const int threads : {1, 2, 5}) {
                        // Nearest reads the whole picture, and picks on one thread.
                        if ((bits == 16 || filter == TResizeFilter::Nearest) && threads == 5) continue;
                        const TImagePixels source = Noise(size.Width, size.Height, layout, bits);
                        TDecodeContext context;
                        context.Threads = threads;
                        const TImagePixels whole =
                            Resampled(source, size.TargetWidth, size.TargetHeight, filter, context);
                        // Built afresh for each run, because a stream can be read through just
                        // once.
                        TOfferedRows rows(source);
                        const TImagePixels streamed = ResampledRows(rows.Stream, rows.Shape(), size.TargetWidth,
                                                                    size.TargetHeight, filter, context);
                        const std::string at = std::to_string(size.Width) + "x" + std::to_string(size.Height) +
                                               " layout " + std::to_string(static_cast<int>(layout)) + " bits " +
                                               std::to_string(bits) + " filter " +
                                               std::to_string(static_cast<int>(filter)) + " threads " +
                                               std::to_string(threads);
                        // The reader must be drained to its last row, with none asked for twice.
                        EXPECT_EQ(rows.Read, size.Height) << at;
                        // Compared before the bytes, since std::equal takes its length from the
                        // whole picture's row alone and would overrun a narrower streamed one.
                        ASSERT_EQ(streamed.Layout(), whole.Layout()) << at;
                        for (int32_t y = 0; y < whole.Height(); ++y)
                            ASSERT_TRUE(std::equal(whole.Row(y).begin(), whole.Row(y).end(), streamed.Row(y).begin()))
                                << at << " row " << y;
                    }
}

TEST(Resampler, PassesOnAReadersFailureFromRowsAsTheyCome) {
    const TImagePixels source = Noise(900, 700, TSampleLayout::RGB, 8);
    // Failures at the first, second, a middle and the last of 700 rows, each on one and on several
    // threads; the exception has to reach the caller with its type intact.
    for (const int threads : {1, 2, 8})
        for (const int32_t failAt : {0, 1, 350, 699}) {
            TDecodeContext context;
            context.Threads = threads;
            TOfferedRows rows(source);
            rows.FailAt = failAt;
            EXPECT_THROW(ResampledRows(rows.Stream, rows.Shape(), 300, 233, TResizeFilter::Lanczos3, context),
                         std::runtime_error)
                << threads << " threads, failing at " << failAt;
            // Shows that every row before the failing one was taken. A repeated call after the
            // failure would throw again without changing this count.
            EXPECT_EQ(rows.Read, failAt);
        }
}

}  // namespace
}  // namespace varnel

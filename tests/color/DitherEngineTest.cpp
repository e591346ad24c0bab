#include "color/DitherEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "color/ColorReduction.h"

namespace varnel {
namespace {

// A lookup of any class but the built-in ones: nearest entry of a small palette by squared
// distance, no cache. It records every colour it was asked for.
class TRecordingLookup final : public TColorLookup {
public:
    explicit TRecordingLookup(std::vector<TColor> colors) : colors_(std::move(colors)) { colorCount_ = int32_t(colors_.size()); }
    uint8_t MatchColor(uint8_t red, uint8_t green, uint8_t blue, uint8_t& r, uint8_t& g, uint8_t& b) override {
        Asked.push_back(RGB(red, green, blue));
        size_t best = 0;
        int bestDistance = 1 << 30;
        for (size_t i = 0; i < colors_.size(); ++i) {
            const int dr = GetRValue(colors_[i]) - red, dg = GetGValue(colors_[i]) - green, db = GetBValue(colors_[i]) - blue;
            if (dr * dr + dg * dg + db * db < bestDistance) {
                bestDistance = dr * dr + dg * dg + db * db;
                best = i;
            }
        }
        r = GetRValue(colors_[best]);
        g = GetGValue(colors_[best]);
        b = GetBValue(colors_[best]);
        return static_cast<uint8_t>(best);
    }
    std::vector<TColor> Asked;

private:
    std::vector<TColor> colors_;
};

// The multi-row kernels as published: weights at (row below, offset in the scan direction),
// divisor. (Floyd-Steinberg keeps rolling sums of its own and has its own worked fixture.)
struct TTextbookKernel {
    TErrorDiffusion mode;
    int divisor;
    std::vector<TKernelDitherer::TTap> taps;
};

const std::vector<TTextbookKernel>& Kernels() {
    static const std::vector<TTextbookKernel> kernels = {
        {TErrorDiffusion::edStucki, 42,
         {{0, 1, 8}, {0, 2, 4}, {1, -2, 2}, {1, -1, 4}, {1, 0, 8}, {1, 1, 4}, {1, 2, 2},
          {2, -2, 1}, {2, -1, 2}, {2, 0, 4}, {2, 1, 2}, {2, 2, 1}}},
        {TErrorDiffusion::edSierra, 32,
         {{0, 1, 5}, {0, 2, 3}, {1, -2, 2}, {1, -1, 4}, {1, 0, 5}, {1, 1, 4}, {1, 2, 2}, {2, -1, 2}, {2, 0, 3}, {2, 1, 2}}},
        {TErrorDiffusion::edJarvisJudiceNinke, 48,
         {{0, 1, 7}, {0, 2, 5}, {1, -2, 3}, {1, -1, 5}, {1, 0, 7}, {1, 1, 5}, {1, 2, 3},
          {2, -2, 1}, {2, -1, 3}, {2, 0, 5}, {2, 1, 3}, {2, 2, 1}}},
        {TErrorDiffusion::edStevensonArce, 200,
         {{0, 2, 32}, {1, -3, 12}, {1, -1, 26}, {1, 1, 30}, {1, 3, 16}, {2, -2, 12}, {2, 0, 26}, {2, 2, 12},
          {3, -3, 5}, {3, -1, 12}, {3, 1, 12}, {3, 3, 5}}},
        {TErrorDiffusion::edBurkes, 32, {{0, 1, 8}, {0, 2, 4}, {1, -2, 2}, {1, -1, 4}, {1, 0, 8}, {1, 1, 4}, {1, 2, 2}}},
    };
    return kernels;
}

struct TImage {
    int32_t width, height;
    std::vector<uint8_t> bgr;   // 3 bytes per pixel, rows from the top
    std::vector<bool> skipped;  // pixels stepped over with SkipPixel
};

TImage RandomImage(int32_t width, int32_t height, unsigned seed, bool withSkips) {
    std::mt19937 random(seed);
    TImage image{width, height, std::vector<uint8_t>(size_t(width * height * 3)), std::vector<bool>(size_t(width * height))};
    for (auto& v : image.bgr) v = static_cast<uint8_t>(random() % 256);
    // Some saturated pixels, so that clamping happens.
    for (size_t i = 0; i < image.bgr.size(); i += 7) image.bgr[i] = (random() & 1) ? 255 : 0;
    if (withSkips)
        for (size_t i = 0; i < image.skipped.size(); ++i) image.skipped[i] = random() % 5 == 0;
    return image;
}

// Plain error diffusion over a whole-image error array: serpentine rows, errors outside the
// image dropped, truncating division, clamping before matching; skipped pixels neither take
// nor give errors.
std::vector<uint8_t> TextbookDither(const TTextbookKernel& kernel, TColorLookup& lookup, const TImage& image) {
    const int32_t w = image.width, h = image.height;
    std::vector<int> err(size_t((h + 4) * w * 3), 0);
    std::vector<uint8_t> out(size_t(w * h), 0);
    for (int32_t y = 0; y < h; ++y) {
        const int dir = y % 2 == 0 ? 1 : -1;
        for (int32_t i = 0; i < w; ++i) {
            const int32_t x = dir > 0 ? i : w - 1 - i;
            if (image.skipped[size_t(y * w + x)]) continue;
            int t[3];
            for (int c = 0; c < 3; ++c) {
                const int v = image.bgr[size_t((y * w + x) * 3 + 2 - c)];  // red, green, blue
                t[c] = std::clamp(v + (err[size_t((y * w + x) * 3 + c)] + kernel.divisor / 2) / kernel.divisor, 0, 255);
            }
            uint8_t p[3];
            out[size_t(y * w + x)] = lookup.MatchColor(uint8_t(t[0]), uint8_t(t[1]), uint8_t(t[2]), p[0], p[1], p[2]);
            for (const auto& tap : kernel.taps) {
                const int32_t xx = x + tap.Offset * dir, yy = y + tap.Row;
                if (xx < 0 || xx >= w) continue;
                for (int c = 0; c < 3; ++c) err[size_t((yy * w + xx) * 3 + c)] += tap.Weight * (t[c] - p[c]);
            }
        }
    }
    return out;
}

std::vector<uint8_t> EngineDither(TDitherEngine& engine, const TImage& image, bool byRow) {
    std::vector<uint8_t> out(size_t(image.width * image.height), 0);
    for (int32_t y = 0; y < image.height; ++y) {
        const uint8_t* source = image.bgr.data() + size_t(y * image.width * 3);
        uint8_t* indices = out.data() + size_t(y * image.width);
        if (byRow) {
            engine.DitherRow(source, indices);
        } else {
            while (engine.ColumnInRow()) {
                const int32_t x = engine.CurrentColumn();
                uint8_t r, g, b;
                if (image.skipped[size_t(y * image.width + x)])
                    engine.SkipPixel();
                else
                    indices[x] = engine.DitherPixel(source[3 * x + 2], source[3 * x + 1], source[3 * x], r, g, b);
            }
        }
        engine.AdvanceLine();
    }
    return out;
}

using LookupFactory = std::function<std::unique_ptr<TColorLookup>()>;

std::vector<std::pair<std::string, LookupFactory>> Lookups() {
    return {
        {"mono", [] { return std::make_unique<TMonochromeLookup>(); }},
        {"cube", [] { return std::make_unique<TNetscapeColorLookup>(); }},
        {"gray", [] { return std::make_unique<TGrayScaleLookup>(); }},
        {"fast", [] {
             const TPaletteEntry entries[] = {{0, 0, 0, 0}, {255, 255, 255, 0}, {200, 30, 30, 0}, {30, 160, 60, 0},
                                              {40, 40, 220, 0}, {128, 128, 128, 0}, {240, 220, 90, 0}};
             TPaletteHandle palette(CreatePalette(entries));
             return std::make_unique<TFastColorLookup>(palette.Get());
         }},
        {"other", [] {
             return std::make_unique<TRecordingLookup>(std::vector<TColor>{RGB(0, 0, 0), RGB(255, 255, 255), RGB(255, 0, 0),
                                                                           RGB(0, 128, 255), RGB(90, 200, 40)});
         }},
    };
}

// Every diffusion engine, with every kind of lookup and on images down to one pixel wide,
// gives what plain whole-image error diffusion gives, walked pixel by pixel or row by row.
TEST(DitherEngineTest, DiffusionEnginesMatchTextbookDiffusion) {
    const std::pair<int32_t, int32_t> sizes[] = {{13, 9}, {1, 6}, {2, 5}, {4, 4}};
    for (const TTextbookKernel& kernel : Kernels()) {
        for (const auto& [lookupName, makeLookup] : Lookups()) {
            for (auto [w, h] : sizes) {
                for (bool withSkips : {false, true}) {
                    for (bool byRow : {false, true}) {
                        if (byRow && withSkips) continue;
                        SCOPED_TRACE(::testing::Message() << "mode " << int(kernel.mode) << " " << lookupName << " " << w
                                                          << "x" << h << (withSkips ? " skips" : "") << (byRow ? " rows" : ""));
                        const TImage image = RandomImage(w, h, unsigned(w * 31 + h + int(kernel.mode)), withSkips);
                        auto referenceLookup = makeLookup();
                        const std::vector<uint8_t> expected = TextbookDither(kernel, *referenceLookup, image);
                        auto lookup = makeLookup();
                        auto engine = CreateDitherEngine(kernel.mode, w, *lookup);
                        EXPECT_EQ(EngineDither(*engine, image, byRow), expected);
                    }
                }
            }
        }
    }
}

TEST(DitherEngineTest, NearestColourIgnoresNeighbours) {
    TNetscapeColorLookup lookup;
    TImage image{3, 2, {}, std::vector<bool>(6)};
    for (TColor c : {RGB(255, 0, 0), RGB(100, 100, 100), RGB(0, 0, 255), RGB(100, 100, 100), RGB(7, 250, 7), RGB(100, 100, 100)})
        image.bgr.insert(image.bgr.end(), {GetBValue(c), GetGValue(c), GetRValue(c)});
    for (bool byRow : {false, true}) {
        TDitherEngine engine(3, lookup);
        EXPECT_EQ(EngineDither(engine, image, byRow), (std::vector<uint8_t>{180, 86, 5, 86, 24, 86}));
    }
    TDitherEngine engine(3, lookup);
    uint8_t r, g, b;
    EXPECT_EQ(engine.DitherPixel(100, 100, 100, r, g, b), 86);
    EXPECT_EQ(RGB(r, g, b), RGB(102, 102, 102));
}

// One row fed through Floyd-Steinberg over black and white; the values the lookup is asked
// for show the diffused and clamped values.
TEST(DitherEngineTest, FloydSteinbergWorkedValues) {
    struct Case {
        std::vector<uint8_t> row;
        std::vector<uint8_t> asked;
        std::vector<uint8_t> indices;
    };
    const Case cases[] = {
        // White with error -127, carry -889: 128 + (0 - 889 + 8) div 16 = 73, black.
        {{128, 128}, {128, 73}, {1, 0}},
        // 250 + (889 + 8) div 16 = 306 is clamped to 255; its error is 0, so 100 stays 100.
        {{127, 250, 100}, {127, 255, 100}, {0, 1, 0}},
        // 5 - 55 is clamped to 0, error 0.
        {{128, 5, 100}, {128, 0, 100}, {1, 0, 0}},
    };
    const std::vector<TColor> blackWhite = {RGB(0, 0, 0), RGB(255, 255, 255)};
    for (const Case& c : cases) {
        TRecordingLookup lookup(blackWhite);
        TFloydSteinbergDitherer engine(int32_t(c.row.size()), lookup);
        std::vector<uint8_t> indices;
        uint8_t r, g, b;
        for (uint8_t v : c.row) indices.push_back(engine.DitherPixel(v, v, v, r, g, b));
        std::vector<uint8_t> asked;
        for (TColor color : lookup.Asked) asked.push_back(GetRValue(color));
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(indices, c.indices);
    }
}

// Three gray rows of three pixels, worked by hand through the rolling sums (E, k, C, L, P):
// row 0 runs left to right from entry 0, row 1 right to left from entry 4, row 2 from 0 again.
//   row 0: 100 -> black, e 100: E0 = 300, P = 500, L = 100, C = 700
//          255 + 44 clamps to 255 -> white, e 0: C = 0; E1, P and L stay
//           50 -> black, e 50: E2 = 500 + 150 = 650, P = 100 + 250 = 350; end: E3 = 350
//   row 1: 180 (x 2, E4 = 0) -> white, e -75: E4 = -225, P = -375, L = -75, C = -525
//           60 + (E3 350 - 525 + 8) div 16 = 50 -> black, e 50: E3 = -225, P = 175, L = 50, C = 350
//          128 + (E2 650 + 350 + 8) div 16 = 191 -> white, e -64: E2 = -17, P = -270; end: E1 = -270
//   row 2: 128 + (E0 300 + 8) div 16 = 147 -> white, e -108: P = -540, L = -108, C = -756
//          128 + (E1 -270 - 756 + 8) div 16 = 65 -> black, e 65: C = 455
//          128 + (E2 -17 + 455 + 8) div 16 = 155 -> white
// A skipped pixel counts as one whose error is 0 and keeps the cursor with the column:
//   row 0: 100 -> black (E0 = 300, P = 500, L = 100), skip: C = 0, 200 -> white, e -55:
//          E2 = 500 - 165 = 335, P = 100 - 275 = -175; end: E3 = -175
//   row 1: 128 -> white, e -127: C = -889; 128 + (E3 -175 - 889 + 8) div 16 = 62 -> black,
//          e 62: C = 434; 128 + (E2 335 + 434 + 8) div 16 = 176 -> white
TEST(DitherEngineTest, FloydSteinbergRollingSumsOverRows) {
    struct Case {
        std::vector<std::vector<int>> rows;  // gray values by column; -1 is skipped
        std::vector<uint8_t> asked;          // in walking order
        std::vector<std::vector<int>> indices;
    };
    const Case cases[] = {
        {{{100, 255, 50}, {128, 60, 180}, {128, 128, 128}},
         {100, 255, 50, 180, 50, 191, 147, 65, 155},
         {{0, 1, 0}, {1, 0, 1}, {1, 0, 1}}},
        {{{100, -1, 200}, {128, 128, 128}}, {100, 200, 128, 62, 176}, {{0, -1, 1}, {1, 0, 1}}},
    };
    for (const Case& c : cases) {
        TRecordingLookup lookup({RGB(0, 0, 0), RGB(255, 255, 255)});
        TFloydSteinbergDitherer engine(3, lookup);
        std::vector<std::vector<int>> indices;
        for (const std::vector<int>& row : c.rows) {
            std::vector<int> out(row.size(), -1);
            while (engine.ColumnInRow()) {
                const auto x = size_t(engine.CurrentColumn());
                uint8_t r, g, b;
                if (row[x] < 0) {
                    engine.SkipPixel();
                } else {
                    const auto v = uint8_t(row[x]);
                    out[x] = engine.DitherPixel(v, v, v, r, g, b);
                }
            }
            engine.AdvanceLine();
            indices.push_back(out);
        }
        std::vector<uint8_t> asked;
        for (TColor color : lookup.Asked) asked.push_back(GetRValue(color));
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(indices, c.indices);
    }
}

// The row walk gives what the pixel walk gives.
TEST(DitherEngineTest, FloydSteinbergRowsEqualPixels) {
    const TImage image = RandomImage(13, 9, 7, false);
    for (const auto& [name, makeLookup] : Lookups()) {
        SCOPED_TRACE(name);
        auto byPixel = makeLookup();
        auto byRow = makeLookup();
        TFloydSteinbergDitherer pixelEngine(image.width, *byPixel);
        TFloydSteinbergDitherer rowEngine(image.width, *byRow);
        EXPECT_EQ(EngineDither(pixelEngine, image, false), EngineDither(rowEngine, image, true));
    }
}

TEST(DitherEngineTest, RowsAlternateDirection) {
    TMonochromeLookup lookup;
    for (int mode = 1; mode <= 6; ++mode) {
        auto engine = CreateDitherEngine(static_cast<TErrorDiffusion>(mode), 5, lookup);
        std::vector<int32_t> columns;
        for (int row = 0; row < 3; ++row) {
            EXPECT_EQ(engine->StepX(), row % 2 == 0 ? 1 : -1);
            uint8_t r, g, b;
            while (engine->ColumnInRow()) {
                columns.push_back(engine->CurrentColumn());
                engine->DitherPixel(10, 20, 30, r, g, b);
            }
            engine->AdvanceLine();
        }
        EXPECT_EQ(columns, (std::vector<int32_t>{0, 1, 2, 3, 4, 4, 3, 2, 1, 0, 0, 1, 2, 3, 4})) << mode;
    }
}

TEST(DitherEngineTest, FactoryRefusesUnknownModes) {
    TMonochromeLookup lookup;
    EXPECT_EQ(CreateDitherEngine(static_cast<TErrorDiffusion>(7), 4, lookup), nullptr);
    EXPECT_NE(dynamic_cast<TSteveArcheDitherer*>(CreateDitherEngine(TErrorDiffusion::edStevensonArce, 4, lookup).get()), nullptr);
}

}  // namespace
}  // namespace varnel

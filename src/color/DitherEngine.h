// Dither engines: they turn the pixels of one image, fed row by row in serpentine order (even
// rows left to right, odd rows right to left), into palette indices of a colour lookup. The
// base engine takes the nearest colour; the error-diffusion engines first add to each pixel its
// share of the errors made at earlier pixels: Floyd-Steinberg, Stucki, Sierra, Jarvis-Judice-
// Ninke, Stevenson-Arce and Burkes. Errors are integers; divisions truncate toward zero and the
// adjusted value is clamped to 0..255 before matching.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "color/ColorLookup.h"

namespace varnel {

// Alpha values below this make a pixel transparent (masked rows, and the quantizer that
// reserves an entry for such pixels).
inline constexpr uint8_t kOpaqueAlpha = 128;

class TDitherEngine {
public:
    // The lookup is borrowed: the caller keeps it alive longer than the engine.
    TDitherEngine(int32_t rowWidth, TColorLookup& matcher);
    virtual ~TDitherEngine() = default;
    TDitherEngine(const TDitherEngine&) = delete;
    TDitherEngine& operator=(const TDitherEngine&) = delete;

    // The palette index for the pixel at CurrentColumn; r, g, b receive the palette colour.
    // Moves CurrentColumn one step in the row's direction.
    virtual uint8_t DitherPixel(uint8_t red, uint8_t green, uint8_t blue, uint8_t& r, uint8_t& g, uint8_t& b);
    // Ends the row: the direction reverses and CurrentColumn goes to the new row's first pixel.
    virtual void AdvanceLine();
    // Steps over the pixel at CurrentColumn as if it matched its palette colour exactly: the
    // errors meant for it are dropped and it passes none on.
    virtual void SkipPixel();
    // Dithers the rest of the current row: walks from CurrentColumn in the row's direction to
    // its end, reading pixel x at source + 3x (blue, green, red) and writing its index to
    // indices[x]. Does not end the row (call AdvanceLine).
    virtual void DitherRow(const uint8_t* source, uint8_t* indices);
    // DitherRow for a row with an alpha value per pixel: a pixel of alpha below kOpaqueAlpha is
    // skipped (SkipPixel) and gets index 0; the others get firstIndex plus their colour's index.
    virtual void DitherMaskedRow(const uint8_t* source, uint8_t* indices, const uint8_t* alpha, uint8_t firstIndex);

    void AdvanceColumn() { currentColumn_ += stepX_; }
    // +1 while the row runs left to right, -1 while it runs right to left.
    int32_t StepX() const { return stepX_; }
    int32_t CurrentColumn() const { return currentColumn_; }
    int32_t RowWidth() const { return rowWidth_; }
    bool ColumnInRow() const { return currentColumn_ >= 0 && currentColumn_ < rowWidth_; }
    TColorLookup& Matcher() const { return *matcher_; }

protected:
    // Runs kernel(red, green, blue, r, g, b) -> index over the rest of the row.
    template <class Kernel>
    void Walk(Kernel&& kernel, const uint8_t* source, uint8_t* indices) {
        uint8_t r, g, b;
        while (ColumnInRow()) {
            const auto x = static_cast<size_t>(currentColumn_);
            const uint8_t* p = source + 3 * x;
            indices[x] = kernel(p[2], p[1], p[0], r, g, b);
        }
    }

    int32_t stepX_ = 1;
    int32_t currentColumn_ = 0;
    TColorLookup* matcher_;
    int32_t rowWidth_;
};

// Floyd-Steinberg with weights 7, 3, 5 and 1 over 16, kept in one buffer E per channel of
// RowWidth + 2 entries and three rolling sums: the carry C (7 e of the previous pixel, and the
// adjusted value while a pixel is matched), the last error L and the pending sum P. A row
// running left to right starts at entry 0, one running right to left at entry RowWidth + 1.
// Each pixel takes v + (E[k] + C + 8) / 16 (integer division, clamped) and, for an error e other than 0,
// stores E[k] = P + 3 e, then P = L + 5 e, L = e and C = 7 e; an error of 0 only clears C and
// leaves E[k], P and L as they are. The end of a row stores P in the entry after its last
// pixel. Rows therefore read the sums of the row above one entry off the pixel's own column:
// this engine's output is defined by these steps, and dithered files must come out exactly so.
class TFloydSteinbergDitherer final : public TDitherEngine {
public:
    TFloydSteinbergDitherer(int32_t rowWidth, TColorLookup& matcher);

    uint8_t DitherPixel(uint8_t red, uint8_t green, uint8_t blue, uint8_t& r, uint8_t& g, uint8_t& b) override;
    void AdvanceLine() override;
    // Steps over the pixel as one whose error is 0: C is cleared, E, P and L stay, and the
    // cursor moves on with the column.
    void SkipPixel() override;
    void DitherRow(const uint8_t* source, uint8_t* indices) override;

private:
    template <class M>
    uint8_t Kernel(M& matcher, uint8_t red, uint8_t green, uint8_t blue, uint8_t& r, uint8_t& g, uint8_t& b);

    std::vector<int32_t> errRow_;            // E: RowWidth + 2 entries of three channels
    int32_t errCell_;                        // k
    std::array<int32_t, 3> carry_{};         // C
    std::array<int32_t, 3> lastErr_{};       // L
    std::array<int32_t, 3> pendingErr_{};    // P
};

// Error diffusion over several rows through a kernel of taps: the engines below differ only by
// their taps, their divisor and the number of rows and guard entries they need.
class TKernelDitherer : public TDitherEngine {
public:
    uint8_t DitherPixel(uint8_t red, uint8_t green, uint8_t blue, uint8_t& r, uint8_t& g, uint8_t& b) override;
    void AdvanceLine() override;
    void SkipPixel() override;
    void DitherRow(const uint8_t* source, uint8_t* indices) override;

    // One weight of the kernel: row 0 is the current row, offsets count in the scan direction
    // (+1 is the next pixel to be processed).
    struct TTap {
        int Row;
        int Offset;
        int Weight;
    };

protected:
    // rows: kernel rows including the current one; guard: entries on each side of a row,
    // the largest |offset|; kernelSum: the divisor.
    TKernelDitherer(int32_t rowWidth, TColorLookup& matcher, int rows, int guard, int32_t kernelSum,
                    std::vector<TTap> taps);
    // Adds weight x error around the cursor of one channel for every tap.
    void SpreadError(int channel, int32_t error);

    int32_t kernelSum_;

private:
    template <class M>
    uint8_t Kernel(M& matcher, uint8_t red, uint8_t green, uint8_t blue, uint8_t& r, uint8_t& g, uint8_t& b);
    // Entry offsets of the taps for the current direction.
    void PlaceTaps();

    int guard_;
    std::vector<TTap> taps_;
    std::vector<std::vector<int32_t>> errRows_;  // per kernel row: RowWidth + 2 guard entries of three channels
    // Per tap, for the current direction: its row, its distance in the row (entries times 3)
    // and its weight.
    struct TPlacedTap {
        int32_t* Row;
        ptrdiff_t Offset;
        int32_t Weight;
    };
    std::vector<TPlacedTap> placed_;
    int32_t errCell_;                                   // entry of the current pixel: column + guard
};

// Kernels of five columns over three rows.
class T5by3Ditherer : public TKernelDitherer {
protected:
    T5by3Ditherer(int32_t rowWidth, TColorLookup& matcher, int32_t kernelSum, const std::array<int, 12>& weights);
};

class TStuckiDitherer final : public T5by3Ditherer {
public:
    TStuckiDitherer(int32_t rowWidth, TColorLookup& matcher);
};

class TSierraDitherer final : public T5by3Ditherer {
public:
    TSierraDitherer(int32_t rowWidth, TColorLookup& matcher);
};

class TJaJuNiDitherer final : public T5by3Ditherer {
public:
    TJaJuNiDitherer(int32_t rowWidth, TColorLookup& matcher);
};

class TSteveArcheDitherer final : public TKernelDitherer {
public:
    TSteveArcheDitherer(int32_t rowWidth, TColorLookup& matcher);
};

class TBurkesDitherer final : public TKernelDitherer {
public:
    TBurkesDitherer(int32_t rowWidth, TColorLookup& matcher);
};

}  // namespace varnel

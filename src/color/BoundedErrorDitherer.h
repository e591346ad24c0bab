// Floyd-Steinberg diffusion for a palette chosen for the picture. The weights 7, 3, 5 and 1 lie
// around each pixel in the direction its row runs (rows run serpentine, as in every engine); a
// pixel passes on three quarters of its error, held to a few levels per channel, and a pixel
// of texture or an edge passes on none. A palette made for the picture is near every colour it
// has, so small errors are all that dithering needs to hide its steps in smooth areas; a large
// error means a colour the palette lacks, and carried on in full it would bleed into the
// pixels around it and draw streaks across flat areas. Where the picture itself varies from
// pixel to pixel, it hides the steps, and dithering there only adds noise.
#pragma once

#include <cstdint>
#include <vector>

#include "color/DitherEngine.h"

namespace varnel {

class TBoundedErrorDitherer final : public TDitherEngine {
public:
    // The most error, per channel, that a pixel passes on.
    static constexpr int32_t kErrorLimit = 8;
    // A pixel whose channel differs from its neighbours in the row and above it by more than
    // this, summed, passes on no error.
    static constexpr int32_t kTextureLimit = 24;

    // The lookup is borrowed, as for every engine.
    TBoundedErrorDitherer(int32_t rowWidth, TColorLookup& matcher);

    // A pixel fed alone has no neighbours: it counts as smooth.
    uint8_t DitherPixel(uint8_t red, uint8_t green, uint8_t blue, uint8_t& r, uint8_t& g, uint8_t& b) override;
    void AdvanceLine() override;
    // Drops the errors meant for the pixel and passes none on.
    void SkipPixel() override;
    void DitherRow(const uint8_t* source, uint8_t* indices) override;
    void DitherMaskedRow(const uint8_t* source, uint8_t* indices, const uint8_t* alpha, uint8_t firstIndex) override;

private:
    template <class M>
    uint8_t Kernel(M& matcher, uint8_t red, uint8_t green, uint8_t blue, uint8_t& r, uint8_t& g, uint8_t& b);
    // Whether the pixel at CurrentColumn of the row being walked is texture or an edge.
    bool Textured() const;

    // Errors times 64 of the current row and the next, three channels per entry; the pixel in
    // column x has entry x + 1, so that the kernel may write one entry past either end.
    std::vector<int32_t> current_;
    std::vector<int32_t> next_;
    // The row being walked (borrowed, while a row method runs) and a copy of the one before.
    const uint8_t* row_ = nullptr;
    std::vector<uint8_t> rowAbove_;
};

}  // namespace varnel

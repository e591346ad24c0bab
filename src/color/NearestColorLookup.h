// Nearest colour of any palette by the squared distance in RGB, exactly for every colour: the
// lookup for chosen palettes, where the cached lookup's 15-bit cells would map many colours of a
// photograph to a palette entry that is not the nearest.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "color/ColorLookup.h"
#include "platform/Palette.h"

namespace varnel {

class TNearestColorLookup final : public TColorLookup {
public:
    // Reads up to 256 entries of the palette; a null palette gives ColorCount 0.
    explicit TNearestColorLookup(HPALETTE palette);

    // The entry of smallest squared distance; of equally near entries, the first.
    uint8_t MatchColor(uint8_t red, uint8_t green, uint8_t blue, uint8_t& r, uint8_t& g, uint8_t& b) override;

private:
    // The colour space is cut into cells of 16 levels per channel; each cell keeps, once asked
    // for, the entries that can be nearest to some colour inside it (in palette order).
    static constexpr int kCellShift = 3;
    static constexpr int kCellsPerChannel = 256 >> kCellShift;
    const std::vector<uint8_t>& Candidates(int cell);

    std::array<TPaletteEntry, 256> entries_{};
    std::vector<std::vector<uint8_t>> candidates_;
    std::vector<bool> cellReady_;
    // Recent answers by colour, one per slot of a hash of the colour: photographs repeat
    // colours often, also after dithering. A slot that holds no colour holds 0xFFFFFFFF.
    static constexpr int kAnswerBits = 15;
    std::vector<uint32_t> answeredColors_;
    std::vector<uint8_t> answers_;
};

}  // namespace varnel

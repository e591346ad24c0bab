/*
 * Finds the exact nearest palette entry for a colour in two stages. MatchColor first looks in a
 * table of recent answers; on a miss it measures only the entries listed for the colour's cell, a
 * cube of 8 levels per channel, and stores the result. Candidates builds such a list on the first
 * request and keeps it. Both caches rest on the palette entries read in the constructor, so code
 * that changed those entries later would have to reset both.
 */
#include "color/NearestColorLookup.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace varnel {

namespace {

// Squared distance from a value to the range low..high along one channel: 0 inside, and the
// farthest it can be from any value of the range.
inline int NearSquare(int value, int low, int high) {
    const int d = value < low ? low - value : value > high ? value - high : 0;
    return d * d;
}
// The farthest value of a range is one of its two ends. For value 10 and range 16..23 this gives
// 13 * 13 = 169, while NearSquare gives 6 * 6 = 36.
inline int FarSquare(int value, int low, int high) {
    const int d = std::max(std::abs(value - low), std::abs(value - high));
    return d * d;
}

}  // namespace

TNearestColorLookup::TNearestColorLookup(HPALETTE palette)
    : TColorLookup(TKind::Generic, 0),
      candidates_(static_cast<size_t>(kCellsPerChannel * kCellsPerChannel * kCellsPerChannel)),
      cellReady_(candidates_.size(), false),
      answeredColors_(size_t{1} << kAnswerBits, 0xFFFFFFFF),
      answers_(size_t{1} << kAnswerBits, 0) {
    // With no entries every candidate list is empty, and MatchColor then answers index 0 and the
    // zeroed entry's black.
    colorCount_ = palette != nullptr ? GetPaletteEntries(palette, 0, 256, entries_.data()) : 0;
}

const std::vector<uint8_t>& TNearestColorLookup::Candidates(int cell) {
    std::vector<uint8_t>& list = candidates_[static_cast<size_t>(cell)];
    if (cellReady_[static_cast<size_t>(cell)]) return list;
    constexpr int kSide = 1 << kCellShift;
    // Undoes the numbering used in MatchColor, where red varies fastest. Cell 1058 = 2 + 1 * 32 +
    // 1 * 1024 covers red 16..23, green 8..15 and blue 8..15.
    const int redLow = (cell % kCellsPerChannel) << kCellShift;
    const int greenLow = (cell / kCellsPerChannel % kCellsPerChannel) << kCellShift;
    const int blueLow = (cell / (kCellsPerChannel * kCellsPerChannel)) << kCellShift;
    std::array<int, 256> nearest{};
    // No colour of the cell is farther than this from its nearest entry; an entry that is
    // nearer to nothing in the cell than this can never be the answer there.
    int bound = std::numeric_limits<int>::max();
    for (int i = 0; i < colorCount_; ++i) {
        const TPaletteEntry& e = entries_[static_cast<size_t>(i)];
        nearest[static_cast<size_t>(i)] = NearSquare(e.peRed, redLow, redLow + kSide - 1) +
                                          NearSquare(e.peGreen, greenLow, greenLow + kSide - 1) +
                                          NearSquare(e.peBlue, blueLow, blueLow + kSide - 1);
        bound = std::min(bound, FarSquare(e.peRed, redLow, redLow + kSide - 1) +
                                    FarSquare(e.peGreen, greenLow, greenLow + kSide - 1) +
                                    FarSquare(e.peBlue, blueLow, blueLow + kSide - 1));
    }
    // Needs a second pass because the bound is final only after all entries are seen. In the cell
    // 16..23 of all channels, entry (16, 16, 16) sets a bound of 3 * 49 = 147, so entry (40, 20,
    // 20), at least 17 * 17 = 289 away, is left out.
    for (int i = 0; i < colorCount_; ++i)
        if (nearest[static_cast<size_t>(i)] <= bound) list.push_back(static_cast<uint8_t>(i));
    cellReady_[static_cast<size_t>(cell)] = true;
    return list;
}

uint8_t TNearestColorLookup::MatchColor(uint8_t red, uint8_t green, uint8_t blue, uint8_t& r, uint8_t& g,
                                        uint8_t& b) {
    const uint32_t color = red | (green << 8) | (static_cast<uint32_t>(blue) << 16);
    // The product wraps at 32 bits and its top 15 bits choose one of 32768 slots.
    const size_t slot = (color * 2654435761u) >> (32 - kAnswerBits);
    uint8_t index = answers_[slot];
    // The whole colour is compared, so two colours that share a slot only displace each other and
    // cannot give a wrong answer. A colour fills 24 bits, so it cannot equal the mark of an unused
    // slot.
    if (answeredColors_[slot] != color) {
        const int cell = (red >> kCellShift) + (green >> kCellShift) * kCellsPerChannel +
                         (blue >> kCellShift) * kCellsPerChannel * kCellsPerChannel;
        int bestDistance = std::numeric_limits<int>::max();
        for (const uint8_t i : Candidates(cell)) {
            const TPaletteEntry& e = entries_[i];
            const int dr = e.peRed - red;
            const int dg = e.peGreen - green;
            const int db = e.peBlue - blue;
            const int distance = dr * dr + dg * dg + db * db;
            // The strict comparison, with candidates in palette order, keeps the first of equally
            // near entries.
            if (distance < bestDistance) {
                bestDistance = distance;
                index = i;
            }
        }
        answeredColors_[slot] = color;
        answers_[slot] = index;
    }
    const TPaletteEntry& e = entries_[index];
    r = e.peRed;
    g = e.peGreen;
    b = e.peBlue;
    return index;
}

}  // namespace varnel

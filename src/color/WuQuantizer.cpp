#include "color/WuQuantizer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "color/ColorErrors.h"
#include "platform/Exceptions.h"
#include "image/DecodeContext.h"

namespace varnel {

namespace {

constexpr const char* kInvalidPaletteSize = "Invalid palette size";
constexpr uint32_t kNoColor = 0xFFFFFFFF;

// The pixels are counted in fine cells of 2 levels per channel, 128 per channel, each with the
// number of its pixels whose channel is odd, so that the cell's exact mean is known. The k-means
// iterations take the fine cells as weighted points; the cuts work on coarse cells of 4 levels
// (64 per channel, and the zero border that cumulative moments need).
constexpr int kFineBits = 7;
constexpr int kFineLevels = 1 << kFineBits;
constexpr int kCoarseSide = 64 + 1;

// The k-means colours have 4 fraction bits: a mean lies between levels.
constexpr int kFraction = 4;
// Lloyd's iterations stop when no point changes its centre, and after this many at the latest
// (first over cells of 4 levels, then over the fine cells), and then Hartigan's moves make this
// many passes at most: by then a photograph's palette gains hundredths of a dB.
constexpr int kCoarseIterations = 12;
constexpr int kFineIterations = 8;
constexpr int kMovePasses = 8;
// Between Lloyd's iterations and Hartigan's moves, up to kSwaps rounds of swaps, each of at most
// kSwapsAtOnce merges and splits, followed by at most kSwapIterations of Lloyd's iterations (the
// error they leave decides); a split is refined by kSplitIterations two-centre iterations.
// A swap is tried while its merge costs less than kSwapCostRatio times what its split gains:
// the iterations after it regain much of the merge's cost, and a round that does not lower
// the error is undone.
constexpr int kSwaps = 3;
constexpr int kSwapsAtOnce = 16;
constexpr int kSwapIterations = 4;
constexpr int kSplitIterations = 4;
constexpr int64_t kSwapCostRatio = 3;
// The last Lloyd's iterations keep the centres on whole levels, where the palette holds them.
constexpr int kWholeIterations = 8;

constexpr size_t FineCell(uint8_t red, uint8_t green, uint8_t blue) {
    return (static_cast<size_t>(red >> 1) << (2 * kFineBits)) | (static_cast<size_t>(green >> 1) << kFineBits) |
           static_cast<size_t>(blue >> 1);
}

constexpr size_t CoarseCell(int red, int green, int blue) {
    return (static_cast<size_t>(red) * kCoarseSide + static_cast<size_t>(green)) * kCoarseSide +
           static_cast<size_t>(blue);
}

// |S|² / w and the like exceed 64 bits for large pictures.
__extension__ typedef unsigned __int128 TWide;

struct TMoments {
    int64_t Weight = 0;
    std::array<int64_t, 3> Channel{0, 0, 0};
    int64_t Squares = 0;
    void Add(const TMoments& other, int64_t sign = 1) {
        Weight += sign * other.Weight;
        for (size_t c = 0; c < 3; ++c) Channel[c] += sign * other.Channel[c];
        Squares += sign * other.Squares;
    }
};

// The moments of one fine cell: n pixels of values 2i or 2i + 1 per channel, odd of them odd.
template <class Cell>
TMoments FineMoments(size_t index, const Cell& cell) {
    TMoments m;
    m.Weight = cell.Count;
    for (size_t ch = 0; ch < 3; ++ch) {
        const int64_t base = 2 * static_cast<int64_t>((index >> (kFineBits * (2 - ch))) & (kFineLevels - 1));
        const int64_t odd = cell.Odd[ch];
        m.Channel[ch] = base * m.Weight + odd;
        // (2i + b)² = 4i² + 4ib + b, and b² = b.
        m.Squares += base * base * m.Weight + 2 * base * odd + odd;
    }
    return m;
}

// |S|² / w, rounded down; 0 for an empty part.
TWide SquaredMeanMass(const TMoments& m) {
    if (m.Weight <= 0) return 0;
    TWide square = 0;
    for (const int64_t s : m.Channel) square += static_cast<TWide>(static_cast<uint64_t>(s)) * static_cast<uint64_t>(s);
    return square / static_cast<uint64_t>(m.Weight);
}

// The squared error of the pixels about their mean.
int64_t SquaredError(const TMoments& m) {
    return m.Squares - static_cast<int64_t>(SquaredMeanMass(m));
}

// A box of coarse levels: lower bounds exclusive, upper bounds inclusive, each 0..64.
struct TBox {
    std::array<int, 3> Low{0, 0, 0};
    std::array<int, 3> High{kCoarseSide - 1, kCoarseSide - 1, kCoarseSide - 1};
    int64_t Cells() const { return int64_t{High[0] - Low[0]} * (High[1] - Low[1]) * (High[2] - Low[2]); }
};

using TFixedColor = std::array<int32_t, 3>;

// One occupied fine cell: its mean (with kFraction fraction bits), its number, its pixels and
// the sums of their channels and of their squares.
struct TCellPoint {
    TFixedColor Mean;
    uint32_t Cell;
    int64_t Weight;
    std::array<int64_t, 3> Sums;
    int64_t Squares;
};

void AddPoint(TMoments& m, const TCellPoint& point) {
    m.Weight += point.Weight;
    for (size_t ch = 0; ch < 3; ++ch) m.Channel[ch] += point.Sums[ch];
    m.Squares += point.Squares;
}

// Wu's cuts: the moments of the coarse cells summed cumulatively over all three axes, so that
// the moments of any box are eight lookups; each cut splits the box of the largest squared
// error where the two parts' errors sum least.
class TCutter {
public:
    explicit TCutter(const std::vector<TCellPoint>& points)
        : table_(static_cast<size_t>(kCoarseSide) * kCoarseSide * kCoarseSide) {
        for (const TCellPoint& point : points) {
            const auto coarse = [&](int ch) {
                return static_cast<int>((point.Cell >> (kFineBits * (2 - ch) + 1)) & 63) + 1;
            };
            AddPoint(table_[CoarseCell(coarse(0), coarse(1), coarse(2))], point);
        }
        for (int r = 1; r < kCoarseSide; ++r)
            for (int g = 1; g < kCoarseSide; ++g)
                for (int b = 1; b < kCoarseSide; ++b) table_[CoarseCell(r, g, b)].Add(table_[CoarseCell(r, g, b - 1)]);
        for (int r = 1; r < kCoarseSide; ++r)
            for (int g = 1; g < kCoarseSide; ++g)
                for (int b = 1; b < kCoarseSide; ++b) table_[CoarseCell(r, g, b)].Add(table_[CoarseCell(r, g - 1, b)]);
        for (int r = 1; r < kCoarseSide; ++r)
            for (int g = 1; g < kCoarseSide; ++g)
                for (int b = 1; b < kCoarseSide; ++b) table_[CoarseCell(r, g, b)].Add(table_[CoarseCell(r - 1, g, b)]);
    }

    // Up to count boxes, each holding pixels; fewer when no box can be cut any more.
    std::vector<TBox> Boxes(int count) const {
        std::vector<TBox> boxes{TBox{}};
        std::vector<int64_t> errors{Error(boxes[0])};
        while (boxes.size() < static_cast<size_t>(count)) {
            const auto pick = static_cast<size_t>(std::max_element(errors.begin(), errors.end()) - errors.begin());
            if (errors[pick] <= 0) break;
            TBox upper;
            if (!Cut(boxes[pick], upper)) {
                errors[pick] = 0;
                continue;
            }
            boxes.push_back(upper);
            errors[pick] = Error(boxes[pick]);
            errors.push_back(Error(upper));
        }
        return boxes;
    }

    TMoments Sums(const TBox& box) const {
        TMoments sums;
        for (int corner = 0; corner < 8; ++corner) {
            const int r = (corner & 4) ? box.High[0] : box.Low[0];
            const int g = (corner & 2) ? box.High[1] : box.Low[1];
            const int b = (corner & 1) ? box.High[2] : box.Low[2];
            // A corner with an odd number of lower bounds is subtracted.
            const int lows = 3 - ((corner >> 2) & 1) - ((corner >> 1) & 1) - (corner & 1);
            sums.Add(table_[CoarseCell(r, g, b)], (lows & 1) ? -1 : 1);
        }
        return sums;
    }

private:
    // The squared error of the box's pixels about their mean; 0 for a box of one cell.
    int64_t Error(const TBox& box) const { return box.Cells() <= 1 ? 0 : SquaredError(Sums(box)); }

    // Cuts box where the sum of |S|²/w over the two parts is largest; box keeps the lower
    // part, upper receives the other. False when no cut leaves pixels on both sides.
    bool Cut(TBox& box, TBox& upper) const {
        const TMoments whole = Sums(box);
        TWide best = 0;
        int bestAxis = -1;
        int bestAt = 0;
        for (size_t axis = 0; axis < 3; ++axis) {
            TBox lower = box;
            for (int at = box.Low[axis] + 1; at < box.High[axis]; ++at) {
                lower.High[axis] = at;
                const TMoments part = Sums(lower);
                TMoments rest = whole;
                rest.Add(part, -1);
                if (part.Weight == 0 || rest.Weight == 0) continue;
                const TWide mass = SquaredMeanMass(part) + SquaredMeanMass(rest);
                if (bestAxis < 0 || mass > best) {
                    best = mass;
                    bestAxis = static_cast<int>(axis);
                    bestAt = at;
                }
            }
        }
        if (bestAxis < 0) return false;
        upper = box;
        upper.Low[static_cast<size_t>(bestAxis)] = bestAt;
        box.High[static_cast<size_t>(bestAxis)] = bestAt;
        return true;
    }

    std::vector<TMoments> table_;
};

int64_t Distance(const TFixedColor& a, const TFixedColor& b) {
    const int64_t dr = a[0] - b[0];
    const int64_t dg = a[1] - b[1];
    const int64_t db = a[2] - b[2];
    return dr * dr + dg * dg + db * db;
}

int32_t FixedMean(int64_t sum, int64_t weight) {
    return static_cast<int32_t>(((sum << kFraction) + weight / 2) / weight);
}

TFixedColor MeanOf(const TMoments& m) {
    return {FixedMean(m.Channel[0], m.Weight), FixedMean(m.Channel[1], m.Weight), FixedMean(m.Channel[2], m.Weight)};
}

// The mean rounded to a whole level, as a palette entry holds it.
int32_t WholeMean(int64_t sum, int64_t weight) {
    return static_cast<int32_t>((sum + weight / 2) / weight) << kFraction;
}

// The nearest centre of a point, exactly (of equally near centres, the lowest numbered), and a
// bound below which no other centre lies. The colour space is cut into blocks of 16 levels per
// channel; each block keeps, once asked for, the centres that can be nearest to some point
// inside it, and how far from every point of it the other centres at least are.
class TCentreSearch {
public:
    explicit TCentreSearch(const std::vector<TFixedColor>& centres)
        : centres_(&centres), blocks_(kBlocks * kBlocks * kBlocks) {
        for (size_t ch = 0; ch < 3; ++ch)
            for (const TFixedColor& centre : centres) channels_[ch].push_back(centre[ch]);
    }

    // The centres that can be nearest to the point.
    const std::vector<uint16_t>& Candidates(const TFixedColor& point) { return Block(BlockOf(point)).Candidates; }

    // distance: to the nearest centre; others: no other centre is nearer than this (squared).
    int32_t Nearest(const TFixedColor& point, int64_t& distance, int64_t& others) {
        const TBlock& block = Block(BlockOf(point));
        int32_t best = -1;
        distance = std::numeric_limits<int64_t>::max();
        others = block.Outside;
        for (const uint16_t c : block.Candidates) {
            const int64_t d = Distance(point, (*centres_)[c]);
            if (d < distance) {
                others = std::min(others, distance);
                distance = d;
                best = c;
            } else {
                others = std::min(others, d);
            }
        }
        return best;
    }

private:
    static constexpr int kBlockShift = 4 + kFraction;
    static constexpr size_t kBlocks = size_t{256} >> 4;

    static size_t BlockOf(const TFixedColor& point) {
        return (static_cast<size_t>(point[0] >> kBlockShift) * kBlocks + static_cast<size_t>(point[1] >> kBlockShift)) *
                   kBlocks +
               static_cast<size_t>(point[2] >> kBlockShift);
    }

    struct TBlock {
        bool Ready = false;
        std::vector<uint16_t> Candidates;
        // Every centre that is no candidate is at least this far (squared) from every point.
        int64_t Outside = std::numeric_limits<int64_t>::max();
    };

    const TBlock& Block(size_t index) {
        TBlock& block = blocks_[index];
        if (block.Ready) return block;
        block.Ready = true;
        const std::array<int32_t, 3> low{static_cast<int32_t>(index / (kBlocks * kBlocks)) << kBlockShift,
                                         static_cast<int32_t>(index / kBlocks % kBlocks) << kBlockShift,
                                         static_cast<int32_t>(index % kBlocks) << kBlockShift};
        const int32_t side = (int32_t{1} << kBlockShift) - 1;
        const size_t count = channels_[0].size();
        nearSquares_.resize(count);
        // No point of the block is farther than this from its nearest centre. (The squares of
        // fixed-point colours stay below 2^28.)
        int32_t bound = std::numeric_limits<int32_t>::max();
        for (size_t c = 0; c < count; ++c) {
            int32_t nearSquare = 0, farSquare = 0;
            for (size_t ch = 0; ch < 3; ++ch) {
                const int32_t below = low[ch] - channels_[ch][c];         // > 0: the centre lies below the block
                const int32_t above = channels_[ch][c] - low[ch] - side;  // > 0: above it
                const int32_t near = std::max(std::max(below, above), 0);
                const int32_t far = std::max(std::abs(below), std::abs(above));
                nearSquare += near * near;
                farSquare += far * far;
            }
            nearSquares_[c] = nearSquare;
            bound = std::min(bound, farSquare);
        }
        for (size_t c = 0; c < count; ++c) {
            if (nearSquares_[c] <= bound)
                block.Candidates.push_back(static_cast<uint16_t>(c));
            else
                block.Outside = std::min<int64_t>(block.Outside, nearSquares_[c]);
        }
        return block;
    }

    const std::vector<TFixedColor>* centres_;
    // The centres' channels, one array each, for the loop over all centres.
    std::array<std::vector<int32_t>, 3> channels_;
    std::vector<TBlock> blocks_;
    std::vector<int32_t> nearSquares_;
};

// Points given to centres: each point's centre, and each centre's pixels and their sums.
struct TClusters {
    std::vector<int32_t> Assigned;
    std::vector<int64_t> Weights;
    std::vector<std::array<int64_t, 3>> Sums;
};

// Lloyd's iterations: every point goes to its nearest centre, every centre moves to the
// weighted mean of its points. A centre left without points moves to the point that costs the
// most where it is.
//
// Most points keep their centre from one iteration to the next; a point is searched again only
// when its distance to its centre reaches what is known of the distance to all the others: the
// bound from its last search less the largest move of any centre since. The bounds are square
// roots, kept in doubles, but only ever decide whether to search: with the margin below they
// never skip a search that could change the answer, so the palette is that of exact
// arithmetic on every machine.
TClusters Lloyd(const std::vector<TCellPoint>& points, std::vector<TFixedColor>& centres, int maxIterations,
                bool wholeLevels = false) {
    const auto mean = wholeLevels ? WholeMean : FixedMean;
    const size_t k = centres.size();
    constexpr double kMargin = 1.0 / 64;
    TClusters clusters{std::vector<int32_t>(points.size(), -1), std::vector<int64_t>(k, 0),
                       std::vector<std::array<int64_t, 3>>(k)};
    std::vector<double> othersBound(points.size(), 0.0);
    std::vector<int64_t> cost(points.size(), 0);
    std::vector<TFixedColor> previous;
    for (int iteration = 0; iteration < maxIterations; ++iteration) {
        double largestMove = 0;
        if (!previous.empty())
            for (size_t c = 0; c < k; ++c)
                largestMove = std::max(largestMove, std::sqrt(static_cast<double>(Distance(previous[c], centres[c]))));
        previous = centres;
        TCentreSearch search(centres);
        std::fill(clusters.Weights.begin(), clusters.Weights.end(), 0);
        std::fill(clusters.Sums.begin(), clusters.Sums.end(), std::array<int64_t, 3>{0, 0, 0});
        size_t changes = 0;
        for (size_t p = 0; p < points.size(); ++p) {
            const TCellPoint& point = points[p];
            int32_t best = clusters.Assigned[p];
            int64_t distance = 0;
            othersBound[p] -= largestMove;
            if (best >= 0) distance = Distance(point.Mean, centres[static_cast<size_t>(best)]);
            if (best < 0 || std::sqrt(static_cast<double>(distance)) + kMargin >= othersBound[p]) {
                int64_t others = 0;
                const int32_t nearest = search.Nearest(point.Mean, distance, others);
                othersBound[p] = std::sqrt(static_cast<double>(others));
                if (nearest != best) ++changes;
                best = nearest;
            }
            clusters.Assigned[p] = best;
            cost[p] = distance * point.Weight;
            const auto c = static_cast<size_t>(best);
            clusters.Weights[c] += point.Weight;
            for (size_t ch = 0; ch < 3; ++ch) clusters.Sums[c][ch] += point.Sums[ch];
        }
        std::vector<bool> taken;
        for (size_t c = 0; c < k; ++c) {
            if (clusters.Weights[c] > 0) {
                for (size_t ch = 0; ch < 3; ++ch) centres[c][ch] = mean(clusters.Sums[c][ch], clusters.Weights[c]);
                continue;
            }
            taken.resize(points.size(), false);
            size_t worst = points.size();
            for (size_t p = 0; p < points.size(); ++p)
                if (!taken[p] && cost[p] > 0 && (worst == points.size() || cost[p] > cost[worst])) worst = p;
            if (worst == points.size()) continue;
            taken[worst] = true;
            centres[c] = points[worst].Mean;
            ++changes;
        }
        if (changes == 0) break;
    }
    return clusters;
}

// Hartigan's moves after Lloyd's iterations: a point goes to another cluster when that lowers
// the total squared error, counting that both clusters' means move with it (which Lloyd's
// iterations do not weigh, and so stop short of). The means move at once. Points are tried in
// order, each against the centres that could have been nearest to it when the moves began.
void ImproveByMoves(const std::vector<TCellPoint>& points, TClusters& clusters, std::vector<TFixedColor>& centres) {
    std::vector<int64_t>& weights = clusters.Weights;
    const auto moveMean = [&](size_t c) {
        if (weights[c] > 0)
            for (size_t ch = 0; ch < 3; ++ch) centres[c][ch] = FixedMean(clusters.Sums[c][ch], weights[c]);
    };
    const std::vector<TFixedColor> start = centres;
    TCentreSearch search(start);
    for (int pass = 0; pass < kMovePasses; ++pass) {
        size_t moves = 0;
        for (size_t p = 0; p < points.size(); ++p) {
            const TCellPoint& point = points[p];
            const auto from = static_cast<size_t>(clusters.Assigned[p]);
            if (weights[from] <= point.Weight) continue;
            // Leaving saves W_A d_A / (W_A - w), joining costs W_B d_B / (W_B + w): the best
            // so far as its numerator and denominator.
            size_t to = from;
            TWide bestCost =
                static_cast<TWide>(Distance(point.Mean, centres[from])) * static_cast<uint64_t>(weights[from]);
            TWide bestScale = static_cast<uint64_t>(weights[from] - point.Weight);
            for (const uint16_t c : search.Candidates(point.Mean)) {
                if (c == from || weights[c] == 0) continue;
                const TWide cost =
                    static_cast<TWide>(Distance(point.Mean, centres[c])) * static_cast<uint64_t>(weights[c]);
                const auto scale = static_cast<uint64_t>(weights[c] + point.Weight);
                if (cost * bestScale < bestCost * scale) {
                    bestCost = cost;
                    bestScale = scale;
                    to = c;
                }
            }
            if (to == from) continue;
            weights[from] -= point.Weight;
            weights[to] += point.Weight;
            for (size_t ch = 0; ch < 3; ++ch) {
                clusters.Sums[from][ch] -= point.Sums[ch];
                clusters.Sums[to][ch] += point.Sums[ch];
            }
            moveMean(from);
            moveMean(to);
            clusters.Assigned[p] = static_cast<int32_t>(to);
            ++moves;
        }
        if (moves == 0) break;
    }
}

// The moments of every cluster's points.
std::vector<TMoments> ClusterMoments(const std::vector<TCellPoint>& points, const TClusters& clusters, size_t k) {
    std::vector<TMoments> moments(k);
    for (size_t p = 0; p < points.size(); ++p) AddPoint(moments[static_cast<size_t>(clusters.Assigned[p])], points[p]);
    return moments;
}

// Moves of centres that k-means cannot make by small steps: two clusters whose merging costs
// little become one, and the freed centre splits a cluster that gains much from being split.
// Each split is found along the channel that divides the cluster best and then refined by
// two-centre iterations over its points. The most gaining splits are paired with the cheapest
// merges, no cluster in two of them, while a merge costs less than kSwapCostRatio times its
// split's gain; false when there is no such pair.
bool SwapCentres(const std::vector<TCellPoint>& points, const TClusters& clusters, std::vector<TFixedColor>& centres) {
    const size_t k = centres.size();
    if (k < 3) return false;
    const std::vector<TMoments> moments = ClusterMoments(points, clusters, k);
    std::vector<int64_t> errors(k);
    for (size_t c = 0; c < k; ++c) errors[c] = moments[c].Weight > 0 ? SquaredError(moments[c]) : 0;
    std::vector<std::vector<uint32_t>> members(k);
    for (size_t p = 0; p < points.size(); ++p)
        members[static_cast<size_t>(clusters.Assigned[p])].push_back(static_cast<uint32_t>(p));

    struct TSplit {
        int64_t Gain = 0;
        size_t Cluster = 0;
        TMoments Lower, Upper;
    };
    std::vector<TSplit> splits;
    for (size_t c = 0; c < k; ++c) {
        std::vector<uint32_t>& own = members[c];
        if (own.size() < 2 || errors[c] <= 0) continue;
        TWide bestMass = 0;
        TSplit split{0, c, {}, {}};
        for (size_t axis = 0; axis < 3; ++axis) {
            std::stable_sort(own.begin(), own.end(),
                             [&](uint32_t a, uint32_t b) { return points[a].Mean[axis] < points[b].Mean[axis]; });
            TMoments lower;
            for (size_t i = 0; i + 1 < own.size(); ++i) {
                AddPoint(lower, points[own[i]]);
                if (points[own[i]].Mean[axis] == points[own[i + 1]].Mean[axis]) continue;
                TMoments upper = moments[c];
                upper.Add(lower, -1);
                const TWide mass = SquaredMeanMass(lower) + SquaredMeanMass(upper);
                if (mass > bestMass) {
                    bestMass = mass;
                    split.Lower = lower;
                    split.Upper = upper;
                }
            }
        }
        if (split.Lower.Weight == 0) continue;
        for (int iteration = 0; iteration < kSplitIterations; ++iteration) {
            const TFixedColor lowerMean = MeanOf(split.Lower), upperMean = MeanOf(split.Upper);
            TMoments lower, upper;
            for (const uint32_t p : own)
                AddPoint(Distance(points[p].Mean, lowerMean) <= Distance(points[p].Mean, upperMean) ? lower : upper,
                         points[p]);
            if (lower.Weight == 0 || upper.Weight == 0) break;
            split.Lower = lower;
            split.Upper = upper;
        }
        split.Gain = errors[c] - SquaredError(split.Lower) - SquaredError(split.Upper);
        if (split.Gain > 0) splits.push_back(split);
    }
    std::stable_sort(splits.begin(), splits.end(), [](const TSplit& a, const TSplit& b) { return a.Gain > b.Gain; });
    if (splits.size() > static_cast<size_t>(kSwapsAtOnce)) splits.resize(static_cast<size_t>(kSwapsAtOnce));

    struct TMerge {
        int64_t Cost;
        uint16_t Keep, Drop;
    };
    std::vector<TMerge> merges;
    const int64_t mostGain = splits.empty() ? 0 : splits.front().Gain;
    for (size_t a = 0; a < k; ++a) {
        if (moments[a].Weight == 0) continue;
        for (size_t b = a + 1; b < k; ++b) {
            if (moments[b].Weight == 0) continue;
            TMoments both = moments[a];
            both.Add(moments[b]);
            const int64_t cost = SquaredError(both) - errors[a] - errors[b];
            if (cost < mostGain * kSwapCostRatio)
                merges.push_back({cost, static_cast<uint16_t>(a), static_cast<uint16_t>(b)});
        }
    }
    std::stable_sort(merges.begin(), merges.end(), [](const TMerge& a, const TMerge& b) { return a.Cost < b.Cost; });

    std::vector<bool> used(k, false);
    bool swapped = false;
    for (const TSplit& split : splits) {
        if (used[split.Cluster]) continue;
        used[split.Cluster] = true;
        const auto merge = std::find_if(merges.begin(), merges.end(), [&](const TMerge& m) {
            return m.Cost >= split.Gain * kSwapCostRatio || (!used[m.Keep] && !used[m.Drop]);
        });
        if (merge == merges.end() || merge->Cost >= split.Gain * kSwapCostRatio) continue;
        used[merge->Keep] = used[merge->Drop] = true;
        TMoments both = moments[merge->Keep];
        both.Add(moments[merge->Drop]);
        centres[merge->Keep] = MeanOf(both);
        centres[merge->Drop] = MeanOf(split.Upper);
        centres[split.Cluster] = MeanOf(split.Lower);
        swapped = true;
    }
    return swapped;
}

// The total squared error of the clusters.
int64_t TotalError(const std::vector<TCellPoint>& points, const TClusters& clusters, size_t k) {
    int64_t total = 0;
    for (const TMoments& m : ClusterMoments(points, clusters, k))
        if (m.Weight > 0) total += SquaredError(m);
    return total;
}

// The points of cells twice as large per channel: Lloyd's iterations on them cost an eighth
// and bring the centres near where the fine points leave them.
std::vector<TCellPoint> CoarsePoints(const std::vector<TCellPoint>& points) {
    // A fine cell's number without the lowest bit of each channel.
    constexpr uint32_t kDropLowBits = ~((1u << (2 * kFineBits)) | (1u << kFineBits) | 1u);
    std::vector<int32_t> where(size_t{1} << (3 * kFineBits), -1);
    std::vector<TCellPoint> coarse;
    for (const TCellPoint& point : points) {
        const uint32_t key = point.Cell & kDropLowBits;
        if (where[key] < 0) {
            where[key] = static_cast<int32_t>(coarse.size());
            coarse.push_back({{0, 0, 0}, key, 0, {0, 0, 0}, 0});
        }
        TCellPoint& cell = coarse[static_cast<size_t>(where[key])];
        cell.Weight += point.Weight;
        for (size_t ch = 0; ch < 3; ++ch) cell.Sums[ch] += point.Sums[ch];
        cell.Squares += point.Squares;
    }
    for (TCellPoint& cell : coarse)
        for (size_t ch = 0; ch < 3; ++ch) cell.Mean[ch] = FixedMean(cell.Sums[ch], cell.Weight);
    return coarse;
}

}  // namespace

TWuQuantizer::TWuQuantizer(int32_t colors) : colors_(colors) {
    if (colors < kMinColors || colors > kMaxColors) throw EInvalidGraphicOperation(kInvalidPaletteSize);
    constexpr size_t kCells = size_t{1} << (3 * kFineBits);
    fineCellBytes_ = TPixelBuffer(kCells * sizeof(TFineCell));
    fineCells_ = reinterpret_cast<TFineCell*>(fineCellBytes_.data());
    touchedBlocks_.resize(kCells >> kBlockBits);
    exactSlots_.assign(1024, kNoColor);
}

int TWuQuantizer::TrackColor(uint32_t color) {
    size_t slot = (color * 2654435761u) >> 22;
    while (exactSlots_[slot] != kNoColor) {
        if (exactColors_[exactSlots_[slot]] == color) return static_cast<int>(exactSlots_[slot]);
        slot = (slot + 1) & (exactSlots_.size() - 1);
    }
    if (exactColors_.size() >= static_cast<size_t>(colors_)) {
        // More than the budget can ever hold: the palette will be chosen.
        exactColorsValid_ = false;
        exactColors_ = {};
        exactCounts_ = {};
        exactSlots_ = {};
        return -1;
    }
    exactSlots_[slot] = static_cast<uint32_t>(exactColors_.size());
    exactColors_.push_back(color);
    exactCounts_.push_back(0);
    return static_cast<int>(exactColors_.size() - 1);
}

void TWuQuantizer::AddPixels(const uint8_t* pixels, int32_t count, const uint8_t* alpha) {
    TFineCell* cells = fineCells_;
    uint8_t* touched = touchedBlocks_.data();
    for (int32_t x = 0; x < count; ++x, pixels += 3) {
        if (alpha != nullptr && alpha[x] < kOpaqueAlpha) {
            transparent_ = true;
            continue;
        }
        const uint8_t blue = pixels[0], green = pixels[1], red = pixels[2];
        if (exactColorsValid_) {
            const uint32_t color = (uint32_t{red} << 16) | (uint32_t{green} << 8) | blue;
            if (color != lastColor_) {
                lastColorNumber_ = TrackColor(color);
                lastColor_ = color;
            }
            if (lastColorNumber_ >= 0) ++exactCounts_[static_cast<size_t>(lastColorNumber_)];
        }
        const size_t index = FineCell(red, green, blue);
        touched[index >> kBlockBits] = 1;
        TFineCell& cell = cells[index];
        ++cell.Count;
        cell.Odd[0] += red & 1u;
        cell.Odd[1] += green & 1u;
        cell.Odd[2] += blue & 1u;
    }
}

void TWuQuantizer::ScanImage(const TDIBReader& reader, std::span<const uint8_t> alpha) {
    if (reader.PixelFormat() != TBitmapPixelFormat::px24Bit) throw GIFException(sUnsupportedPixelFormat);
    const int32_t width = reader.Width();
    const int32_t height = reader.Height();
    const bool withAlpha = !alpha.empty();
    if (withAlpha && alpha.size() < static_cast<size_t>(width) * static_cast<size_t>(height))
        throw EInvalidGraphicOperation(kInvalidPaletteSize);
    for (int32_t y = 0; y < height; ++y, PollStop())
        AddPixels(reader.ConstRowAddress(y), width,
                  withAlpha ? alpha.data() + static_cast<size_t>(y) * static_cast<size_t>(width) : nullptr);
}

std::vector<TPaletteEntry> TWuQuantizer::BuildPalette() {
    const int32_t budget = colors_ - (transparent_ ? 1 : 0);
    std::vector<TPaletteEntry> palette;
    if (transparent_) palette.push_back(TPaletteEntry{0, 0, 0, 0});

    struct TColorWeight {
        TPaletteEntry Color;
        int64_t Weight;
    };
    std::vector<TColorWeight> chosen;
    if (exactColorsValid_ && exactColors_.size() <= static_cast<size_t>(budget)) {
        for (size_t i = 0; i < exactColors_.size(); ++i) {
            const uint32_t color = exactColors_[i];
            chosen.push_back({TPaletteEntry{static_cast<uint8_t>(color >> 16), static_cast<uint8_t>(color >> 8),
                                            static_cast<uint8_t>(color), 0},
                              exactCounts_[i]});
        }
    } else {
        // The occupied cells, in the order of their numbers.
        std::vector<TCellPoint> points;
        for (size_t block = 0; block < touchedBlocks_.size(); ++block) {
            if (!touchedBlocks_[block]) continue;
            for (size_t index = block << kBlockBits; index < (block + 1) << kBlockBits; ++index) {
                if (fineCells_[index].Count == 0) continue;
                const TMoments m = FineMoments(index, fineCells_[index]);
                points.push_back({{FixedMean(m.Channel[0], m.Weight), FixedMean(m.Channel[1], m.Weight),
                                   FixedMean(m.Channel[2], m.Weight)},
                                  static_cast<uint32_t>(index),
                                  m.Weight,
                                  m.Channel,
                                  m.Squares});
            }
        }
        fineCellBytes_ = TPixelBuffer();
        fineCells_ = nullptr;
        std::vector<TFixedColor> centres;
        {
            const TCutter cutter(points);
            for (const TBox& box : cutter.Boxes(budget)) {
                const TMoments sums = cutter.Sums(box);
                if (sums.Weight == 0) continue;
                centres.push_back(MeanOf(sums));
            }
        }
        Lloyd(CoarsePoints(points), centres, kCoarseIterations);
        TClusters clusters = Lloyd(points, centres, kFineIterations);
        // Each round of swaps is kept only when, after Lloyd's iterations, it lowered the error.
        int64_t error = TotalError(points, clusters, centres.size());
        for (int swap = 0; swap < kSwaps; ++swap) {
            std::vector<TFixedColor> tried = centres;
            if (!SwapCentres(points, clusters, tried)) break;
            TClusters triedClusters = Lloyd(points, tried, kSwapIterations);
            const int64_t triedError = TotalError(points, triedClusters, tried.size());
            if (triedError >= error) break;
            error = triedError;
            centres = std::move(tried);
            clusters = std::move(triedClusters);
        }
        ImproveByMoves(points, clusters, centres);
        const auto wholeLevel = [](int32_t channel) {
            return std::clamp((channel + (1 << (kFraction - 1))) >> kFraction, 0, 255);
        };
        for (TFixedColor& centre : centres)
            for (int32_t& channel : centre) channel = wholeLevel(channel) << kFraction;
        clusters = Lloyd(points, centres, kWholeIterations, true);
        const std::vector<int64_t>& weights = clusters.Weights;
        for (size_t c = 0; c < centres.size(); ++c) {
            if (weights[c] == 0) continue;
            const auto channel = [&](size_t ch) { return static_cast<uint8_t>(wholeLevel(centres[c][ch])); };
            chosen.push_back({TPaletteEntry{channel(0), channel(1), channel(2), 0}, weights[c]});
        }
    }
    // Most used first; a colour that rounding made twice is kept once.
    std::stable_sort(chosen.begin(), chosen.end(),
                     [](const TColorWeight& a, const TColorWeight& b) { return a.Weight > b.Weight; });
    const auto start = static_cast<ptrdiff_t>(palette.size());
    for (const TColorWeight& c : chosen) {
        const bool twice = std::any_of(palette.begin() + start, palette.end(), [&](const TPaletteEntry& e) {
            return e.peRed == c.Color.peRed && e.peGreen == c.Color.peGreen && e.peBlue == c.Color.peBlue;
        });
        if (!twice) palette.push_back(c.Color);
    }
    return palette;
}

}  // namespace varnel

/*
 * Sorts pixels into an octree whose leaves hold colour sums, then averages the leaves into a
 * palette. AddColor has InsertColor walk or grow a path to a leaf, then calls MergeDeepest until
 * the leaf budget holds again. Nodes refer to one another by index into one pool, and inner nodes
 * are also chained per depth, so a merge finds its candidate without searching the tree. Pixels
 * must be fed before FillColorTable, which only reads the tree; the two builders at the end run
 * that sequence and wrap the result in a palette handle.
 */
#include "color/ColorQuantizer.h"

#include "color/ColorErrors.h"
#include "platform/Exceptions.h"
#include "image/DecodeContext.h"

namespace varnel {

namespace {

constexpr const char* kInvalidPaletteSize = "Invalid palette size";

}  // namespace

TColorQuantizer::TColorQuantizer(int32_t maxLeaves, int32_t depthLimit)
    : maxLeaves_(maxLeaves), depthLimit_(depthLimit) {
    // The table FillColorTable writes holds 256 entries, and a colour has 8 bits per channel.
    if (maxLeaves < 1 || maxLeaves > 256 || depthLimit < 1 || depthLimit > 8)
        throw EInvalidGraphicOperation(kInvalidPaletteSize);
    // Node number 0 is valid, so an empty list has to be marked with -1.
    reducibleLists_.fill(-1);
    // Never more than maxLeaves + 1 leaves, each with at most depthLimit inner nodes above it.
    nodes_.reserve(static_cast<size_t>((maxLeaves + 1) * (depthLimit + 1) + 1));
}

int32_t TColorQuantizer::NewNode(int depth) {
    int32_t n;
    if (!freeNodes_.empty()) {
        n = freeNodes_.back();
        freeNodes_.pop_back();
        // A reused slot still carries its old sums and flags, which would otherwise leak into the
        // new node's average.
        nodes_[static_cast<size_t>(n)] = TOctreeNode{};
    } else {
        n = static_cast<int32_t>(nodes_.size());
        nodes_.emplace_back();
    }
    // Taken only now, because emplace_back may move the pool and leave an earlier reference
    // dangling.
    TOctreeNode& node = nodes_[static_cast<size_t>(n)];
    node.Leaf = depth == depthLimit_;
    if (node.Leaf) {
        ++leafTotal_;
    } else {
        node.NextReducible = reducibleLists_[static_cast<size_t>(depth)];
        reducibleLists_[static_cast<size_t>(depth)] = n;
    }
    return n;
}

void TColorQuantizer::InsertColor(uint8_t red, uint8_t green, uint8_t blue) {
    const uint32_t color = (static_cast<uint32_t>(red) << 16) | (static_cast<uint32_t>(green) << 8) | blue;
    int32_t n = lastLeaf_;
    // lastColor_ starts as 0, which is also black, so only a negative lastLeaf_ tells that nothing
    // is remembered yet.
    if (n < 0 || color != lastColor_) {
        if (root_ < 0) root_ = NewNode(0);
        n = root_;
        for (int depth = 0; !nodes_[static_cast<size_t>(n)].Leaf; ++depth) {
            // Each level uses the next lower bit of the channels. For red 200, green 100, blue 50
            // the slot is 4 at depth 0 (bits 1, 0, 0) and 6 at depth 1 (bits 1, 1, 0).
            const int mask = 0x80 >> depth;
            const size_t slot = ((red & mask) ? 4u : 0u) | ((green & mask) ? 2u : 0u) | ((blue & mask) ? 1u : 0u);
            int32_t child = nodes_[static_cast<size_t>(n)].Children[slot];
            if (child < 0) {
                child = NewNode(depth + 1);
                // Indexes the pool afresh, since NewNode may have moved it.
                nodes_[static_cast<size_t>(n)].Children[slot] = child;
            }
            n = child;
        }
        lastLeaf_ = n;
        lastColor_ = color;
    }
    TOctreeNode& leaf = nodes_[static_cast<size_t>(n)];
    ++leaf.PixelTally;
    leaf.SumRed += red;
    leaf.SumGreen += green;
    leaf.SumBlue += blue;
}

void TColorQuantizer::AddColor(uint8_t red, uint8_t green, uint8_t blue) {
    InsertColor(red, green, blue);
    // One merge may not be enough: folding a node with a single child leaves the leaf count as it
    // was.
    while (leafTotal_ > maxLeaves_ && MergeDeepest()) {
    }
}

bool TColorQuantizer::MergeDeepest() {
    int depth = depthLimit_ - 1;
    while (depth > 0 && reducibleLists_[static_cast<size_t>(depth)] < 0) --depth;
    const int32_t n = reducibleLists_[static_cast<size_t>(depth)];
    if (n < 0) return false;
    TOctreeNode& node = nodes_[static_cast<size_t>(n)];
    reducibleLists_[static_cast<size_t>(depth)] = node.NextReducible;
    node.NextReducible = -1;
    int children = 0;
    for (int32_t& child : node.Children) {
        if (child < 0) continue;
        const TOctreeNode& c = nodes_[static_cast<size_t>(child)];
        node.SumRed += c.SumRed;
        node.SumGreen += c.SumGreen;
        node.SumBlue += c.SumBlue;
        node.PixelTally += c.PixelTally;
        FreeSubtree(child);
        child = -1;
        ++children;
    }
    // Deeper inner nodes are always merged first, so every child was a leaf.
    node.Leaf = true;
    // The children vanish and their parent becomes a leaf: three children lower the total by 2,
    // one child by 0.
    leafTotal_ -= children - 1;
    // The remembered leaf may be one of those just freed, and its number can be given to another
    // node.
    lastLeaf_ = -1;
    return true;
}

void TColorQuantizer::FreeSubtree(int32_t n) {
    // The reference survives the recursion, which grows freeNodes_ but never nodes_.
    auto& children = nodes_[static_cast<size_t>(n)].Children;
    for (size_t slot = children.size(); slot-- > 0;)
        if (children[slot] >= 0) FreeSubtree(children[slot]);
    freeNodes_.push_back(n);
}

bool TColorQuantizer::ScanImage(const TDIBReader& reader) {
    if (reader.PixelFormat() != TBitmapPixelFormat::px24Bit) throw GIFException(sUnsupportedPixelFormat);
    const int32_t width = reader.Width();
    const int32_t height = reader.Height();
    for (int32_t y = 0; y < height; ++y) {
        PollStop();
        const uint8_t* p = reader.ConstRowAddress(y);
        // Pixels are stored blue, green, red, hence the reversed indices.
        for (int32_t x = 0; x < width; ++x, p += 3) AddColor(p[2], p[1], p[0]);
    }
    return true;
}

void TColorQuantizer::Fill(int32_t n, std::span<TRGBQuad, 256> table, int& count) const {
    const TOctreeNode& node = nodes_[static_cast<size_t>(n)];
    if (node.Leaf) {
        if (count >= static_cast<int>(table.size())) return;
        TRGBQuad& q = table[static_cast<size_t>(count++)];
        q = TRGBQuad{};
        if (node.PixelTally > 0) {
            // The division truncates: blues 10 and 13 sum to 23 and give 11. A mean of bytes stays
            // within 0..255, so the cast loses nothing.
            q.rgbBlue = static_cast<uint8_t>(node.SumBlue / node.PixelTally);
            q.rgbGreen = static_cast<uint8_t>(node.SumGreen / node.PixelTally);
            q.rgbRed = static_cast<uint8_t>(node.SumRed / node.PixelTally);
        }
        return;
    }
    for (int32_t child : node.Children)
        if (child >= 0) Fill(child, table, count);
}

int TColorQuantizer::FillColorTable(std::span<TRGBQuad, 256> table) const {
    int count = 0;
    if (root_ >= 0) Fill(root_, table, count);
    return count;
}

HPALETTE BuildOctreePalette(const TDIBReader& reader, int32_t paletteSize, int32_t leafDepth, bool keepSystemColors) {
    int32_t budget = paletteSize;
    size_t start = 0;
    size_t entryCount = static_cast<size_t>(paletteSize);
    if (keepSystemColors) {
        // 256 entries less the 20 system colours; paletteSize is not consulted in this mode.
        budget = 236;
        start = 10;
        entryCount = 256;
    } else if (paletteSize < 1 || paletteSize > 256) {
        throw EInvalidGraphicOperation(kInvalidPaletteSize);
    }
    std::vector<TPaletteEntry> entries(entryCount);
    if (keepSystemColors) {
        TPaletteEntry system[20] = {};
        GetPaletteEntries(StockDefaultPalette(), 0, 20, system);
        for (size_t i = 0; i < 10; ++i) {
            entries[i] = system[i];
            entries[246 + i] = system[10 + i];
        }
    }
    std::array<TRGBQuad, 256> table{};
    {
        TColorQuantizer quantizer(budget, leafDepth);
        quantizer.ScanImage(reader);
        quantizer.FillColorTable(table);
    }
    // Runs over the whole budget, not the number of leaves, so unused entries copy the zeroed
    // table and come out black. With system colours this fills entries 10 to 245.
    for (size_t i = 0; i < static_cast<size_t>(budget); ++i)
        entries[start + i] = TPaletteEntry{table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue, 0};
    return CreatePalette(entries);
}

HPALETTE BuildBitmapOctreePalette(TBitmap& bitmap, int32_t paletteSize, int32_t leafDepth, bool keepSystemColors) {
    const TDIBReader reader(bitmap, TBitmapPixelFormat::px24Bit);
    return BuildOctreePalette(reader, paletteSize, leafDepth, keepSystemColors);
}

}  // namespace varnel

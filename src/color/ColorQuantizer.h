// Octree colour quantizer: chooses a palette of at most N colours for a true-colour image.
// Every pixel descends an octree on its colour bits; whenever there are more leaves than the
// budget, the children of the most recently created inner node of the deepest level are merged
// into it. The pixel-weighted averages of the leaves, in tree order, form the palette.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "color/DIB.h"
#include "platform/Palette.h"
#include "platform/Types.h"

namespace varnel {

struct TOctreeNode {
    bool Leaf = false;
    // 64-bit, so that no image the size limit allows can overflow a leaf's sums.
    int64_t PixelTally = 0;
    int64_t SumRed = 0;
    int64_t SumGreen = 0;
    int64_t SumBlue = 0;
    int32_t NextReducible = -1;  // next inner node of the same depth, -1 for none
    std::array<int32_t, 8> Children{-1, -1, -1, -1, -1, -1, -1, -1};  // node numbers, -1: empty
};

class TColorQuantizer {
public:
    // maxLeaves: the colour budget, 1..256; depthLimit: the colour bits, 1..8 (the depth at
    // which nodes are made as leaves). Other values raise EInvalidGraphicOperation.
    TColorQuantizer(int32_t maxLeaves, int32_t depthLimit);
    TColorQuantizer(const TColorQuantizer&) = delete;
    TColorQuantizer& operator=(const TColorQuantizer&) = delete;

    // Feeds every pixel of a reader opened at 24 bits, rows top to bottom, pixels left to right;
    // the budget holds after every pixel. Returns true. A reader in another format raises
    // GIFException "Unsupported PixelFormat".
    bool ScanImage(const TDIBReader& reader);
    // Feeds one pixel (what ScanImage does for each).
    void AddColor(uint8_t red, uint8_t green, uint8_t blue);
    // Writes one entry (blue, green, red, 0) per leaf, in tree order (children by slot, slot =
    // red bit << 2 | green bit << 1 | blue bit), and returns the number written.
    int FillColorTable(std::span<TRGBQuad, 256> table) const;

    int32_t LeafTotal() const { return leafTotal_; }

private:
    int32_t NewNode(int depth);
    void InsertColor(uint8_t red, uint8_t green, uint8_t blue);
    // Returns false when there is nothing left to merge.
    bool MergeDeepest();
    void FreeSubtree(int32_t node);
    void Fill(int32_t node, std::span<TRGBQuad, 256> table, int& count) const;

    // Nodes live in one pool addressed by number; freed numbers are reused.
    std::vector<TOctreeNode> nodes_;
    std::vector<int32_t> freeNodes_;
    int32_t root_ = -1;
    int32_t leafTotal_ = 0;
    std::array<int32_t, 8> reducibleLists_;
    int32_t maxLeaves_;
    int32_t depthLimit_;
    // The leaf the previous pixel went to, so that a run of one colour skips the descent; it
    // is forgotten whenever a merge changes the tree.
    int32_t lastLeaf_ = -1;
    uint32_t lastColor_ = 0;
};

// A palette chosen by the octree for the reader's 24-bit image. Without system colours: budget
// paletteSize (1..256) and a palette of paletteSize entries. With them: the 20 static system
// colours at entries 0..9 and 246..255, and 236 image colours from entry 10 on. Entries the
// tree has no leaf for are black. The caller deletes the palette.
HPALETTE BuildOctreePalette(const TDIBReader& reader, int32_t paletteSize, int32_t leafDepth, bool keepSystemColors);
// The same for a bitmap, which is converted to 24 bits per pixel in place.
HPALETTE BuildBitmapOctreePalette(TBitmap& bitmap, int32_t paletteSize, int32_t leafDepth, bool keepSystemColors);

}  // namespace varnel

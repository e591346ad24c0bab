/*
 * Draws on small in-memory surfaces and compares the resulting pixels, mostly as short text
 * pictures. A surface owns its pixel storage and is the target of its own canvas, which asks it
 * for the storage and reports changes to it. The tests go from fills and single pixels to block
 * transfers: raster operations, one-bit conversion, stretching, clipping, overlap and masks.
 */
#include "platform/Canvas.h"

#include <gtest/gtest.h>

#include <string>

namespace varnel {
namespace {

// A plain surface: storage owned by the test.
struct TSurface : TCanvasTarget {
    TPixelStorage storage;
    int changes = 0;
    // Declared last because members are constructed in order of declaration: the storage and the
    // counter exist before the canvas is handed the surface.
    TCanvas canvas{*this};

    TSurface(int32_t width, int32_t height, int bpp, TColor fill = clBlack) {
        // A one-bit surface gets black as index 0 and white as index 1 before the fill, so the
        // fill colour has entries to be matched against.
        if (bpp == 1) storage.ColorTable() = {TRGBQuad{0, 0, 0, 0}, TRGBQuad{255, 255, 255, 0}};
        storage.Allocate(width, height, bpp);
        canvas.Brush().Color = fill;
        canvas.FillRect(Rect(0, 0, width, height));
        // The fill above counts as a change too; resetting here lets a test count its own drawing
        // alone.
        changes = 0;
    }
    TPixelStorage& CanvasStorage() override { return storage; }
    void CanvasChanged() override { ++changes; }
    TColor At(int32_t x, int32_t y) { return canvas.Pixel(x, y); }
};

// The pixels of a surface as text, one character per pixel from a legend, rows joined by '|'.
std::string Picture(TSurface& s, const std::vector<std::pair<TColor, char>>& legend) {
    std::string out;
    for (int32_t y = 0; y < s.storage.Height(); ++y) {
        if (y > 0) out += '|';
        for (int32_t x = 0; x < s.storage.Width(); ++x) {
            // A colour missing from the legend shows as '?', so an unexpected pixel makes the
            // comparison fail visibly instead of passing for black.
            char c = '?';
            for (const auto& [color, ch] : legend)
                if (s.At(x, y) == color) c = ch;
            out += c;
        }
    }
    return out;
}

const std::vector<std::pair<TColor, char>> kLegend = {{clBlack, '.'}, {clWhite, 'W'}, {clRed, 'R'}, {clBlue, 'B'}};

TEST(Canvas, FillRectIsClippedAndSkippedForAClearBrush) {
    TSurface s(4, 3, 24);
    s.canvas.Brush().Color = clRed;
    // Clipping leaves columns 0 and 1 of rows 1 and 2. The whole fill reports one change, however
    // many rows it touches.
    s.canvas.FillRect(Rect(-5, 1, 2, 10));
    EXPECT_EQ(Picture(s, kLegend), "....|RR..|RR..");
    EXPECT_EQ(s.changes, 1);
    s.canvas.Brush().Style = TBrushStyle::bsClear;
    s.canvas.FillRect(Rect(0, 0, 4, 3));
    EXPECT_EQ(Picture(s, kLegend), "....|RR..|RR..");
}

TEST(Canvas, PixelOutsideTheSurfaceIsNone) {
    TSurface s(2, 2, 24, clWhite);
    EXPECT_EQ(s.canvas.Pixel(1, 1), clWhite);
    EXPECT_EQ(s.canvas.Pixel(2, 0), clNone);
    EXPECT_EQ(s.canvas.Pixel(0, -1), clNone);
    s.canvas.SetPixel(5, 5, clRed);  // ignored
    s.canvas.SetPixel(0, 1, clRed);
    EXPECT_EQ(Picture(s, kLegend), "WW|RW");
    EXPECT_EQ(s.canvas.ClipRect(), Rect(0, 0, 2, 2));
}

struct TRopCase {
    TRasterOp rop;
    TColor source, dest, expected;
};

TEST(Canvas, RasterOperationsCombineColoursBitwise) {
    // The operands overlap in some bits and differ in others, so the operations give different
    // results: s | d is 0x0FFACF, s & d is 0x00A00C and s ^ d is 0x0F5AC3. The expected values are
    // masked with 0xFFFFFF because ~ also sets the byte above the three channels.
    const TColor s = 0x00F0CC, d = 0x0FAA0F;
    const TRopCase cases[] = {
        {SRCCOPY, s, d, s},
        {SRCPAINT, s, d, s | d},
        {SRCAND, s, d, s & d},
        {SRCINVERT, s, d, s ^ d},
        {SRCERASE, s, d, s & ~d & 0xFFFFFF},
        {NOTSRCCOPY, s, d, ~s & 0xFFFFFF},
        {NOTSRCERASE, s, d, ~(s | d) & 0xFFFFFF},
        {MERGEPAINT, s, d, (~s | d) & 0xFFFFFF},
        {DSTINVERT, s, d, ~d & 0xFFFFFF},
        {BLACKNESS, s, d, 0},
        {WHITENESS, s, d, 0xFFFFFF},
        {KEEPDEST, s, d, d},
        {PATCOPY, s, d, clBlue},
        // Any other code goes through its truth table: 0xE2 gives S or D under pattern bits 1
        // and D and not S under pattern bits 0.
        {0x00E20746, s, d, ((clBlue & (s | d)) | (~clBlue & d & ~s)) & 0xFFFFFF},
    };
    for (const TRopCase& c : cases) {
        TSurface src(1, 1, 24, c.source), dst(1, 1, 24, c.dest);
        // The pattern operand comes from the brush of the destination canvas. PATCOPY and the
        // truth-table row depend on it; the other rows must come out the same whatever the brush
        // is.
        dst.canvas.Brush().Color = clBlue;
        EXPECT_TRUE(BitBlt(dst.canvas, 0, 0, 1, 1, src.canvas, 0, 0, c.rop));
        EXPECT_EQ(dst.At(0, 0), c.expected) << std::hex << c.rop;
    }
}

TEST(Canvas, MonochromeAndColourMeetThroughTextAndBackgroundColours) {
    // Mono to colour: 0 bits take the destination's text colour, 1 bits its background colour.
    TSurface mono(2, 1, 1, clBlack);
    // The bits are now 0 and 1, so the copy must give the text colour first and the background
    // colour second.
    mono.canvas.SetPixel(1, 0, clWhite);
    TSurface colour(2, 1, 24);
    colour.canvas.SetTextColor(clRed);
    colour.canvas.SetBackgroundColor(clBlue);
    BitBlt(colour.canvas, 0, 0, 2, 1, mono.canvas, 0, 0, SRCCOPY);
    EXPECT_EQ(Picture(colour, kLegend), "RB");

    // Colour to mono: the source's background colour becomes 1, every other colour 0.
    TSurface source(3, 1, 24, clRed);
    source.canvas.SetPixel(1, 0, clBlue);
    // Set on the source canvas, not on the mask: it is the surface being read that decides which
    // colour turns into 1.
    source.canvas.SetBackgroundColor(clBlue);
    TSurface mask(3, 1, 1, clWhite);
    BitBlt(mask.canvas, 0, 0, 3, 1, source.canvas, 0, 0, SRCCOPY);
    EXPECT_EQ(Picture(mask, kLegend), ".W.");
}

TEST(Canvas, StretchBltPicksNearestPixelsAndMirrors) {
    TSurface src(2, 2, 24);
    src.canvas.SetPixel(0, 0, clRed);
    src.canvas.SetPixel(1, 0, clBlue);
    src.canvas.SetPixel(0, 1, clWhite);
    TSurface dst(4, 2, 24);
    // Two destination columns fall on one source column. Column 1 has its centre at 1.5 * 2 / 4 =
    // 0.75 and takes source column 0; column 2 has it at 1.25 and takes column 1.
    StretchBlt(dst.canvas, 0, 0, 4, 2, src.canvas, 0, 0, 2, 2, SRCCOPY);
    EXPECT_EQ(Picture(dst, kLegend), "RRBB|WW..");
    // A negative width extends the rectangle to the left of x = 4, so it covers the same four
    // columns but fills them from right to left.
    StretchBlt(dst.canvas, 4, 0, -4, 2, src.canvas, 0, 0, 2, 2, SRCCOPY);
    EXPECT_EQ(Picture(dst, kLegend), "BBRR|..WW");
    StretchBlt(dst.canvas, 0, 2, 4, -2, src.canvas, 0, 0, 2, 2, SRCCOPY);
    EXPECT_EQ(Picture(dst, kLegend), "WW..|RRBB");
    // Shrinking picks the pixel under each destination pixel's centre.
    TSurface small(1, 1, 24);
    // The centre of the single pixel maps to 0.5 * 2 = 1 on both axes, which is source pixel (1,
    // 1), the one left black.
    StretchBlt(small.canvas, 0, 0, 1, 1, src.canvas, 0, 0, 2, 2, SRCCOPY);
    EXPECT_EQ(small.At(0, 0), clBlack);
}

TEST(Canvas, BlitsAreClippedToBothSurfaces) {
    TSurface src(3, 3, 24, clRed);
    TSurface dst(4, 4, 24);
    // Partly outside the destination and partly outside the source.
    EXPECT_TRUE(BitBlt(dst.canvas, -1, 2, 3, 3, src.canvas, 1, 1, SRCCOPY));
    // Source column 1 would land at x = -1 and column 3 does not exist, so column 2 alone arrives,
    // at x = 0. Rows 1 and 2 land on rows 2 and 3.
    EXPECT_EQ(Picture(dst, kLegend), "....|....|R...|R...");
    // Far outside: nothing, no fault.
    EXPECT_TRUE(BitBlt(dst.canvas, INT32_MAX - 1, INT32_MAX - 1, 5, 5, src.canvas, 0, 0, SRCCOPY));
    // INT32_MIN + INT32_MAX is -1, so this rectangle ends left of the surface. A transfer with
    // nothing left after clipping still returns true.
    EXPECT_TRUE(StretchBlt(dst.canvas, INT32_MIN, 0, INT32_MAX, 4, src.canvas, -100, 0, 3, 3, SRCCOPY));
    EXPECT_EQ(Picture(dst, kLegend), "....|....|R...|R...");
}

TEST(Canvas, OverlappingCopyWithinOneSurfaceReadsTheOldPixels) {
    TSurface s(4, 1, 24);
    s.canvas.SetPixel(0, 0, clRed);
    s.canvas.SetPixel(1, 0, clBlue);
    BitBlt(s.canvas, 1, 0, 3, 1, s.canvas, 0, 0, SRCINVERT);  // not a plain copy: general path
    EXPECT_EQ(s.At(1, 0), clRed ^ clBlue);
    // Pixel 2 combines black with the old pixel 1, blue. Had the freshly written pixel 1 been
    // read, it would be red ^ blue.
    EXPECT_EQ(s.At(2, 0), clBlue);
    // The same overlap with a plain copy: pixel 3 must receive the blue held by pixel 2 before the
    // call. Copying in place from left to right would smear the red of pixel 0 over the row.
    StretchBlt(s.canvas, 1, 0, 3, 1, s.canvas, 0, 0, 3, 1, SRCCOPY);
    EXPECT_EQ(s.At(3, 0), clBlue);
}

TEST(Canvas, MaskBltChoosesTheOperationByMaskBit) {
    TSurface src(3, 1, 24, clRed);
    TSurface dst(3, 1, 24, clBlue);
    TSurface mask(3, 1, 1, clBlack);
    mask.canvas.SetPixel(1, 0, clWhite);
    // Mask 1: keep the destination; mask 0: copy the source.
    EXPECT_TRUE(MaskBlt(dst.canvas, 0, 0, 3, 1, src.canvas, 0, 0, mask.canvas, 0, 0, MakeROP4(KEEPDEST, SRCCOPY)));
    EXPECT_EQ(Picture(dst, kLegend), "RBR");
    // Stretched: the mask is read where the source is.
    TSurface wide(6, 1, 24, clBlue);
    // The operations are swapped here, so mask 1 copies. Source column 1, where the mask is 1,
    // covers destination columns 2 and 3, and just those turn red.
    StretchMaskBlt(wide.canvas, 0, 0, 6, 1, src.canvas, 0, 0, 3, 1, mask.canvas, 0, 0, MakeROP4(SRCCOPY, KEEPDEST));
    EXPECT_EQ(Picture(wide, kLegend), "BBRRBB");
}

TEST(Canvas, CopyRectUsesTheCopyModeAndDrawsGraphics) {
    TSurface src(2, 1, 24, clRed);
    TSurface dst(2, 1, 24, clBlue);
    dst.canvas.SetCopyMode(SRCPAINT);
    dst.canvas.CopyRect(Rect(0, 0, 1, 1), src.canvas, Rect(0, 0, 1, 1));
    EXPECT_EQ(dst.At(0, 0), clRed | clBlue);
    EXPECT_EQ(dst.At(1, 0), clBlue);

    // Records the rectangle it is given instead of drawing. Draw builds it from the position and
    // the graphic's own size, 5 + 3 and 6 + 2; StretchDraw passes its rectangle on. Both lie
    // beyond the 2 by 1 surface and arrive unclipped.
    struct TDot : IDrawable {
        TRect seen;
        int32_t Width() const override { return 3; }
        int32_t Height() const override { return 2; }
        void Draw(TCanvas&, const TRect& rect) override { seen = rect; }
    } dot;
    dst.canvas.Draw(5, 6, dot);
    EXPECT_EQ(dot.seen, Rect(5, 6, 8, 8));
    dst.canvas.StretchDraw(Rect(1, 1, 9, 9), dot);
    EXPECT_EQ(dot.seen, Rect(1, 1, 9, 9));
}

TEST(Canvas, IndexedDestinationsTakeTheNearestEntry) {
    TSurface src(1, 1, 24, RGB(250, 10, 10));
    TSurface dst(1, 1, 8);
    dst.storage.ColorTable() = {TRGBQuad{0, 0, 0, 0}, TRGBQuad{0, 0, 255, 0}, TRGBQuad{255, 0, 0, 0}};
    BitBlt(dst.canvas, 0, 0, 1, 1, src.canvas, 0, 0, SRCCOPY);
    // Compares the stored index, not a colour. Quads are in the order blue, green, red, so entry 1
    // is pure red, the nearest to (250, 10, 10).
    EXPECT_EQ(dst.storage.PixelValue(0, 0), 1u);
}

}  // namespace
}  // namespace varnel

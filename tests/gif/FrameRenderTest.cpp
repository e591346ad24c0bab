/*
 * Builds small GIF frames, plus one photo from a file, renders them to 8-bit bitmaps and checks
 * the indices, colour table, transparency mask, cache and progress reports. A frame belongs to its
 * image, and the image's draw flags, set before the first rendering, choose between plain copying
 * and dithering onto a colour cube. Rendering yields the bitmap and the mask together, so asking
 * for either one can trigger the work. The dithering tests compute their expected indices
 * separately with the colour reduction code. The last tests paint on a 24-bit canvas prefilled
 * with one grey, so that a pixel left untouched can be told from a painted one.
 */
#include <gtest/gtest.h>

#include "../color/ColorTestUtil.h"
#include "FrameTestUtil.h"
#include "color/ColorReduction.h"
#include "gif/GIFException.h"
#include "gif/MaskedStretchBlit.h"
#include "graphics/JPEGImage.h"
#include "platform/Exceptions.h"
#include "support/TestSupport.h"

namespace varnel {
namespace {

using test::AddFrame;
using test::Indices;

constexpr TGIFDrawFlags kDither = dfDither;  // dithered whatever the display

// The mask's rows as bytes, top row first (each row padded to whole bytes).
std::vector<std::vector<uint8_t>> MaskRows(TBitmap& mask) {
    std::vector<std::vector<uint8_t>> rows;
    const TPixelStorage& storage = mask.Storage();
    // Only the bytes that hold pixels are copied: (17 + 7) / 8 gives 3 bytes for a width of 17.
    // Whatever alignment bytes the storage keeps after them stay out of the comparison.
    for (int32_t y = 0; y < storage.Height(); ++y)
        rows.emplace_back(storage.Row(y), storage.Row(y) + (storage.Width() + 7) / 8);
    return rows;
}

TEST(FrameRenderTest, PlainCopiesTheIndicesWithTheFramePalette) {
    TGIFImage image;
    const std::vector<TColor> table = {clBlack, clWhite, RGB(1, 2, 3), RGB(200, 0, 0), RGB(0, 90, 0), RGB(7, 7, 250)};
    TGIFSubImage& frame = AddFrame(image, 2, {3, 5}, table);
    TBitmap* bitmap = frame.RenderedBitmap();
    ASSERT_NE(bitmap, nullptr);
    // The returned pointer is the frame's own cached bitmap, so the test must not delete it.
    EXPECT_EQ(bitmap, frame.CachedBitmap());
    EXPECT_EQ(bitmap->PixelFormat(), TBitmapPixelFormat::px8Bit);
    EXPECT_EQ(Indices(*bitmap), (std::vector<uint8_t>{3, 5}));
    const std::vector<TRGBQuad>& colors = bitmap->Storage().ColorTable();
    ASSERT_EQ(colors.size(), 256u);
    // The table has 6 entries but the bitmap has 256, so entries 6 to 255 must be black.
    for (size_t i = 0; i < 256; ++i) EXPECT_EQ(ColorOf(colors[i]), i < table.size() ? table[i] : clBlack) << i;
    // Asked again, the same bitmap.
    EXPECT_EQ(frame.RenderedBitmap(), bitmap);
}

// The mask has a bit per pixel, the leftmost in the most significant bit, 1 where the pixel is
// transparent; dithered rows that run right to left put their bits at the same places.
TEST(FrameRenderTest, MaskBitsFollowThePixels) {
    // The indices hold two rows, one after the other. Index 2 is the transparent one and index 1
    // an opaque one.
    struct Case {
        const char* name;
        int32_t width;
        std::vector<uint8_t> indices;
        std::vector<std::vector<uint8_t>> mask;
    };
    std::vector<uint8_t> wide(34, 1);
    wide[16] = 2;  // row 0, x 16
    wide[17] = 2;  // row 1, x 0
    std::vector<uint8_t> nine(18, 1);
    nine[1] = 2;                                     // row 0, x 1
    nine[9 + 8] = nine[9 + 7] = nine[9 + 0] = 2;     // row 1 (walked right to left): x 8, 7, 0
    // Both widths spill into a last byte that holds a single pixel. At width 17, x 16 is the top
    // bit of the third byte, 0x80. At width 9, x 1 of row 0 gives 0x40; in row 1, x 0 and x 7 give
    // 0x80 + 0x01 = 0x81, and x 8 gives 0x80 in the second byte.
    const Case cases[] = {
        {"width 17", 17, wide, {{0, 0, 0x80}, {0x80, 0, 0}}},
        {"width 9", 9, nine, {{0x40, 0}, {0x81, 0x80}}},
    };
    for (const Case& c : cases) {
        for (bool dithered : {false, true}) {
            SCOPED_TRACE(::testing::Message() << c.name << (dithered ? " dithered" : " plain"));
            TGIFImage image;
            if (dithered) image.SetDrawFlags(kDither);
            TGIFSubImage& frame = AddFrame(image, c.width, c.indices, {clBlack, RGB(10, 200, 30), clWhite}, 2);
            ASSERT_NE(frame.RenderedBitmap(), nullptr);
            ASSERT_NE(frame.TransparencyMask(), nullptr);
            // MaskRows counts eight pixels to a byte, so its result only makes sense for a one-bit
            // mask.
            EXPECT_TRUE(frame.TransparencyMask()->Storage().Monochrome());
            EXPECT_EQ(MaskRows(*frame.TransparencyMask()), c.mask);
            EXPECT_TRUE(frame.HasTransparencyMask());
        }
    }
}

// No mask without a transparent pixel, and then no second rendering to look for one; no mask
// for a frame whose extension names an index without the transparent flag.
TEST(FrameRenderTest, MaskOnlyWhereTransparentPixelsAre) {
    for (bool flagged : {true, false}) {
        SCOPED_TRACE(flagged);
        TGIFImage image;
        // With the flag, index 3 is transparent but no pixel uses it. Without it, AddFrame adds no
        // extension, and the one built below names index 2, which two pixels do use.
        TGIFSubImage& frame =
            AddFrame(image, 3, {0, 1, 1, 0, 2, 2}, {clBlack, clWhite, clRed, clBlue}, flagged ? 3 : -1);
        if (!flagged) {
            auto control = std::make_unique<TGIFGraphicControlExtension>(frame);
            control->SetTransparentIndex(2);
            frame.ExtensionList().AppendItem(std::move(control));
        }
        // Recording starts only once the frame is complete, so each report collected from here on
        // comes from the queries below.
        auto reports = test::RecordProgress(image);
        // A transparent frame renders to look for its mask; an opaque one does not.
        EXPECT_FALSE(frame.HasTransparencyMask());
        EXPECT_EQ(reports->empty(), !flagged);
        // Clearing the list lets the second query show that the negative answer was remembered:
        // another search would report progress again.
        reports->clear();
        EXPECT_FALSE(frame.HasTransparencyMask());
        EXPECT_TRUE(reports->empty());
        ASSERT_NE(frame.RenderedBitmap(), nullptr);
        EXPECT_EQ(frame.TransparencyMask(), nullptr);
    }
}

// Dithered: transparent white becomes index 216 (the entry after the cube, black), every other
// pixel is what the Floyd-Steinberg engine gives over the cube, with transparent pixels skipped.
TEST(FrameRenderTest, DitheredMapsOntoTheCube) {
    TGIFImage source;
    source.LoadFromFile(test::TestDataPath("gif/real/earthris.gif"));
    TGIFSubImage& photo = *source.FrameAt(0);
    const int32_t width = photo.FrameWidth(), height = photo.FrameHeight();
    const std::vector<TColor> table = test::TableColors(photo.ActiveTable());
    // The indices are a copy, reused for both frames below, and keep the photo's original
    // numbering.
    std::vector<uint8_t> indices(photo.Pixels().begin(), photo.Pixels().end());
    // The first pixel's colour becomes a transparent white.
    const uint8_t see = indices[0];
    std::vector<TColor> colors = table;
    // Every pixel that shares this index turns white, not just the first one. In the opaque pass
    // the same pixels are dithered as ordinary white.
    colors[see] = clWhite;

    for (bool transparent : {false, true}) {
        SCOPED_TRACE(transparent);
        TGIFImage image;
        image.SetDrawFlags(kDither);
        TGIFSubImage& frame = AddFrame(image, width, indices, colors, transparent ? see : -1);
        TBitmap* bitmap = frame.RenderedBitmap();
        ASSERT_NE(bitmap, nullptr);
        const std::vector<TRGBQuad>& result = bitmap->Storage().ColorTable();
        ASSERT_EQ(result.size(), 256u);
        // The cube has 6 x 6 x 6 = 216 colours at indices 0 to 215, and its last one, 36 * 5 + 6 *
        // 5 + 5 = 215, is white. A transparent pixel at 216 therefore differs from an opaque white
        // one.
        EXPECT_EQ(ColorOf(result[215]), clWhite);
        EXPECT_EQ(ColorOf(result[216]), clBlack);

        TNetscapeColorLookup lookup;
        // One engine serves the whole frame, because the error it spreads carries over from each
        // row to the next.
        TFloydSteinbergDitherer engine(width, lookup);
        std::vector<uint8_t> expected(indices.size());
        for (int32_t y = 0; y < height; ++y) {
            while (engine.ColumnInRow()) {
                // The column comes from the engine and not from a counter, since rows may run
                // right to left. DitherPixel and SkipPixel both move it on, so exactly one of them
                // must be called per pass or the loop would not end.
                const size_t i = size_t(y) * size_t(width) + size_t(engine.CurrentColumn());
                const TColor c = colors[indices[i]];
                uint8_t r, g, b;
                if (transparent && indices[i] == see) {
                    expected[i] = 216;
                    engine.SkipPixel();
                } else {
                    expected[i] = engine.DitherPixel(GetRValue(c), GetGValue(c), GetBValue(c), r, g, b);
                }
            }
            engine.AdvanceLine();
        }
        EXPECT_EQ(Indices(*bitmap), expected);
        EXPECT_EQ(frame.TransparencyMask() != nullptr, transparent);
    }
}

// The dithered rendering of an opaque frame is the reduction of its colours to the cube with
// Floyd-Steinberg.
TEST(FrameRenderTest, DitheredEqualsTheReductionOfItsColours) {
    TGIFImage image;
    image.SetDrawFlags(kDither);
    image.LoadFromFile(test::TestDataPath("gif/real/earthris.gif"));
    TGIFSubImage& frame = *image.FrameAt(0);
    const std::vector<TColor> table = test::TableColors(frame.ActiveTable());
    // Looks up each pixel's colour in the frame's own table, giving the reduction the same
    // true-colour input that the renderer works from.
    auto colors = test::Bitmap24(frame.FrameWidth(), frame.FrameHeight(), [&](int32_t x, int32_t y) {
        return table[frame.Pixels()[size_t(y) * frame.FrameWidth() + size_t(x)]];
    });
    auto reduced = ReduceToPalette(*colors, TPaletteReduction::prWebCube, TErrorDiffusion::edFloydSteinberg, 8, nullptr);
    ASSERT_NE(frame.RenderedBitmap(), nullptr);
    EXPECT_EQ(Indices(*frame.RenderedBitmap()), Indices(*reduced));
}

TEST(FrameRenderTest, NoColourTableFailsInBothRenderers) {
    for (bool dithered : {false, true}) {
        TGIFImage image;
        if (dithered) image.SetDrawFlags(kDither);
        TGIFSubImage& frame = AddFrame(image, 2, {0, 1}, {});
        // The first attempt goes through RenderedBitmap and the second calls the renderer
        // directly. Both must throw the same message and leave nothing in the cache.
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                if (attempt == 0)
                    frame.RenderedBitmap();
                else if (dithered)
                    frame.RenderDithered();
                else
                    frame.RenderPlain();
                ADD_FAILURE() << "rendered without a colour table";
            } catch (const GIFException& e) {
                EXPECT_STREQ(e.what(), "No global or local color table defined");
            }
            EXPECT_EQ(frame.CachedBitmap(), nullptr);
        }
    }
}

// Above 500000 pixels the result passes through 1 bit per pixel first; the result is the same.
TEST(FrameRenderTest, LargeFramesRenderWhole) {
    // At 600 rows these give 600000 and 600600 pixels, both above the limit. 1000 pixels fill 125
    // whole bytes at one bit each, while 1001 need a 126th byte for a single pixel.
    for (int32_t width : {1000, 1001}) {
        std::vector<uint8_t> indices(size_t(width) * 600);
        // Values stay within the 20 table entries, since the largest is 6 * 3 + 1 = 19. Odd rows
        // are shifted by one: at width 1000, i = 1006 lies in row 1 and gives 5 * 3 + 1 = 16.
        for (size_t i = 0; i < indices.size(); ++i) indices[i] = uint8_t(i % 7 * 3 + i / size_t(width) % 2);
        std::vector<TColor> table;
        for (int i = 0; i < 20; ++i) table.push_back(RGB(uint8_t(12 * i), uint8_t(255 - 12 * i), uint8_t(i * i)));
        for (bool dithered : {false, true}) {
            SCOPED_TRACE(::testing::Message() << width << (dithered ? " dithered" : " plain"));
            TGIFImage image;
            if (dithered) image.SetDrawFlags(kDither);
            TGIFSubImage& frame = AddFrame(image, width, indices, table);
            TBitmap* bitmap = frame.RenderedBitmap();
            ASSERT_NE(bitmap, nullptr);
            EXPECT_EQ(bitmap->PixelFormat(), TBitmapPixelFormat::px8Bit);
            EXPECT_EQ(bitmap->Width(), width);
            EXPECT_EQ(bitmap->Height(), 600);
            // Dithering replaces the indices with cube indices, so only the plain result can be
            // compared with the input.
            if (!dithered) {
                EXPECT_EQ(Indices(*bitmap), indices);
            }
        }
    }
}

TEST(FrameRenderTest, ProgressEveryThirtyTwoRowsAndNoneForAnEmptyFrame) {
    TGIFImage image;
    // 200 indices at width 2 make 100 rows, so in the reports below the percentage equals the row
    // number.
    TGIFSubImage& frame = AddFrame(image, 2, std::vector<uint8_t>(200, 1), {clBlack, clWhite});
    // The image takes ownership on the next line, and the reference stays usable because the frame
    // object itself does not move. No bounds are set, so it has no pixels.
    TGIFSubImage& empty = *new TGIFSubImage(&image);
    image.AddFrame(std::unique_ptr<TGIFSubImage>(&empty));
    auto reports = test::RecordProgress(image);
    // The empty frame is asked first, while the list still has nothing from the other frame in it.
    EXPECT_EQ(empty.RenderedBitmap(), nullptr);
    EXPECT_TRUE(reports->empty());
    frame.RenderedBitmap();
    using S = TProgressStage;
    // The sender is the frame, although the handler is installed on the image. Row 0 is reported
    // as running right after the start, and the end always closes at 100.
    const std::vector<test::ProgressReport> expected = {
        {&frame, S::psStarting, 0, "Rendering..."}, {&frame, S::psRunning, 0, "Rendering..."},
        {&frame, S::psRunning, 32, "Rendering..."}, {&frame, S::psRunning, 64, "Rendering..."},
        {&frame, S::psRunning, 96, "Rendering..."}, {&frame, S::psEnding, 100, "Rendering..."}};
    EXPECT_EQ(*reports, expected);
}

// A handler that aborts cancels the rendering silently; a later rendering still builds the
// mask that the cancelled one did not finish.
TEST(FrameRenderTest, AbortCancelsTheRendering) {
    // Aborting at psRunning stops the work at its first row report, and aborting at psEnding stops
    // it after the rows are done. In both cases nothing may be cached.
    for (TProgressStage abortAt : {TProgressStage::psRunning, TProgressStage::psEnding}) {
        TGIFImage image;
        TGIFSubImage& frame = AddFrame(image, 3, {0, 1, 2}, {clBlack, clWhite, clRed}, 2);
        image.OnProgress = [&](void*, TProgressStage stage, uint8_t, bool, const TRect&, const std::string&) {
            if (stage == abortAt) throw EAbort("");
        };
        EXPECT_EQ(frame.RenderedBitmap(), nullptr);
        EXPECT_EQ(frame.CachedBitmap(), nullptr);
        // The handler has to go first, or the next rendering would be cancelled as well.
        image.OnProgress = nullptr;
        // The mask is asked for before the bitmap, so this call must render anew. It would return
        // false if the cancelled attempt had been remembered as having found no transparent pixel.
        EXPECT_TRUE(frame.HasTransparencyMask());
        EXPECT_NE(frame.RenderedBitmap(), nullptr);
    }
}

TEST(FrameRenderTest, AssignToGivesTheRenderedBitmap) {
    TGIFImage image;
    TGIFSubImage& frame = AddFrame(image, 2, {1, 0}, {clBlack, clWhite});
    TBitmap bitmap;
    frame.AssignTo(bitmap);
    EXPECT_EQ(Indices(bitmap), (std::vector<uint8_t>{1, 0}));
    // Equal images mean that the target shares the cached bitmap's image instead of holding a copy
    // of the pixels.
    EXPECT_EQ(bitmap.Image(), frame.CachedBitmap()->Image());
    TJPEGImage jpeg;
    try {
        frame.AssignTo(jpeg);
        ADD_FAILURE() << "assigned to a JPEG image";
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "Cannot assign a TGIFSubImage to a TJPEGImage");
    }
}

// A canvas of 24 bits filled with one colour, to paint on.
std::unique_ptr<TBitmap> Canvas24(int32_t width, int32_t height, TColor color) {
    return test::Bitmap24(width, height, [color](int32_t, int32_t) { return color; });
}

TColor At(TBitmap& bitmap, int32_t x, int32_t y) { return bitmap.Canvas().Pixel(x, y); }

// A 30 x 40 frame at (10, 20) of a 50 x 70 screen, drawn into a rectangle of twice the
// screen's size at (5, 7): at twice its place and size, offset by the rectangle's origin.
TEST(FrameRenderTest, PaintFramePlacesAndScalesTheFrame) {
    TGIFImage image;
    image.SetWidth(50);
    image.SetHeight(70);
    std::vector<uint8_t> indices(30 * 40, 0);
    // Each quarter of the frame gets its own index: 3 (white) top left, 2 (green) top right, 1
    // (blue) bottom left and 0 (red) bottom right.
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 30; ++x) indices[size_t(y * 30 + x)] = uint8_t((x < 15) + 2 * (y < 20));
    TGIFSubImage& frame = AddFrame(image, 30, indices, {clRed, clBlue, RGB(0, 255, 0), clWhite}, -1, 10, 20);
    const TRect rect = Rect(5, 7, 105, 147);
    // Left is 5 + 10 * 2 = 25 and top is 7 + 20 * 2 = 47. Adding the doubled size of 60 x 80 gives
    // 85 and 127, which are just outside the frame.
    EXPECT_EQ(frame.FrameRectIn(rect), Rect(25, 47, 85, 127));

    auto canvas = Canvas24(110, 150, RGB(9, 9, 9));
    frame.PaintFrame(canvas->Canvas(), rect, false, false);
    // The probes sit on both sides of every edge. The quarters meet at x = 25 + 15 * 2 = 55 and y
    // = 47 + 20 * 2 = 87, so 54 and 86 are the last pixels of the top left one.
    EXPECT_EQ(At(*canvas, 24, 47), RGB(9, 9, 9));
    EXPECT_EQ(At(*canvas, 25, 47), clWhite);   // frame (0, 0)
    EXPECT_EQ(At(*canvas, 54, 86), clWhite);   // frame (14, 19)
    EXPECT_EQ(At(*canvas, 55, 86), RGB(0, 255, 0));
    EXPECT_EQ(At(*canvas, 54, 87), clBlue);
    EXPECT_EQ(At(*canvas, 84, 126), clRed);    // frame (29, 39)
    EXPECT_EQ(At(*canvas, 85, 126), RGB(9, 9, 9));
    EXPECT_EQ(At(*canvas, 84, 127), RGB(9, 9, 9));
}

// Transparent pixels keep the canvas, stretched or tiled; without transparency they paint.
TEST(FrameRenderTest, PaintStretchedKeepsTheCanvasUnderTransparentPixels) {
    const TColor back = RGB(9, 9, 9);
    TGIFImage image;
    image.SetWidth(4);
    image.SetHeight(4);
    // Index 2 is transparent: the frame's right column.
    TGIFSubImage& frame = AddFrame(image, 2, {0, 2, 1, 2}, {clRed, clBlue, clWhite}, 2, 1, 1);

    auto stretched = Canvas24(8, 8, back);
    // Without tiling the frame fills the whole rectangle, and its offset of (1, 1) plays no part.
    // Each frame pixel becomes a 2 x 2 block.
    frame.PaintStretched(stretched->Canvas(), Rect(2, 2, 6, 6), true, false);
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x) {
            TColor expected = back;
            // The left column covers x 2 and 3, red for y 2 and 3 and blue for y 4 and 5. The
            // transparent right column, x 4 and 5, must still show the background.
            if (x >= 2 && x < 4 && y >= 2 && y < 6) expected = y < 4 ? clRed : clBlue;
            EXPECT_EQ(At(*stretched, x, y), expected) << x << "," << y;
        }

    // Tiles of 2 x 2 at (1, 1), (5, 1), (1, 5), (5, 5) of a 7 x 7 rectangle from (0, 0).
    for (bool transparent : {true, false}) {
        auto tiled = Canvas24(8, 8, back);
        frame.PaintStretched(tiled->Canvas(), Rect(0, 0, 7, 7), transparent, true);
        for (int32_t y = 0; y < 8; ++y)
            for (int32_t x = 0; x < 8; ++x) {
                // Tiles repeat at the screen's size of 4, not the frame's size of 2, and start at
                // the frame's offset. Remainders 1 and 2 therefore lie in a tile, while 0 and 3
                // lie in the gaps.
                const bool inTile = x % 4 >= 1 && x % 4 < 3 && y % 4 >= 1 && y % 4 < 3;
                TColor expected = back;
                if (inTile && x % 4 == 1) expected = y % 4 == 1 ? clRed : clBlue;
                // The right column holds index 2. Painted without transparency, it shows that
                // index's table colour, white.
                if (inTile && x % 4 == 2) expected = transparent ? back : clWhite;
                EXPECT_EQ(At(*tiled, x, y), expected) << transparent << " " << x << "," << y;
            }
    }
}

TEST(FrameRenderTest, MaskedStretchBlitKeepsWhereTheMaskIsSet) {
    auto dest = Canvas24(4, 2, RGB(9, 9, 9));
    auto source = test::Bitmap24(2, 1, [](int32_t x, int32_t) { return x == 0 ? clRed : clBlue; });
    // 0x40 is binary 01000000, so the mask is clear for the left source pixel and set for the
    // right one.
    auto mask = test::IndexedBitmap(1, 2, {{0x40}}, {{0, 0, 0, 0}, {255, 255, 255, 0}});
    EXPECT_TRUE(MaskedStretchBlit(dest->Canvas(), 0, 0, 4, 2, source->Canvas(), 0, 0, 2, 1, mask->Canvas(), 0, 0));
    // At double size the red pixel covers the two left columns of both rows. The blue one is
    // masked out, so the canvas colour stays in the other two.
    EXPECT_EQ(test::Colors24(*dest), (std::vector<TColor>{clRed, clRed, RGB(9, 9, 9), RGB(9, 9, 9), clRed, clRed,
                                                          RGB(9, 9, 9), RGB(9, 9, 9)}));
    // The same blit without any scaling, one source pixel to one target pixel, must obey the mask
    // in the same way.
    auto same = Canvas24(2, 1, RGB(9, 9, 9));
    EXPECT_TRUE(MaskedStretchBlit(same->Canvas(), 0, 0, 2, 1, source->Canvas(), 0, 0, 2, 1, mask->Canvas(), 0, 0));
    EXPECT_EQ(test::Colors24(*same), (std::vector<TColor>{clRed, RGB(9, 9, 9)}));
}

}  // namespace
}  // namespace varnel

/*
 * Checks what a GIF frame holds after another graphic is assigned to it. Each test builds a
 * source, assigns it to a frame tied to an image, and compares the frame's indices and local
 * colour table with values worked out from the source. Indexed bitmaps hand over their table,
 * while true-colour ones go through the reduction method of the image, which has to be set before
 * the assignment. Transparent sources, progress reports, a second import, failing reductions and
 * graphics that are not bitmaps are covered too, and the last test goes the other way and draws a
 * graphic into a bitmap.
 */
#include <gtest/gtest.h>

#include "../color/ColorTestUtil.h"
#include "FrameTestUtil.h"
#include "gif/GIFException.h"
#include "gif/GIFImage.h"
#include "graphics/JPEGImage.h"
#include "graphics/Picture.h"
#include "platform/Exceptions.h"
#include "support/TestSupport.h"

namespace varnel {
namespace {

using test::FrameIndices;
using test::IndexedBitmap;
using test::TableColors;

// Blue rises and green falls with the index, so up to 256 entries are all distinct and exchanged
// channels show up. Entry 10 is blue 10, green 245, red 5.
std::vector<TRGBQuad> GrayTable(int count) {
    std::vector<TRGBQuad> table;
    for (int i = 0; i < count; ++i) table.push_back({uint8_t(i), uint8_t(255 - i), uint8_t(i / 2), 0});
    return table;
}

// The same table as colour values, in the form that the frame's table is read back in.
std::vector<TColor> GrayColors(int count) {
    std::vector<TColor> colors;
    for (const TRGBQuad& q : GrayTable(count)) colors.push_back(ColorOf(q));
    return colors;
}

// Indexed bitmaps keep their whole colour table and give their indices, nibbles and bits most
// significant first.
TEST(FrameImportTest, IndexedBitmapsGiveTheirTableAndIndices) {
    struct Case {
        int bits;
        int32_t width;
        // The bytes of each row as stored, top row first. At 4 bits and width 3, 0xAB 0xC0 gives
        // 10, 11, 12 and the last nibble is unused. At 1 bit and width 10, 0x80 0x40 sets pixels 0
        // and 9.
        std::vector<std::vector<uint8_t>> rows;
        // Both the length of the source's table and the length expected in the frame, since
        // nothing is padded or dropped, used or not.
        int tableSize;
        std::vector<uint8_t> indices;
    };
    const Case cases[] = {
        {4, 3, {{0xAB, 0xC0}}, 16, {10, 11, 12}},
        {1, 10, {{0x80, 0x40}}, 2, {1, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        {8, 3, {{7, 0, 255}, {1, 2, 3}}, 256, {7, 0, 255, 1, 2, 3}},
        // A table shorter than 256 entries stays as long as it is.
        {8, 2, {{4, 5}}, 6, {4, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        auto bitmap = IndexedBitmap(c.bits, c.width, c.rows, GrayTable(c.tableSize));
        TGIFImage image;
        TGIFSubImage frame(&image);
        frame.Assign(bitmap.get());
        EXPECT_EQ(frame.FrameWidth(), c.width);
        EXPECT_EQ(frame.FrameHeight(), int(c.rows.size()));
        EXPECT_EQ(FrameIndices(frame), c.indices);
        EXPECT_EQ(TableColors(frame.LocalTable()), GrayColors(c.tableSize));
        EXPECT_FALSE(frame.HasTransparentIndex());
        // After an import the frame has a bitmap at hand without having been rendered.
        ASSERT_NE(frame.CachedBitmap(), nullptr);
        EXPECT_EQ(frame.CachedBitmap()->Width(), c.width);
    }
}

// Without reduction a true-colour bitmap gives its colours in order of appearance, up to 256.
TEST(FrameImportTest, TrueColourWithoutReductionBuildsTheTable) {
    // 256 colours just fit into a table, 257 are one too many.
    for (int colors : {256, 257}) {
        SCOPED_TRACE(colors);
        // Runs of equal colours, revisits of recent ones and a colour seen long before.
        auto bitmap = test::Bitmap24(colors + 3, 2, [&](int32_t x, int32_t y) {
            // The upper row counts through all colours and repeats the last one. The lower row
            // jumps by 7 and wraps round, so it meets only colours already in the table. Colour
            // 256 has red 0 like colour 0, but green 1 keeps it distinct.
            const int i = y == 0 ? std::min(x, colors - 1) : (x * 7) % colors;
            return RGB(uint8_t(i), uint8_t(i >> 8), 9);
        });
        TGIFImage image;
        image.SetReductionMethod(0);
        TGIFSubImage frame(&image);
        if (colors > 256) {
            // Without reduction there is no nearest-colour fallback: the import gives up at the
            // colour that no longer fits.
            EXPECT_THROW(
                try { frame.Assign(bitmap.get()); } catch (const GIFException& e) {
                    EXPECT_STREQ(e.what(), "Color table overflow");
                    throw;
                },
                GIFException);
            continue;
        }
        frame.Assign(bitmap.get());
        const std::vector<TColor> table = TableColors(frame.LocalTable());
        ASSERT_EQ(table.size(), 256u);
        // The upper row shows the colours in rising order, so order of appearance makes the entry
        // number equal to the colour number.
        for (int i = 0; i < 256; ++i) EXPECT_EQ(table[size_t(i)], RGB(uint8_t(i), 0, 9));
        for (int32_t y = 0; y < 2; ++y)
            for (int32_t x = 0; x < colors + 3; ++x)
                EXPECT_EQ(frame.PixelAt(x, y), y == 0 ? std::min(x, colors - 1) : (x * 7) % colors) << x << "," << y;
    }
}

TEST(FrameImportTest, DefaultSettingsMapToTheCube) {
    auto bitmap = test::Bitmap24(5, 3, [](int32_t x, int32_t y) { return RGB(uint8_t(60 * x), uint8_t(90 * y), 47); });
    // The colours are read before the import, so that the expected indices come from the source as
    // it was.
    std::vector<TColor> colors = test::Colors24(*bitmap);
    TGIFImage image;
    TGIFSubImage frame(&image);
    frame.Assign(bitmap.get());
    std::vector<uint8_t> expected;
    for (TColor c : colors) expected.push_back(uint8_t(test::CubeIndex(c)));
    EXPECT_EQ(FrameIndices(frame), expected);
    const std::vector<TColor> table = TableColors(frame.LocalTable());
    ASSERT_EQ(table.size(), 256u);
    // The cube has six levels, 51 apart, for each channel, with red counting slowest and blue
    // fastest. Entry 43 is 36 + 6 + 1, thus (51, 51, 51). Entries 216 to 255 are filled up with
    // black.
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(table[size_t(i)], i < 216 ? RGB(uint8_t(51 * (i / 36)), uint8_t(51 * (i / 6 % 6)), uint8_t(51 * (i % 6)))
                                            : clBlack)
            << i;
    // The source itself was reduced through 24 bits.
    EXPECT_EQ(bitmap->PixelFormat(), TBitmapPixelFormat::px24Bit);
}

// A transparent bitmap: the table is optimised, black is added for the see-through pixels and a
// control extension names it, unless the table is full or no pixel is see-through.
TEST(FrameImportTest, TransparentSourcesAddATransparentColour) {
    struct Case {
        const char* name;
        std::vector<uint8_t> row;  // indices into a 256-entry table
        uint8_t transparent;       // index whose colour is see-through
        int tableSize;
        // It is the last place of the table. Indices 7, 9 and 4 leave three used colours, so black
        // becomes entry 3 of 4. With all 256 in use there is no room, and with {7, 9, 9} no pixel
        // has colour 3, so the two used colours remain alone.
        int transparentIndex;  // -1: no extension
    };
    std::vector<uint8_t> all(256);
    for (int i = 0; i < 256; ++i) all[size_t(i)] = uint8_t(i);
    const Case cases[] = {
        {"three colours", {7, 9, 4, 9, 7, 9}, 7, 4, 3},
        {"all colours", all, 5, 256, -1},
        {"none see-through", {7, 9, 9}, 3, 2, -1},
    };
    const std::vector<TColor> source = GrayColors(256);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto bitmap = IndexedBitmap(8, int32_t(c.row.size()), {c.row}, GrayTable(256));
        // The bitmap is told a colour, not an index. As the table's entries are all distinct, only
        // pixels with this one index become see-through.
        bitmap->SetTransparentColor(source[c.transparent]);
        bitmap->SetTransparent(true);
        TGIFImage image;
        TGIFSubImage frame(&image);
        frame.Assign(bitmap.get());
        EXPECT_EQ(frame.LocalTable().EntryCount(), c.tableSize);
        const std::vector<TColor> table = TableColors(frame.LocalTable());
        for (size_t x = 0; x < c.row.size(); ++x) {
            const uint8_t index = frame.PixelAt(int32_t(x), 0);
            // Optimising may renumber the entries, so ordinary pixels are compared by colour.
            // See-through pixels must hold the added index itself. Where none was added they keep
            // their own colour, as index 5 does in the full table.
            if (c.transparentIndex >= 0 && c.row[x] == c.transparent)
                EXPECT_EQ(index, c.transparentIndex) << x;
            else
                EXPECT_EQ(table.at(index), source[c.row[x]]) << x;
        }
        if (c.transparentIndex < 0) {
            EXPECT_EQ(frame.ExtensionList().ItemCount(), 0);
            EXPECT_FALSE(frame.HasTransparentIndex());
            continue;
        }
        EXPECT_EQ(table.back(), clBlack);
        ASSERT_EQ(frame.ExtensionList().ItemCount(), 1);
        ASSERT_NE(frame.ControlExtension(), nullptr);
        // The frame's control extension is the one in its list, not a second object, so a change
        // through either is seen by both.
        EXPECT_EQ(frame.ExtensionList().ExtensionAt(0), frame.ControlExtension());
        EXPECT_TRUE(frame.HasTransparentIndex());
        EXPECT_TRUE(frame.ControlExtension()->TransparentFlag());
        EXPECT_EQ(frame.ControlExtension()->TransparentIndex(), c.transparentIndex);
        EXPECT_EQ(frame.ControlExtension()->ControlBlockSize(), 4);
        EXPECT_EQ(frame.ControlExtension()->DisposalMethod(), 0);
    }
}

// The import reports "Converting..." with the frame as sender: starting, every 32 rows, ending.
TEST(FrameImportTest, ProgressEveryThirtyTwoRows) {
    // At 100 rows a row number equals its percentage, so the figures below fit both. The four rows
    // after 96 bring no further running report, only the ending one.
    auto bitmap = IndexedBitmap(8, 2, std::vector<std::vector<uint8_t>>(100, {1, 2}), GrayTable(4));
    TGIFImage image;
    // Recording must be in place before the assignment, which does all its reporting while it
    // runs.
    auto reports = test::RecordProgress(image);
    TGIFSubImage frame(&image);
    frame.Assign(bitmap.get());
    using S = TProgressStage;
    const std::vector<test::ProgressReport> expected = {
        {&frame, S::psStarting, 0, "Converting..."}, {&frame, S::psRunning, 0, "Converting..."},
        {&frame, S::psRunning, 32, "Converting..."}, {&frame, S::psRunning, 64, "Converting..."},
        {&frame, S::psRunning, 96, "Converting..."}, {&frame, S::psEnding, 100, "Converting..."}};
    EXPECT_EQ(*reports, expected);
}

// A frame that was rendered holds a palette handle; importing into it again still reads the
// whole source, and the frame ends with pixels, table and cached bitmap that agree.
TEST(FrameImportTest, ReimportIntoARenderedFrameReadsToTheEnd) {
    TGIFImage image;
    auto first = IndexedBitmap(8, 3, {{1, 2, 3}}, GrayTable(8));
    auto& frame = test::AddFrame(image, 1, {0}, {clWhite, clBlack});
    frame.Assign(first.get());
    // Dropping the bitmap left by the import and asking for palette and rendering puts the frame
    // into the state under test, with a palette handle and a rendered bitmap of the old content.
    frame.DropCachedBitmap();
    frame.FramePalette();
    ASSERT_NE(frame.FramePaletteHandle(), nullptr);
    ASSERT_NE(frame.RenderedBitmap(), nullptr);

    // The second source is wider, taller and has a larger table than the first, so any size, pixel
    // or colour left over would show. Its 70 rows also pass two of the 32-row progress steps.
    std::vector<std::vector<uint8_t>> rows(70, {5, 6, 7, 4});
    auto second = IndexedBitmap(8, 4, rows, GrayTable(16));
    frame.Assign(second.get());
    EXPECT_EQ(FrameIndices(frame), test::Indices(*second));
    EXPECT_EQ(TableColors(frame.LocalTable()), GrayColors(16));
    ASSERT_NE(frame.RenderedBitmap(), nullptr);
    // The bitmap is asked for again after the import. One kept from the first source would still
    // show 1, 2, 3.
    EXPECT_EQ(test::Indices(*frame.RenderedBitmap()), FrameIndices(frame));
}

// With these two methods the failure comes out of the assignment as a graphic error about the scan
// line, not as a GIFException.
TEST(FrameImportTest, ReductionThatGivesNothingFailsOnTheFirstRow) {
    for (uint8_t method : {uint8_t(9), uint8_t(10)}) {
        auto bitmap = test::Bitmap24(4, 2, [](int32_t x, int32_t) { return RGB(uint8_t(x), 0, 0); });
        TGIFImage image;
        image.SetReductionMethod(method);
        TGIFSubImage frame(&image);
        try {
            frame.Assign(bitmap.get());
            // Reached only if the assignment returns normally. An exception of another type is not
            // caught here and fails the test as well.
            ADD_FAILURE() << "no error for method " << int(method);
        } catch (const EInvalidGraphicOperation& e) {
            EXPECT_STREQ(e.what(), "Scan line index out of range");
        }
    }
}

TEST(FrameImportTest, NoSourceClearsAndOtherGraphicsGoThroughABitmap) {
    TGIFImage image;
    TGIFSubImage frame(&image);
    auto bitmap = IndexedBitmap(8, 2, {{1, 2}}, GrayTable(4));
    frame.Assign(bitmap.get());
    // Assigning null is a valid way to empty a frame. It removes the pixels and the local table of
    // the import before it.
    frame.Assign(nullptr);
    EXPECT_TRUE(frame.IsEmpty());
    EXPECT_EQ(frame.LocalTable().EntryCount(), 0);

    // A JPEG image in a picture: decoded, then reduced to the cube like any true-colour bitmap.
    auto jpeg = std::make_unique<TJPEGImage>();
    jpeg->LoadFromFile(test::TestDataPath("jpeg/odd-size-420_80x71.jpg"));
    TBitmap decoded;
    // The decoded copy must be made first, as the JPEG image is moved into the picture below and
    // the local pointer is then null.
    decoded.Assign(jpeg.get());
    TPicture picture;
    picture.SetGraphic(std::move(jpeg));
    frame.Assign(picture);
    // The expected colours are read as 24-bit pixels, so the decoded copy is brought to that
    // format whatever it was before.
    decoded.SetPixelFormat(TBitmapPixelFormat::px24Bit);
    ASSERT_EQ(frame.FrameWidth(), 80);
    ASSERT_EQ(frame.FrameHeight(), 71);
    std::vector<uint8_t> expected;
    for (TColor c : test::Colors24(decoded)) expected.push_back(uint8_t(test::CubeIndex(c)));
    EXPECT_EQ(FrameIndices(frame), expected);
}

// The target starts as an empty bitmap and takes both its size and its 24-bit format from the
// call. Indices 0, 1, 1, 0 in a frame two pixels wide give red, blue, then blue, red.
TEST(FrameImportTest, DrawIntoTrueColorPaintsTheGraphic) {
    TGIFImage source;
    test::AddFrame(source, 2, {0, 1, 1, 0}, {RGB(255, 0, 0), RGB(0, 0, 255)});
    TBitmap bitmap;
    TGIFSubImage::DrawIntoTrueColor(bitmap, source);
    EXPECT_EQ(bitmap.PixelFormat(), TBitmapPixelFormat::px24Bit);
    EXPECT_EQ(test::Colors24(bitmap),
              (std::vector<TColor>{RGB(255, 0, 0), RGB(0, 0, 255), RGB(0, 0, 255), RGB(255, 0, 0)}));
}

}  // namespace
}  // namespace varnel

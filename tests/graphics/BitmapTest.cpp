/*
 * Exercises TBitmap through its public interface: pixel formats and conversions, row access,
 * shared pixels, resizing, palettes, transparency, drawing, device formats, run-length files and
 * change notification. The tests build small bitmaps, many with Fill, change them, then read
 * colours back through Canvas().Pixel or Colors and the layout through Storage(). Sharing is
 * judged by comparing Image() of two bitmaps. Several tests depend on the order of their checks,
 * because reaching the pixels can itself change the format a bitmap reports.
 */
#include "graphics/Bitmap.h"

#include <gtest/gtest.h>

#include "graphics/BMPTestSupport.h"
#include "support/TestSupport.h"
#include "platform/Exceptions.h"

namespace varnel {
namespace {

using test::Colors;

// A bitmap of the given format and size filled with one colour.
void Fill(TBitmap& b, TBitmapPixelFormat format, int32_t w, int32_t h, TColor color) {
    // The format comes first so that a new bitmap gets its pixels directly in that layout.
    b.SetPixelFormat(format);
    // SetSize paints only the pixels it adds, with the brush colour, so the brush must be set
    // before it. On a bitmap that already has the requested size nothing is repainted.
    b.Canvas().Brush().Color = color;
    b.SetSize(w, h);
}

TEST(Bitmap, NewBitmapIsAnEmptyDeviceBitmap) {
    TBitmap b;
    EXPECT_TRUE(b.Empty());
    EXPECT_EQ(b.PixelFormat(), TBitmapPixelFormat::pxDevice);
    b.SetSize(2, 3);
    EXPECT_FALSE(b.Empty());
    EXPECT_EQ(b.PixelFormat(), TBitmapPixelFormat::pxDevice);
    EXPECT_EQ(b.Canvas().Pixel(1, 2), clWhite);  // the brush's colour
    b.ScanLine(0);
    // By now the pixels have been reached, and the bitmap reports the concrete layout instead of
    // pxDevice.
    EXPECT_EQ(b.PixelFormat(), TBitmapPixelFormat::px32Bit);
    // One zero dimension is enough to make the bitmap empty; the height stays at 3.
    b.SetWidth(0);
    EXPECT_TRUE(b.Empty());
    EXPECT_EQ(b.Height(), 3);
}

struct TFormatCase {
    TBitmapPixelFormat format;
    // Bits stored per pixel, so 16 for px15Bit as well.
    int bitsPerPixel;
    // Entries in the colour table, 0 for formats that store colours directly.
    size_t tableSize;
};

TEST(Bitmap, FormatsSetOnAnEmptyBitmapGiveTheirLayout) {
    for (const TFormatCase& c : {TFormatCase{TBitmapPixelFormat::px1Bit, 1, 2}, TFormatCase{TBitmapPixelFormat::px4Bit, 4, 16},
                                 TFormatCase{TBitmapPixelFormat::px8Bit, 8, 256}, TFormatCase{TBitmapPixelFormat::px15Bit, 16, 0},
                                 TFormatCase{TBitmapPixelFormat::px16Bit, 16, 0}, TFormatCase{TBitmapPixelFormat::px24Bit, 24, 0},
                                 TFormatCase{TBitmapPixelFormat::px32Bit, 32, 0}}) {
        TBitmap b;
        b.SetPixelFormat(c.format);
        EXPECT_EQ(b.PixelFormat(), c.format);
        b.SetSize(3, 2);
        EXPECT_EQ(b.PixelFormat(), c.format);
        const TPixelStorage& s = b.Storage();
        EXPECT_EQ(s.BitsPerPixel(), c.bitsPerPixel);
        EXPECT_EQ(s.ColorTable().size(), c.tableSize);
        // Rows are padded to whole 4-byte units: three 24-bit pixels need 9 bytes and take 12.
        EXPECT_EQ(s.Stride() % 4, 0);
        EXPECT_EQ(b.Canvas().Pixel(2, 1), clWhite);
    }
    TBitmap b;
    b.SetPixelFormat(TBitmapPixelFormat::px16Bit);
    // Five bits of red, six of green and five of blue, from the top bit down.
    EXPECT_EQ(b.Storage().Masks(), (TBitMasks{0xF800, 0x07E0, 0x001F}));
    try {
        b.SetPixelFormat(TBitmapPixelFormat::pxCustom);
        ADD_FAILURE();
    } catch (const EInvalidGraphic& e) {
        EXPECT_STREQ(e.what(), "Invalid pixel format");
    }
}

TEST(Bitmap, ConversionsKeepColoursOrTakeTheNearestOfTheirTable) {
    struct TCase {
        TBitmapPixelFormat format;
        TColor in, out;
    };
    // The direct-colour inputs are chosen to survive their format: in 15 bits, 8, 16 and 255
    // become 1, 2 and 31 of 31 and expand to the same values. The table formats pick the nearest
    // entry: the 8-bit cube has steps of 51, so 100, 150, 210 becomes 102, 153, 204. With one bit,
    // 200 is nearer to 255 and 60 nearer to 0.
    for (const TCase& c : {
             TCase{TBitmapPixelFormat::px32Bit, RGB(1, 2, 3), RGB(1, 2, 3)},
             TCase{TBitmapPixelFormat::px24Bit, RGB(1, 2, 3), RGB(1, 2, 3)},
             TCase{TBitmapPixelFormat::px16Bit, RGB(255, 0, 255), RGB(255, 0, 255)},
             TCase{TBitmapPixelFormat::px15Bit, RGB(8, 16, 255), RGB(8, 16, 255)},
             TCase{TBitmapPixelFormat::px8Bit, RGB(250, 5, 5), RGB(255, 0, 0)},       // halftone red
             TCase{TBitmapPixelFormat::px8Bit, RGB(100, 150, 210), RGB(102, 153, 204)},  // cube entry
             TCase{TBitmapPixelFormat::px4Bit, RGB(120, 10, 130), RGB(128, 0, 128)},  // VGA purple
             TCase{TBitmapPixelFormat::px1Bit, RGB(200, 200, 200), clWhite},
             TCase{TBitmapPixelFormat::px1Bit, RGB(60, 60, 60), clBlack},
         }) {
        TBitmap b;
        Fill(b, TBitmapPixelFormat::px24Bit, 3, 2, clBlack);
        b.Canvas().SetPixel(1, 1, c.in);
        b.SetPixelFormat(c.format);
        EXPECT_EQ(b.PixelFormat(), c.format);
        EXPECT_EQ(b.Canvas().Pixel(1, 1), c.out) << static_cast<int>(c.format);
        EXPECT_EQ(b.Canvas().Pixel(0, 0), clBlack);
        // And back to 24 bits: the colours stay.
        b.SetPixelFormat(TBitmapPixelFormat::px24Bit);
        EXPECT_EQ(b.Canvas().Pixel(1, 1), c.out);
    }
}

TEST(Bitmap, ScanLinesRunFromTheTopWithBottomUpMemory) {
    TBitmap b;
    Fill(b, TBitmapPixelFormat::px24Bit, 5, 3, clBlack);
    // Both pointers must point into the same buffer, so the second ScanLine call may not move the
    // pixels.
    uint8_t* row0 = b.ScanLine(0);
    uint8_t* row1 = b.ScanLine(1);
    // The difference is negative because the bottom row comes first in memory, which puts row 1
    // before row 0.
    EXPECT_EQ(row1 - row0, -16);  // 15 bytes padded to 16
    row0[2] = 0xFF;               // red of the top-left pixel
    EXPECT_EQ(b.Canvas().Pixel(0, 0), clRed);
    // The extreme values matter because rows are counted from the other end in memory: 3 - 1 -
    // INT32_MIN does not fit in 32 bits, so the index has to be checked before it is turned round.
    for (int32_t row : {-1, 3, INT32_MIN, INT32_MAX}) {
        try {
            b.ScanLine(row);
            ADD_FAILURE() << row;
        } catch (const EInvalidGraphicOperation& e) {
            EXPECT_STREQ(e.what(), "Scan line index out of range");
        }
    }
    TBitmap empty;
    EXPECT_THROW(empty.ScanLine(0), EInvalidGraphicOperation);
}

TEST(Bitmap, AssignSharesPixelsUntilOneSideChanges) {
    TBitmap a;
    Fill(a, TBitmapPixelFormat::px24Bit, 2, 2, clRed);
    a.SetTransparentColor(clBlue);
    a.SetTransparent(true);
    TBitmap b;
    b.Assign(&a);
    EXPECT_EQ(b.Image(), a.Image());
    EXPECT_TRUE(b.Transparent());
    // SetTransparentColor switched a to tmFixed, and the mode is copied along with the colour.
    EXPECT_EQ(b.TransparentMode(), TTransparentMode::tmFixed);
    EXPECT_EQ(b.TransparentColor(), clBlue);

    // The split has to happen inside ScanLine, since a write through the returned pointer is
    // invisible to the bitmap. Red is stored as 0, 0, 255, so setting the first byte gives 255, 0,
    // 255.
    b.ScanLine(0)[0] = 0xFF;  // blue byte of b's top-left pixel
    EXPECT_NE(b.Image(), a.Image());
    EXPECT_EQ(a.Canvas().Pixel(0, 0), clRed);
    EXPECT_EQ(b.Canvas().Pixel(0, 0), RGB(255, 0, 255));

    // Changes through the canvas and size changes do not leak either.
    TBitmap c;
    c.Assign(&a);
    c.Canvas().SetPixel(1, 1, clBlack);
    c.SetWidth(1);
    EXPECT_EQ(a.Canvas().Pixel(1, 1), clRed);
    EXPECT_EQ(a.Width(), 2);
    // A source released after Assign leaves the copy intact.
    auto source = std::make_unique<TBitmap>();
    Fill(*source, TBitmapPixelFormat::px8Bit, 2, 2, clBlue);
    TBitmap d;
    d.Assign(source.get());
    source.reset();
    EXPECT_EQ(d.Canvas().Pixel(1, 1), clBlue);

    d.Assign(nullptr);
    EXPECT_TRUE(d.Empty());
}

TEST(Bitmap, SizeChangesKeepTheTopLeftAndFillWithTheBrush) {
    for (TBitmapPixelFormat format : {TBitmapPixelFormat::px1Bit, TBitmapPixelFormat::px4Bit, TBitmapPixelFormat::px8Bit,
                                      TBitmapPixelFormat::px24Bit}) {
        TBitmap b;
        Fill(b, format, 3, 2, clBlack);
        b.Canvas().SetPixel(2, 1, clWhite);
        b.SetWidth(9);
        b.SetHeight(3);
        EXPECT_EQ(b.PixelFormat(), format);
        EXPECT_EQ(b.Canvas().Pixel(2, 1), clWhite);
        EXPECT_EQ(b.Canvas().Pixel(1, 1), clBlack);
        EXPECT_EQ(b.Canvas().Pixel(8, 0), clBlack);  // brush still black
        b.Canvas().Brush().Color = clWhite;
        // Narrower and taller at once: column 2 is cut off, while row 3 is new and takes the
        // brush, now white.
        b.SetSize(2, 4);
        EXPECT_EQ(b.Canvas().Pixel(1, 1), clBlack);
        EXPECT_EQ(b.Canvas().Pixel(0, 3), clWhite);
    }
}

TEST(Bitmap, PaletteIsTheColourTableAndSettingItRemapsPixels) {
    TBitmap b;
    Fill(b, TBitmapPixelFormat::px8Bit, 2, 1, RGB(255, 0, 0));
    EXPECT_EQ(PaletteEntryCount(b.Palette()), 256);
    const TPaletteEntry entries[] = {{0, 0, 0, 0}, {250, 0, 0, 0}};
    TPaletteHandle palette(CreatePalette(entries));
    b.SetPalette(palette.Get());
    EXPECT_TRUE(b.PaletteModified());
    const TPixelStorage& s = b.Storage();
    // Palette entries start with red and table entries with blue, so 250, 0, 0 appears here as 0,
    // 0, 250.
    EXPECT_EQ(s.ColorTable()[1], (TRGBQuad{0, 0, 250, 0}));
    EXPECT_EQ(s.ColorTable().size(), 256u);  // the rest of the table stays
    // Red pixels keep their colour: index 79 of the halftone table is still red.
    EXPECT_EQ(b.Canvas().Pixel(0, 0), RGB(255, 0, 0));
    std::vector<TPaletteEntry> got(2);
    GetPaletteEntries(b.Palette(), 0, 2, got.data());
    EXPECT_EQ(got[1], (TPaletteEntry{250, 0, 0, 0}));

    // With pixels of a colour the new table lacks: the nearest new entry.
    TBitmap four;
    Fill(four, TBitmapPixelFormat::px4Bit, 1, 1, RGB(0, 0, 255));
    // The fourteen entries not listed are zero, that is black. Blue 255 is 55 away from entry 1
    // and at least 245 away from the others, so the pixel becomes index 1.
    const TPaletteEntry sixteen[16] = {{10, 10, 10, 0}, {0, 0, 200, 0}};
    TPaletteHandle vga(CreatePalette(sixteen));
    four.SetPalette(vga.Get());
    EXPECT_EQ(four.Storage().PixelValue(0, 0), 1u);

    // A deep bitmap only carries the palette; a new one carries it into its device format.
    TBitmap deep;
    deep.SetPalette(palette.Get());
    deep.SetSize(1, 1);
    // Without a colour table to merge into, the palette keeps its own two entries.
    EXPECT_EQ(PaletteEntryCount(deep.Palette()), 2);
    EXPECT_EQ(deep.Canvas().Pixel(0, 0), clWhite);
}

TEST(Bitmap, TransparentColourIsBottomLeftOrFixed) {
    TBitmap b;
    Fill(b, TBitmapPixelFormat::px24Bit, 3, 3, clBlack);
    // In a bitmap three rows high, the bottom-left pixel is (0, 2).
    b.Canvas().SetPixel(0, 2, clRed);
    EXPECT_EQ(b.TransparentMode(), TTransparentMode::tmAuto);
    EXPECT_EQ(b.TransparentColor(), clRed);
    b.SetTransparentColor(clBlue);
    EXPECT_EQ(b.TransparentMode(), TTransparentMode::tmFixed);
    EXPECT_EQ(b.TransparentColor(), clBlue);
    b.SetTransparentMode(TTransparentMode::tmAuto);
    EXPECT_EQ(b.TransparentColor(), clRed);
    b.SetTransparentMode(TTransparentMode::tmFixed);  // fixes the current automatic colour
    b.Canvas().SetPixel(0, 2, clBlack);
    EXPECT_EQ(b.TransparentColor(), clRed);

    TBitmap mono;
    Fill(mono, TBitmapPixelFormat::px1Bit, 2, 2, clBlack);
    // The bottom-left pixel is black, yet the automatic colour of this 1-bit bitmap is white.
    EXPECT_EQ(mono.TransparentColor(), clWhite);
}

TEST(Bitmap, TransparencyMaskMarksTheTransparentColourAndFollowsChanges) {
    TBitmap b;
    Fill(b, TBitmapPixelFormat::px8Bit, 3, 2, clRed);
    b.Canvas().SetPixel(1, 0, clBlue);
    b.SetTransparentColor(clBlue);
    TBitmap& mask = b.TransparencyMask();
    EXPECT_EQ(mask.PixelFormat(), TBitmapPixelFormat::px1Bit);
    ASSERT_EQ(mask.Width(), 3);
    ASSERT_EQ(mask.Height(), 2);
    // White marks transparent pixels; the one blue pixel, (1, 0), is the second in the list.
    EXPECT_EQ(Colors(mask), (std::vector<TColor>{clBlack, clWhite, clBlack, clBlack, clBlack, clBlack}));
    b.Canvas().SetPixel(2, 1, clBlue);
    // The mask is asked for again after each change instead of reusing the earlier reference, so
    // that an up-to-date one is checked.
    EXPECT_EQ(b.TransparencyMask().Canvas().Pixel(2, 1), clWhite);
    b.SetTransparentColor(clRed);
    EXPECT_EQ(b.TransparencyMask().Canvas().Pixel(2, 1), clBlack);
    EXPECT_EQ(b.TransparencyMask().Canvas().Pixel(0, 0), clWhite);
}

TEST(Bitmap, DrawStretchesAndLeavesTransparentPixelsOut) {
    TBitmap source;
    Fill(source, TBitmapPixelFormat::px24Bit, 2, 1, clRed);
    source.Canvas().SetPixel(1, 0, clWhite);
    TBitmap target;
    Fill(target, TBitmapPixelFormat::px24Bit, 4, 2, clBlue);

    // Each source pixel covers a block of 2 by 2.
    target.Canvas().StretchDraw(Rect(0, 0, 4, 2), source);
    EXPECT_EQ(Colors(target), (std::vector<TColor>{clRed, clRed, clWhite, clWhite, clRed, clRed, clWhite, clWhite}));

    Fill(target, TBitmapPixelFormat::px24Bit, 4, 2, clBlue);
    target.Canvas().Brush().Color = clBlue;
    // The target already measures 4 by 2, so Fill added no pixels and the earlier drawing is still
    // there; this paints over it.
    target.Canvas().FillRect(target.Canvas().ClipRect());
    source.SetTransparentColor(clWhite);
    source.SetTransparent(true);
    target.Canvas().Draw(1, 1, source);
    // The red pixel lands on (1, 1), the sixth in the list; the white one would land on (2, 1),
    // which stays blue.
    EXPECT_EQ(Colors(target), (std::vector<TColor>{clBlue, clBlue, clBlue, clBlue, clBlue, clRed, clBlue, clBlue}));

    // Drawing a bitmap onto its own canvas reads the pixels as they were.
    source.SetTransparent(false);
    // Left and right are swapped, which mirrors the image. Without a copy of the old pixels, white
    // written to column 0 would be read again for column 1, giving white twice.
    source.Canvas().StretchDraw(Rect(2, 0, 0, 1), source);  // mirrored
    EXPECT_EQ(Colors(source), (std::vector<TColor>{clWhite, clRed}));
}

TEST(Bitmap, DeviceFormatFollowsTheDisplayOfItsDecodeContext) {
    TDecodeContext lowColor;
    lowColor.DisplayBitsPerPixel = 8;
    TBitmap b;
    // Set before the size, so that the device pixels are created for an 8-bit display.
    b.SetDecodeContext(&lowColor);
    b.SetSize(2, 1);
    b.Canvas().SetPixel(0, 0, RGB(250, 0, 0));
    EXPECT_EQ(b.Storage().BitsPerPixel(), 8);
    EXPECT_EQ(b.Canvas().Pixel(0, 0), clRed);  // halftone
    TBitmap deep;
    deep.SetDecodeContext(&lowColor);
    Fill(deep, TBitmapPixelFormat::px24Bit, 1, 1, RGB(0, 0, 250));
    deep.SetPixelFormat(TBitmapPixelFormat::pxDevice);
    // This must come before Storage() is called: reaching the storage turns pxDevice into px8Bit,
    // as the check after it shows.
    EXPECT_EQ(deep.PixelFormat(), TBitmapPixelFormat::pxDevice);
    EXPECT_EQ(deep.Storage().BitsPerPixel(), 8);
    EXPECT_EQ(deep.PixelFormat(), TBitmapPixelFormat::px8Bit);
    EXPECT_EQ(deep.Canvas().Pixel(0, 0), clBlue);
}

TEST(Bitmap, RunLengthFilesAreDeviceBitmapsWhoseBytesGoOnAChange) {
    const std::string path = test::TestDataPath("bmp/g/pal8rle.bmp");
    TBitmap b;
    b.LoadFromFile(path);
    EXPECT_EQ(b.PixelFormat(), TBitmapPixelFormat::pxDevice);
    EXPECT_TRUE(b.HasKeptFileBytes());
    const TColor topLeft = b.Canvas().Pixel(0, 0);  // reading keeps the bytes
    EXPECT_TRUE(b.HasKeptFileBytes());
    EXPECT_EQ(b.PixelFormat(), TBitmapPixelFormat::px32Bit);

    TBitmap shared;
    shared.Assign(&b);
    // Taking a row pointer counts as a change even if nothing is written, and it drops the file
    // bytes of this copy only.
    shared.ScanLine(0);
    EXPECT_FALSE(shared.HasKeptFileBytes());
    EXPECT_TRUE(b.HasKeptFileBytes());
    const std::vector<uint8_t> out = test::SaveBytes(shared);
    // Bytes 28 and 30 of a BMP file hold the bits per pixel and the compression; 0 means
    // uncompressed.
    EXPECT_EQ(test::Get16(out, 28), 32u);  // the decoded pixels, as the display holds them
    EXPECT_EQ(test::Get32(out, 30), 0u);
    TBitmap reloaded;
    test::LoadBytes(reloaded, out);
    EXPECT_EQ(reloaded.Canvas().Pixel(0, 0), topLeft);
}

TEST(Bitmap, ChangesAreNotified) {
    TBitmap b;
    int changes = 0;
    b.OnChange = [&](void*) { ++changes; };
    b.SetSize(2, 2);
    b.SetPixelFormat(TBitmapPixelFormat::px24Bit);
    b.Canvas().FillRect(Rect(0, 0, 1, 1));
    b.SetTransparentColor(clRed);
    // One notification for each of the four calls: size, format, fill and transparent colour.
    EXPECT_EQ(changes, 4);
    EXPECT_TRUE(b.Modified());
}

}  // namespace
}  // namespace varnel

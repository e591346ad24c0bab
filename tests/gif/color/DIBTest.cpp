/*
 * Checks a writer that builds an 8- or 24-bit DIB file image in memory and loads it into a bitmap,
 * and a reader that hands out a bitmap's rows in a requested format. The first RowAddress call
 * creates the writer's buffer, the test fills rows through the returned pointers, and Commit or
 * destruction passes the image to the bitmap. Header bytes are therefore examined between those
 * two points, because Commit empties FileImage. Pixel results are read back from the bitmap
 * itself.
 */
#include "gif/color/DIB.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ColorTestUtil.h"
#include "gif/GIFException.h"
#include "platform/Exceptions.h"

namespace varnel {
namespace {

// The top byte is widened before the shift, since a byte of 128 or more moved 24 places would not
// fit a signed int. Offsets count from the file start, so header field n sits at 14 + n.
uint32_t Le32(const std::vector<uint8_t>& bytes, size_t offset) {
    return bytes[offset] | (bytes[offset + 1] << 8) | (bytes[offset + 2] << 16) | (static_cast<uint32_t>(bytes[offset + 3]) << 24);
}

// E must be named by the caller while F is deduced. An exception of an unrelated type is not
// caught here and fails the test through the framework.
template <class E, class F>
void ExpectError(F&& f, const std::string& message) {
    try {
        f();
        ADD_FAILURE() << "no exception, expected " << message;
    } catch (const E& e) {
        EXPECT_EQ(e.Message(), message);
    }
}

// Red rises while blue falls, and the two are never equal, so swapped channels show up. Entry 1 is
// red 1, green 100, blue 254; past 255 the red and blue bytes wrap.
std::vector<TPaletteEntry> Ramp(int count) {
    std::vector<TPaletteEntry> entries;
    for (int i = 0; i < count; ++i)
        entries.push_back(TPaletteEntry{static_cast<uint8_t>(i), static_cast<uint8_t>(100 + i / 2), static_cast<uint8_t>(255 - i), 4});
    return entries;
}

TEST(DIBWriterTest, RowLayoutIsPaddedAndBottomUp) {
    struct Case {
        TBitmapPixelFormat format;
        int64_t headerSize, rowBytes;
    };
    // Header size includes the colour table: 40 + 256 * 4 = 1064 for 8 bits. Rows are padded to
    // four bytes, so three pixels take 3 -> 4 or 9 -> 12 bytes.
    for (const Case& c : {Case{TBitmapPixelFormat::px8Bit, 1064, 4}, Case{TBitmapPixelFormat::px24Bit, 40, 12}}) {
        TBitmap bitmap;
        TDIBWriter writer(bitmap, c.format, 3, 2, nullptr);
        uint8_t* row0 = writer.RowAddress(0);
        uint8_t* row1 = writer.RowAddress(1);
        // Taken after the RowAddress calls, which make the buffer; the pointer differences below
        // need both pointers in this same buffer.
        const std::vector<uint8_t>& file = writer.FileImage();
        const uint8_t* pixels = file.data() + 14 + c.headerSize;
        EXPECT_EQ(writer.RowBytes(), c.rowBytes);
        EXPECT_EQ(static_cast<int64_t>(file.size()), 14 + c.headerSize + 2 * c.rowBytes);
        EXPECT_EQ(row0 - pixels, c.rowBytes);  // logical row 0 is the last row in memory
        EXPECT_EQ(row1 - pixels, 0);
        EXPECT_EQ(Le32(file, 14), 40u);
        EXPECT_EQ(Le32(file, 18), 3u);
        EXPECT_EQ(Le32(file, 22), 2u);
        EXPECT_EQ(file[28], c.format == TBitmapPixelFormat::px8Bit ? 8 : 24);
        EXPECT_EQ(Le32(file, 30), 0u);  // uncompressed
    }
}

TEST(DIBWriterTest, ColorTableIsThePaletteCompletedWithBlack) {
    struct Case {
        int paletteEntries;  // -1: no palette
        uint32_t important;
    };
    // Covers a short palette, none at all, and one with more entries than the table holds, which
    // is cut to 256.
    for (const Case& c : {Case{16, 16}, Case{-1, 0}, Case{300, 256}}) {
        SCOPED_TRACE(c.paletteEntries);
        const std::vector<TPaletteEntry> entries = Ramp(std::max(c.paletteEntries, 0));
        TPaletteHandle palette(c.paletteEntries < 0 ? nullptr : CreatePalette(entries));
        TBitmap bitmap;
        TDIBWriter writer(bitmap, TBitmapPixelFormat::px8Bit, 3, 2, palette.Get());
        // Touching a row is what gives Commit something to store. Only this pixel is set, so the
        // zeros expected at the end also show that the buffer starts cleared.
        writer.RowAddress(0)[0] = 7;
        const std::vector<uint8_t> file = writer.FileImage();
        EXPECT_EQ(Le32(file, 14 + 32), 256u);  // colours used
        EXPECT_EQ(Le32(file, 14 + 36), c.important);
        writer.Commit();
        EXPECT_TRUE(writer.FileImage().empty());

        ASSERT_EQ(bitmap.PixelFormat(), TBitmapPixelFormat::px8Bit);
        const std::vector<TRGBQuad>& table = bitmap.Storage().ColorTable();
        ASSERT_EQ(table.size(), 256u);
        for (size_t i = 0; i < 256; ++i) {
            const TRGBQuad expected =
                i < c.important ? TRGBQuad{entries[i].peBlue, entries[i].peGreen, entries[i].peRed, 0} : TRGBQuad{};
            EXPECT_EQ(table[i], expected) << i;
        }
        EXPECT_EQ(test::Indices(bitmap), (std::vector<uint8_t>{7, 0, 0, 0, 0, 0}));
    }
}

TEST(DIBWriterTest, CommitsTwentyFourBitRows) {
    TBitmap bitmap;
    {
        TDIBWriter writer(bitmap, TBitmapPixelFormat::px24Bit, 2, 2, nullptr);
        for (int32_t y = 0; y < 2; ++y) {
            uint8_t* row = writer.RowAddress(y);
            for (int x = 0; x < 2; ++x) {
                // Gives 0, 1, 10 and 11 over the four pixels, so a flipped row or column changes
                // the result.
                row[3 * x] = static_cast<uint8_t>(10 * y + x);  // blue
                row[3 * x + 1] = 100;
                row[3 * x + 2] = 200;
            }
        }
        // Destruction commits.
    }
    ASSERT_EQ(bitmap.PixelFormat(), TBitmapPixelFormat::px24Bit);
    EXPECT_EQ(test::Colors24(bitmap),
              (std::vector<TColor>{RGB(200, 100, 0), RGB(200, 100, 1), RGB(200, 100, 10), RGB(200, 100, 11)}));
}

TEST(DIBWriterTest, WriterWithoutRowsLeavesTheBitmapAlone) {
    // Size and format both differ from the writer's, so an unwanted commit would be noticed.
    auto bitmap = test::Bitmap24(2, 1, [](int32_t x, int32_t) { return RGB(1, 2, static_cast<uint8_t>(x)); });
    { TDIBWriter writer(*bitmap, TBitmapPixelFormat::px8Bit, 5, 5, nullptr); }
    EXPECT_EQ(bitmap->PixelFormat(), TBitmapPixelFormat::px24Bit);
    EXPECT_EQ(test::Colors24(*bitmap), (std::vector<TColor>{RGB(1, 2, 0), RGB(1, 2, 1)}));
}

TEST(DIBWriterTest, RefusesBadArgumentsAndRows) {
    TBitmap bitmap;
    ExpectError<GIFException>([&] { TDIBWriter w(bitmap, TBitmapPixelFormat::px4Bit, 3, 2, nullptr); }, "Unsupported PixelFormat");
    ExpectError<GIFException>([&] { TDIBWriter w(bitmap, TBitmapPixelFormat::px32Bit, 3, 2, nullptr); }, "Unsupported PixelFormat");
    // A negative height is refused too, not read as a request for top-down rows.
    for (auto [w, h] : {std::pair{0, 2}, std::pair{3, 0}, std::pair{-3, 2}, std::pair{3, -2}})
        ExpectError<GIFException>([&] { TDIBWriter writer(bitmap, TBitmapPixelFormat::px8Bit, w, h, nullptr); },
                                  "Invalid image dimensions");

    TDIBWriter writer(bitmap, TBitmapPixelFormat::px8Bit, 3, 2, nullptr);
    ExpectError<EInvalidGraphicOperation>([&] { writer.RowAddress(-1); }, "Scan line index out of range");
    ExpectError<EInvalidGraphicOperation>([&] { writer.RowAddress(2); }, "Scan line index out of range");

    // A size beyond the image limit fails when the buffer is made, not before.
    TDIBWriter huge(bitmap, TBitmapPixelFormat::px24Bit, 60000, 60000, nullptr);
    // Each row needs 180000 bytes, making about 10.8 billion in total, more than 32 bits can
    // count.
    ExpectError<EOutOfMemory>([&] { huge.RowAddress(0); }, "Failed to allocate memory for GIF DIB");
}

TEST(DIBReaderTest, ConvertsTheCallersBitmap) {
    TBitmap bitmap;
    {
        // Declared before the writer so that it is destroyed after it: the commit at the end of
        // the scope still finds the palette alive.
        TPaletteHandle palette(CreatePalette(Ramp(4)));
        TDIBWriter writer(bitmap, TBitmapPixelFormat::px8Bit, 4, 1, palette.Get());
        for (uint8_t x = 0; x < 4; ++x) writer.RowAddress(0)[x] = x;
    }
    ASSERT_EQ(bitmap.PixelFormat(), TBitmapPixelFormat::px8Bit);
    // The reader converts the bitmap passed in, not a private copy, so the caller's pixel format
    // changes as well.
    const TDIBReader reader(bitmap, TBitmapPixelFormat::px24Bit);
    EXPECT_EQ(bitmap.PixelFormat(), TBitmapPixelFormat::px24Bit);
    const std::vector<TPaletteEntry> ramp = Ramp(4);
    const uint8_t* row = reader.ConstRowAddress(0);
    for (size_t x = 0; x < 4; ++x)
        EXPECT_EQ(RGB(row[3 * x + 2], row[3 * x + 1], row[3 * x]), ColorOf(ramp[x])) << x;
    ExpectError<EInvalidGraphicOperation>([&] { reader.ConstRowAddress(1); }, "Scan line index out of range");
}

}  // namespace
}  // namespace varnel

/*
 * Exercises TDIBWriter, which collects rows in a buffer and hands them to a bitmap on Commit or
 * destruction, and TDIBReader, which converts a bitmap in place and gives read access to its rows.
 * The buffer appears with the first RowAddress call and is gone after Commit, so a writer that was
 * never asked for a row changes nothing. The central check builds a BMP file by hand, loads it
 * through the bitmap's own reader and demands equal bits, colour table and header. Refused
 * arguments are checked by exception type and exact message.
 */
#include "color/DIB.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ColorTestUtil.h"
#include "color/ColorErrors.h"
#include "platform/Exceptions.h"
#include "platform/Stream.h"

namespace varnel {
namespace {

// Passes only if f throws E, or a class derived from it, with exactly this message. An exception
// of another type is not caught here and fails the test.
template <class E, class F>
void ExpectError(F&& f, const std::string& message) {
    try {
        f();
        ADD_FAILURE() << "no exception, expected " << message;
    } catch (const E& e) {
        EXPECT_EQ(e.Message(), message);
    }
}

// Red rises, blue falls and green starts at 100, so exchanged channels show up. From i = 256 the
// casts wrap, which the 300-entry case reaches. The flag value 4 is nonzero, so copying it into
// the fourth byte of a colour table entry would be noticed.
std::vector<TPaletteEntry> Ramp(int count) {
    std::vector<TPaletteEntry> entries;
    for (int i = 0; i < count; ++i)
        entries.push_back(TPaletteEntry{static_cast<uint8_t>(i), static_cast<uint8_t>(100 + i / 2), static_cast<uint8_t>(255 - i), 4});
    return entries;
}

// Rows are padded to a multiple of four bytes: three pixels need 3 bytes at 8 bits and are stored
// in 4, and need 9 bytes at 24 bits and are stored in 12.
TEST(DIBWriterTest, RowLayoutIsPaddedAndBottomUp) {
    struct Case {
        TBitmapPixelFormat format;
        int64_t rowBytes;
    };
    for (const Case& c : {Case{TBitmapPixelFormat::px8Bit, 4}, Case{TBitmapPixelFormat::px24Bit, 12}}) {
        TBitmap bitmap;
        TDIBWriter writer(bitmap, c.format, 3, 2, nullptr);
        EXPECT_EQ(writer.PixelBuffer(), nullptr);  // nothing before the first row
        uint8_t* row0 = writer.RowAddress(0);
        uint8_t* row1 = writer.RowAddress(1);
        EXPECT_EQ(writer.RowBytes(), c.rowBytes);
        EXPECT_EQ(writer.PixelBufferSize(), 2 * c.rowBytes);
        EXPECT_EQ(row0 - writer.PixelBuffer(), c.rowBytes);  // logical row 0 is the last row in memory
        EXPECT_EQ(row1 - writer.PixelBuffer(), 0);
    }
}

// The BMP file the writer stands for, made by hand: 14-byte file header, 40-byte information
// header, a 256-entry table, bottom-up rows.
std::vector<uint8_t> BmpFile(int32_t width, int32_t height, int bits, const std::vector<TPaletteEntry>& palette,
                             const std::vector<std::vector<uint8_t>>& rowsTopDown) {
    // 40 bytes of information header plus 256 * 4 bytes of colour table make 1064.
    const uint32_t headerSize = bits == 8 ? 1064 : 40;
    // The bits are rounded up to whole 32-bit words and then turned into bytes: 3 pixels at 24
    // bits give (72 + 31) / 32 = 3 words, or 12 bytes.
    const uint32_t stride = uint32_t((width * bits + 31) / 32 * 4);
    std::vector<uint8_t> f;
    // Writes the lowest byte first, as BMP fields are little-endian: put(1078, 4) appends 0x36,
    // 0x04, 0, 0.
    auto put = [&](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) f.push_back(uint8_t(v >> (8 * i)));
    };
    f.push_back('B');
    f.push_back('M');
    put(14 + headerSize + stride * uint32_t(height), 4);
    put(0, 4);
    put(14 + headerSize, 4);
    put(40, 4);
    put(uint32_t(width), 4);
    // A positive height declares the rows bottom-up, which the loop at the end matches by starting
    // from the last row.
    put(uint32_t(height), 4);
    put(1, 2);
    put(uint32_t(bits), 2);
    put(0, 4);  // compression
    put(0, 4);  // image size
    put(0, 4);
    put(0, 4);
    put(bits == 8 ? 256 : 0, 4);
    // Only real palette entries count as important, at most 256, while an 8-bit file's table has
    // 256 entries regardless, padded with black.
    put(bits == 8 ? uint32_t(std::min<size_t>(palette.size(), 256)) : 0, 4);
    if (bits == 8)
        for (size_t i = 0; i < 256; ++i) {
            const TPaletteEntry e = i < palette.size() ? palette[i] : TPaletteEntry{};
            f.insert(f.end(), {e.peBlue, e.peGreen, e.peRed, 0});
        }
    for (int32_t y = height - 1; y >= 0; --y) {
        std::vector<uint8_t> row(rowsTopDown[size_t(y)].begin(), rowsTopDown[size_t(y)].begin() + width * bits / 8);
        row.resize(stride, 0);
        f.insert(f.end(), row.begin(), row.end());
    }
    return f;
}

// What the writer commits is what the bitmap's BMP reader makes of that file.
TEST(DIBWriterTest, CommitsWhatTheBmpReaderMakesOfItsFile) {
    struct Case {
        TBitmapPixelFormat format;
        int paletteEntries;  // -1: no palette
    };
    const Case cases[] = {{TBitmapPixelFormat::px8Bit, 16},
                          {TBitmapPixelFormat::px8Bit, -1},
                          {TBitmapPixelFormat::px8Bit, 300},
                          {TBitmapPixelFormat::px24Bit, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.format) << " " << c.paletteEntries);
        const int bits = c.format == TBitmapPixelFormat::px8Bit ? 8 : 24;
        const std::vector<TPaletteEntry> entries = Ramp(std::max(c.paletteEntries, 0));
        TPaletteHandle palette(c.paletteEntries < 0 ? nullptr : CreatePalette(entries));
        const std::vector<std::vector<uint8_t>> rows = {{7, 8, 9, 10, 11, 12, 13, 14, 15}, {1, 2, 3, 4, 5, 6, 7, 8, 9}};
        TBitmap actual;
        TDIBWriter writer(actual, c.format, 3, 2, palette.Get());
        // The last row is requested first: an address follows from the row number, not from the
        // order of the calls.
        for (int32_t y : {1, 0}) {
            uint8_t* row = writer.RowAddress(y);
            std::copy_n(rows[size_t(y)].begin(), 3 * bits / 8, row);
        }
        // Commit gives up the buffer, so the row pointers obtained above must not be used after
        // it.
        writer.Commit();
        EXPECT_EQ(writer.PixelBuffer(), nullptr);

        TBitmap expected;
        TMemoryStream file(BmpFile(3, 2, bits, c.paletteEntries < 0 ? std::vector<TPaletteEntry>{} : entries, rows));
        expected.LoadFromStream(file);
        EXPECT_EQ(actual.PixelFormat(), expected.PixelFormat());
        EXPECT_EQ(actual.Width(), 3);
        EXPECT_EQ(actual.Height(), 2);
        EXPECT_EQ(actual.Storage().Bits(), expected.Storage().Bits());
        EXPECT_EQ(actual.Storage().ColorTable(), expected.Storage().ColorTable());
        EXPECT_EQ(actual.Storage().Header(), expected.Storage().Header());
        if (bits == 8) {
            // The first entries are the palette's with red and blue exchanged, the rest black.
            const std::vector<TRGBQuad>& table = actual.Storage().ColorTable();
            ASSERT_EQ(table.size(), 256u);
            const size_t important = std::min<size_t>(entries.size(), c.paletteEntries < 0 ? 0 : 256);
            EXPECT_EQ(actual.Storage().Header().ColorsImportant, important);
            for (size_t i = 0; i < 256; ++i)
                EXPECT_EQ(table[i], (i < important ? TRGBQuad{entries[i].peBlue, entries[i].peGreen, entries[i].peRed, 0}
                                                   : TRGBQuad{}))
                    << i;
        }
    }
}

TEST(DIBWriterTest, CommitsTwentyFourBitRows) {
    TBitmap bitmap;
    {
        TDIBWriter writer(bitmap, TBitmapPixelFormat::px24Bit, 2, 2, nullptr);
        for (int32_t y = 0; y < 2; ++y) {
            uint8_t* row = writer.RowAddress(y);
            for (int x = 0; x < 2; ++x) {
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

// The writer is set up for 5 by 5 pixels at 8 bits, but RowAddress is never called, so its
// destructor has nothing to commit and the old 24-bit pixels survive.
TEST(DIBWriterTest, WriterWithoutRowsLeavesTheBitmapAlone) {
    auto bitmap = test::Bitmap24(2, 1, [](int32_t x, int32_t) { return RGB(1, 2, static_cast<uint8_t>(x)); });
    { TDIBWriter writer(*bitmap, TBitmapPixelFormat::px8Bit, 5, 5, nullptr); }
    EXPECT_EQ(bitmap->PixelFormat(), TBitmapPixelFormat::px24Bit);
    EXPECT_EQ(test::Colors24(*bitmap), (std::vector<TColor>{RGB(1, 2, 0), RGB(1, 2, 1)}));
}

TEST(DIBWriterTest, RefusesBadArgumentsAndRows) {
    TBitmap bitmap;
    ExpectError<GIFException>([&] { TDIBWriter w(bitmap, TBitmapPixelFormat::px4Bit, 3, 2, nullptr); }, "Unsupported PixelFormat");
    ExpectError<GIFException>([&] { TDIBWriter w(bitmap, TBitmapPixelFormat::px32Bit, 3, 2, nullptr); }, "Unsupported PixelFormat");
    for (const auto& size : {std::pair{0, 2}, std::pair{3, 0}, std::pair{-3, 2}, std::pair{3, -2}})
        ExpectError<GIFException>([&] { TDIBWriter writer(bitmap, TBitmapPixelFormat::px8Bit, size.first, size.second, nullptr); },
                                  "Invalid image dimensions");

    TDIBWriter writer(bitmap, TBitmapPixelFormat::px8Bit, 3, 2, nullptr);
    ExpectError<EInvalidGraphicOperation>([&] { writer.RowAddress(-1); }, "Scan line index out of range");
    ExpectError<EInvalidGraphicOperation>([&] { writer.RowAddress(2); }, "Scan line index out of range");

    // A size beyond the image limit fails when the buffer is made, not before.
    TDIBWriter huge(bitmap, TBitmapPixelFormat::px24Bit, 60000, 60000, nullptr);
    // 60000 * 3 bytes per row times 60000 rows is 10.8 billion bytes, more than 32 bits can count.
    ExpectError<EOutOfMemory>([&] { huge.RowAddress(0); }, "Failed to allocate memory for GIF DIB");
}

TEST(DIBReaderTest, ConvertsTheCallersBitmap) {
    TBitmap bitmap;
    {
        // Destructors run in reverse order, so the writer commits while the palette handle is
        // still open, and both are finished before the reader starts.
        TPaletteHandle palette(CreatePalette(Ramp(4)));
        TDIBWriter writer(bitmap, TBitmapPixelFormat::px8Bit, 4, 1, palette.Get());
        for (uint8_t x = 0; x < 4; ++x) writer.RowAddress(0)[x] = x;
    }
    ASSERT_EQ(bitmap.PixelFormat(), TBitmapPixelFormat::px8Bit);
    // The constructor converts the caller's own bitmap, not a copy, so the 8-bit indices are gone
    // afterwards.
    const TDIBReader reader(bitmap, TBitmapPixelFormat::px24Bit);
    EXPECT_EQ(bitmap.PixelFormat(), TBitmapPixelFormat::px24Bit);
    const std::vector<TPaletteEntry> ramp = Ramp(4);
    const uint8_t* row = reader.ConstRowAddress(0);
    // Index 2, for example, must have become the ramp's third colour: red 2, green 101, blue 253,
    // stored blue first.
    for (size_t x = 0; x < 4; ++x)
        EXPECT_EQ(RGB(row[3 * x + 2], row[3 * x + 1], row[3 * x]), ColorOf(ramp[x])) << x;
    ExpectError<EInvalidGraphicOperation>([&] { reader.ConstRowAddress(1); }, "Scan line index out of range");
}

}  // namespace
}  // namespace varnel

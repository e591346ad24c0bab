// TPNGImage: the chunk-list rules of loading, saving and Assign, conversions with BMP at the
// graphics level, and the unit's registration.
#include <gtest/gtest.h>

#include "PNGTestSupport.h"
#include "graphics/FileFormats.h"
#include "graphics/Picture.h"
#include "png/PNGChunks.h"
#include "png/PNGImage.h"
#include "support/TestSupport.h"

namespace varnel {
namespace {

using test::Bytes;
using test::Chunk;

// Reads the list held in memory, whereas test::ChunkTypes reads a written file. The two can
// differ, since a save may add or leave out chunks.
std::vector<std::string> ListTypes(TPNGImage& image) {
    std::vector<std::string> types;
    for (int i = 0; i < image.Chunks().Count(); ++i) {
        const TChunkType& t = image.Chunks().Item(i).TypeCode();
        types.emplace_back(t.begin(), t.end());
    }
    return types;
}

// Builds unfiltered rows: a filter byte 0, then 3 × w samples. The inner x counts samples, not
// pixels, and values wrap at 256. For 4 × 3 pixels this gives three rows of 13 bytes.
Bytes RGBRows(int w, int h) {
    Bytes raw;
    for (int y = 0; y < h; ++y) {
        raw.push_back(0);
        for (int x = 0; x < 3 * w; ++x) raw.push_back(static_cast<uint8_t>(x * 29 + y * 7));
    }
    return raw;
}

TEST(PNGImage, KeepsGammaDropsTextAndJoinsImageData) {
    const Bytes compressed = test::Deflate(RGBRows(4, 3));
    // The cut falls in the middle of the zlib stream, so neither IDAT can be inflated alone and
    // the loader has to join them in order.
    const size_t half = compressed.size() / 2;
    const Bytes gama = test::BE32(50000);
    const Bytes file = test::PNGFile({Chunk("IHDR", test::IHDRData(4, 3, 8, 2)), Chunk("gAMA", gama),
                                      Chunk("tEXt", {'T', 0, 'x'}),
                                      Chunk("IDAT", Bytes(compressed.begin(), compressed.begin() + long(half))),
                                      Chunk("IDAT", Bytes(compressed.begin() + long(half), compressed.end())),
                                      Chunk("IEND", {})});
    TPNGImage kept;
    kept.SetKeepImageData(true);
    test::LoadPNG(kept, file);
    EXPECT_EQ(Bytes(kept.Chunks().Find<TChunkIDAT>()->Bytes().begin(), kept.Chunks().Find<TChunkIDAT>()->Bytes().end()),
              compressed);
    // By default the decoded image data is released; a save rebuilds it from the bitmap.
    TPNGImage image;
    test::LoadPNG(image, file);
    EXPECT_TRUE(image.Chunks().Find<TChunkIDAT>()->Bytes().empty());
    const Bytes written = test::SavePNG(image);
    // Whether the image data was kept or released must not show in the file: both images save to
    // the same bytes.
    EXPECT_EQ(written, test::SavePNG(kept));
    const auto chunks = test::SplitChunks(written);
    EXPECT_EQ(test::ChunkTypes(written), (std::vector<std::string>{"IHDR", "gAMA", "IDAT", "IEND"}));
    EXPECT_EQ(chunks[1].Data, gama);
    const auto decoded = test::LibpngReference(written);
    ASSERT_TRUE(decoded);
    // The bitmap holds samples already mapped by gamma 50000, and LibpngReference applies the same
    // mapping, so the two sides can be compared directly.
    EXPECT_EQ(decoded->Pixels, test::BitmapPixels(image).Pixels);
    EXPECT_EQ(test::PngcheckFailure(written), "");
}

TEST(PNGImage, SixteenBitGreyBecomesAPaletteImageWithAGreyRamp) {
    Bytes raw;
    // Each row is a filter byte and two big-endian 16-bit samples, 0x1234 and 0xABCD.
    for (int y = 0; y < 2; ++y) raw.insert(raw.end(), {0, 0x12, 0x34, 0xAB, 0xCD});
    TPNGImage image;
    test::LoadPNG(image, test::SimplePNG(2, 2, 16, 0, raw));
    const auto chunks = test::SplitChunks(test::SavePNG(image));
    EXPECT_EQ(chunks[0].Data, test::IHDRData(2, 2, 8, 3));
    ASSERT_EQ(chunks[1].Type, "PLTE");
    // 256 entries of three bytes. The loop below reads the middle byte of each, so entry k must
    // have green equal to k.
    ASSERT_EQ(chunks[1].Data.size(), 768u);
    for (size_t k = 0; k < 256; ++k) EXPECT_EQ(chunks[1].Data[3 * k + 1], k);
}

TEST(PNGImage, NewPaletteGoesAfterTheChunksThatMustPrecedeIt) {
    Bytes raw = {0, 0x12, 0x34};
    TPNGImage image;
    // The PNG standard wants gAMA before PLTE. The source has no PLTE, so the save has to find a
    // place for the new one behind gAMA, not directly after IHDR.
    test::LoadPNG(image, test::SimplePNG(1, 1, 16, 0, raw,
                                         {Chunk("gAMA", test::BE32(100000)), Chunk("sBIT", {12}), Chunk("bKGD", {0, 1})}));
    const Bytes written = test::SavePNG(image);
    // sBIT and bKGD describe 16-bit grey samples and are left out of the 8-bit palette image.
    EXPECT_EQ(test::ChunkTypes(written), (std::vector<std::string>{"IHDR", "gAMA", "PLTE", "IDAT", "IEND"}));
    EXPECT_EQ(test::PngcheckFailure(written), "");
}

TEST(PNGImage, OnlyTruecolourTransparencyCountsAndIsWrittenBack) {
    TPNGImage rgb;
    // For truecolour, tRNS names one colour as three 16-bit samples, here 1, 2, 3, which is the
    // image's only pixel.
    test::LoadPNG(rgb, test::SimplePNG(1, 1, 8, 2, {0, 1, 2, 3}, {Chunk("tRNS", {0, 1, 0, 2, 0, 3})}));
    EXPECT_TRUE(rgb.Transparent());
    const Bytes written = test::SavePNG(rgb);
    EXPECT_EQ(test::ChunkTypes(written), (std::vector<std::string>{"IHDR", "tRNS", "IDAT", "IEND"}));
    EXPECT_EQ(test::SplitChunks(written)[1].Data, (Bytes{0, 1, 0, 2, 0, 3}));

    TPNGImage palette;
    // For a palette image tRNS holds one alpha byte per entry. Entry 0 is given alpha 0, yet the
    // image must not report itself transparent, and the chunk is left out of the save.
    test::LoadPNG(palette, test::SimplePNG(1, 1, 8, 3, {0, 0}, {Chunk("PLTE", {9, 9, 9}), Chunk("tRNS", {0})}));
    EXPECT_FALSE(palette.Transparent());
    EXPECT_EQ(test::ChunkTypes(test::SavePNG(palette)), (std::vector<std::string>{"IHDR", "PLTE", "IDAT", "IEND"}));
}

TEST(PNGImage, AssignFromABitmapKeepsTheListAndFromAPNGReplacesIt) {
    TBitmap bitmap;
    bitmap.SetPixelFormat(TBitmapPixelFormat::px24Bit);
    bitmap.SetSize(1, 1);
    bitmap.ScanLine(0)[0] = 2;  // blue 2 on the white of a new bitmap
    TPNGImage fresh;
    // A new image gets only the three chunks that a truecolour file needs; no gAMA is made up for
    // it.
    fresh.Assign(&bitmap);
    EXPECT_EQ(ListTypes(fresh), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));

    TPNGImage source;
    test::LoadPNG(source, test::SimplePNG(1, 1, 8, 2, {0, 1, 2, 3},
                                          {Chunk("gAMA", test::BE32(100000)), Chunk("teSt", {5})}));
    // A filter set chosen on the source shows below that Assign copies this setting as well as the
    // chunks, the unknown teSt among them.
    source.SetFilterSet(pfNone | pfUp);
    TPNGImage copy;
    copy.Assign(&source);
    EXPECT_EQ(ListTypes(copy), ListTypes(source));
    EXPECT_EQ(copy.FilterSet(), pfNone | pfUp);
    EXPECT_EQ(test::SavePNG(copy), test::SavePNG(source));

    // The gAMA chunk stays through a bitmap's Assign and maps its samples on saving.
    copy.Assign(&bitmap);
    // Only the pixels were replaced, so gAMA and teSt are still in the list after the bitmap's
    // Assign.
    EXPECT_EQ(ListTypes(copy), ListTypes(source));
    const auto* gamma = copy.Chunks().Find<TChunkGAMA>();
    ASSERT_NE(gamma, nullptr);
    const auto& encode = gamma->EncodeTable();
    // The bitmap stores blue first but the file stores red first: after the filter byte come the
    // two 255s of white, then blue 2, each sent through the encode table.
    EXPECT_EQ(test::ImageData(test::SavePNG(copy)), (Bytes{0, encode[255], encode[255], encode[2]}));
}

TEST(PNGImage, FailedLoadLeavesAnEmptyImage) {
    TPNGImage image;
    // A good load first gives the image content, so the checks at the end show that a failed load
    // discards the old pixels too. Six bytes are two rows of one filter byte and two samples.
    test::LoadPNG(image, test::SimplePNG(2, 2, 8, 0, Bytes(6, 0)));
    Bytes bad = test::SimplePNG(2, 2, 8, 0, Bytes(6, 0));
    bad[1] = 'Q';
    EXPECT_THROW(test::LoadPNG(image, bad), EPNGImageException);
    EXPECT_TRUE(image.Empty());
    EXPECT_EQ(image.Width(), 0);
}

TEST(PNGImage, SelfAssignNilAssignAndAnEmptiedListKeepTheirPixels) {
    TPNGImage image;
    // Gamma 45455 gives an exponent of almost exactly 1, so no 8-bit sample changes. The values 5
    // and 6 can therefore be expected again below, after gAMA has gone from the list.
    test::LoadPNG(image, test::SimplePNG(2, 1, 8, 0, {0, 5, 6}, {Chunk("gAMA", test::BE32(45455))}));
    // Assign from a PNG replaces the list with the source's. With the same object on both sides,
    // emptying the list before copying would lose every chunk.
    image.Assign(&image);
    EXPECT_EQ(ListTypes(image), (std::vector<std::string>{"IHDR", "gAMA", "IDAT", "IEND"}));
    EXPECT_EQ(image.Width(), 2);

    // With the list emptied, the save has to build its chunks from the bitmap alone. The grey
    // header is gone, so the 8-bit pixels are written as palette indices with a PLTE.
    image.Chunks().Clear();
    const Bytes written = test::SavePNG(image);
    EXPECT_EQ(test::ChunkTypes(written), (std::vector<std::string>{"IHDR", "PLTE", "IDAT", "IEND"}));
    EXPECT_EQ(test::ImageData(written), (Bytes{0, 5, 6}));

    image.Assign(nullptr);
    EXPECT_TRUE(image.Empty());
}

// A BMP read by the bitmap and written by the PNG codec decodes, with an independent decoder,
// to the bitmap's colours.
TEST(Conversion, BMPToPNG) {
    for (const char* name : {"pal1.bmp", "pal4.bmp", "pal4rle.bmp", "pal8.bmp", "pal8rle.bmp", "pal8topdown.bmp",
                             "pal8os2.bmp", "rgb16.bmp", "rgb16-565.bmp", "rgb24.bmp", "rgb32.bmp", "rgb32bf.bmp"}) {
        SCOPED_TRACE(name);
        TBitmap bitmap;
        bitmap.LoadFromFile(test::TestDataPath(std::string("bmp/g/") + name));
        TPNGImage png;
        // The new image has no gAMA, so the bitmap's values reach the file unmapped and the
        // reference decoder applies no table to them.
        png.Assign(&bitmap);
        const Bytes written = test::SavePNG(png);
        EXPECT_EQ(test::PngcheckFailure(written), "");
        const auto decoded = test::LibpngReference(written);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->Pixels, test::BitmapPixels(bitmap).Pixels);
    }
}

TEST(Conversion, PNGToBMPAndBack) {
    // The number is the bit count expected of the reread BMP: 2-bit grey is stored at 4 bits,
    // 16-bit grey at 8, and truecolour at 24 with its alpha dropped.
    const std::pair<const char*, int> cases[] = {{"basn0g01.png", 1}, {"basn0g02.png", 4}, {"basn3p04.png", 4},
                                                 {"basn0g16.png", 8}, {"basi3p08.png", 8}, {"basn2c16.png", 24},
                                                 {"basn6a08.png", 24}, {"tbrn2c08.png", 24}};
    for (const auto& [name, bits] : cases) {
        SCOPED_TRACE(name);
        TPNGImage png;
        png.LoadFromFile(test::TestDataPath(std::string("png/") + name));
        TBitmap bmp;
        bmp.Assign(&png);
        TMemoryStream bmpBytes;
        bmp.SaveToStream(bmpBytes);
        TBitmap reread;
        // Saving leaves the position behind the written bytes, so the load needs it back at the
        // start.
        bmpBytes.SetPosition(0);
        reread.LoadFromStream(bmpBytes);
        EXPECT_EQ(reread.Storage().BitsPerPixel(), bits);
        EXPECT_EQ(test::BitmapPixels(reread).Pixels, test::BitmapPixels(png).Pixels);

        // And the BMP's bitmap written as PNG again: the same pixels.
        TPNGImage again;
        // Any gamma of the source file is already in the pixels, and the BMP passes on no gAMA
        // chunk, so the second PNG must decode to these values without further mapping.
        again.Assign(&reread);
        const auto decoded = test::LibpngReference(test::SavePNG(again));
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->Pixels, test::BitmapPixels(png).Pixels);
    }
}

TEST(PNGUnit, RegistersThePNGExtensionOnceForNestedStarts) {
    // Starts are counted: the second call must not add another row, and each start needs its own
    // FinalizePNGUnit. The format list is one shared instance, so leaving out a finalize would
    // leave the row behind for later tests.
    InitializePNGUnit();
    InitializePNGUnit();
    const auto rows = [] {
        int n = 0;
        for (const TFileFormat& row : TFileFormatsList::Instance().Rows())
            if (row.GraphicClass == &TPNGImage::StaticClass()) {
                EXPECT_EQ(row.Extension, "png");
                EXPECT_EQ(row.Description, "Portable Graphics Network");
                ++n;
            }
        return n;
    };
    EXPECT_EQ(rows(), 1);
    // The extension is registered in lower case but found in upper case, so the lookup ignores
    // case.
    EXPECT_EQ(TFileFormatsList::Instance().FindExt("PNG"), &TPNGImage::StaticClass());

    TPicture picture;
    // This load stands between start and finalize because the picture needs the registered row to
    // find TPNGImage for the extension.
    picture.LoadFromFile(test::TestDataPath("png/basn2c08.png"));
    EXPECT_STREQ(picture.Graphic()->ClassName(), "TPNGImage");
    EXPECT_EQ(picture.Width(), 32);

    // The first finalize only takes back the nested start, and the row stays. It goes with the
    // second, when no start is left open.
    FinalizePNGUnit();
    EXPECT_EQ(rows(), 1);
    FinalizePNGUnit();
    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(TFileFormatsList::Instance().FindExt("png"), nullptr);
}

}  // namespace
}  // namespace varnel

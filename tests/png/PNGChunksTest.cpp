// Header, palette, transparency and gamma chunks: what they give the bitmap on loading and
// what they write back.
#include <gtest/gtest.h>

#include <algorithm>

#include "PNGTestSupport.h"
#include "png/PNGChunks.h"
#include "png/PNGImage.h"

namespace varnel {
namespace {

using test::Bytes;
using test::Chunk;

// Loads small PNG files built in memory, or drives gamma chunks directly, then checks the bitmap's
// colour table, pixels and transparency and the chunks that saving produces. The helpers turn
// palettes and saved transparency data into values that compare directly. Where a gamma chunk is
// used without an image, AfterLoad has to follow SetGammaValue before the tables are read.
// PaletteData wraps its components at 256, so entry 256 starts with the same red as entry 0.
Bytes PaletteData(int entries, uint8_t first = 0) {
    Bytes data;
    for (int k = 0; k < entries; ++k)
        data.insert(data.end(), {static_cast<uint8_t>(first + k), static_cast<uint8_t>(k * 2), static_cast<uint8_t>(k * 3)});
    return data;
}

std::vector<TColor> TableColors(TPNGImage& image) {
    std::vector<TColor> colors;
    for (const TRGBQuad& q : image.Storage().ColorTable()) colors.push_back(ColorOf(q));
    return colors;
}

TEST(PaletteChunk, EntryCountsAndSizes) {
    struct Case {
        uint8_t Depth;
        int DataBytes;
        int ExpectedEntries;  // -1: the palette message
    };
    // 767 bytes is not a multiple of three, and 771 is one entry more than the 256 allowed. A
    // short palette keeps its own length at 8 and 4 bits, while three entries at 2 bits fill a
    // table of 16.
    const Case cases[] = {{8, 768, 256}, {8, 767, -1}, {8, 771, -1}, {8, 9, 3}, {4, 9, 3}, {2, 9, 16}, {1, 6, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.Depth) << "-bit, " << c.DataBytes << " bytes");
        // 257 entries make 771 bytes, the longest case, so the resize only ever cuts and never
        // pads with zeros.
        Bytes plte = PaletteData(257);
        plte.resize(static_cast<size_t>(c.DataBytes));
        // The data is a filter byte and one sample byte, which is enough for a single pixel at
        // each depth used here.
        const Bytes file = test::SimplePNG(1, 1, c.Depth, 3, {0, 0}, {Chunk("PLTE", plte)});
        TPNGImage image;
        if (c.ExpectedEntries < 0) {
            try {
                test::LoadPNG(image, file);
                ADD_FAILURE() << "loaded";
            } catch (const EPNGImageException& e) {
                EXPECT_EQ(e.Message(), test::PNGMessage(SPNGInvalidPalette));
            }
            continue;
        }
        test::LoadPNG(image, file);
        EXPECT_EQ(static_cast<int>(image.Storage().ColorTable().size()), c.ExpectedEntries);
    }
}

TEST(PaletteChunk, TwoBitPaletteOfThreeEntriesRepeatsOverSixteen) {
    TPNGImage image;
    test::LoadPNG(image, test::SimplePNG(1, 1, 2, 3, {0, 0}, {Chunk("PLTE", {10, 11, 12, 20, 21, 22, 30, 31, 32})}));
    const std::vector<TColor> colors = TableColors(image);
    ASSERT_EQ(colors.size(), 16u);
    // The file leaves the fourth 2-bit value undefined, and it must come out black. Table entry 5
    // repeats entry 1, and entry 7 is black like entry 3.
    const TColor given[4] = {RGB(10, 11, 12), RGB(20, 21, 22), RGB(30, 31, 32), clBlack};
    for (size_t k = 0; k < 16; ++k) EXPECT_EQ(colors[k], given[k % 4]) << k;
}

TEST(GammaChunk, TablesFollowTheGammaValue) {
    TChunkList list(nullptr);
    auto& gamma = list.AddNew<TChunkGAMA>();
    EXPECT_EQ(gamma.GammaValue(), 1u);
    gamma.SetGammaValue(45455);  // 100000 / 2.2: the identity
    gamma.AfterLoad();
    for (int i = 0; i < 256; ++i) ASSERT_EQ(gamma.DecodeTable()[i], i);
    gamma.SetGammaValue(100000);
    gamma.AfterLoad();
    // The expected values are 255 * (i / 255)^(1 / 2.2), rounded to nearest: 1 gives 20.5, hence
    // 21, and 64 gives 136.0.
    EXPECT_EQ(gamma.DecodeTable()[1], 21);
    EXPECT_EQ(gamma.DecodeTable()[64], 136);
    EXPECT_EQ(gamma.DecodeTable()[128], 186);
    // Decoding spreads dark samples apart, so 72 values, among them 1 to 20, are reached by no
    // sample and hold 0. Entry 0 is left out of the count because its zero is a real mapping.
    EXPECT_EQ(std::count(gamma.EncodeTable().begin() + 1, gamma.EncodeTable().end(), 0), 72);
    EXPECT_EQ(gamma.DecodeTable(), test::GammaDecodeTable(100000));

    auto& copy = list.AddNew<TChunkGAMA>();
    // AfterLoad is not called on the copy, so the assignment alone has to leave it with matching
    // tables.
    copy.AssignFrom(gamma);
    EXPECT_EQ(copy.EncodeTable(), gamma.EncodeTable());
    gamma.SetGammaValue(0);
    try {
        gamma.AfterLoad();
        ADD_FAILURE() << "no error";
    } catch (const EZeroDivide& e) {
        EXPECT_EQ(e.Message(), "Floating point division by zero");
    }
}

TEST(GammaChunk, PaletteGoesThroughTheTablesBothWays) {
    const Bytes gama = Chunk("gAMA", test::BE32(100000));
    TPNGImage image;
    test::LoadPNG(image, test::SimplePNG(1, 1, 8, 3, {0, 0}, {gama, Chunk("PLTE", {1, 64, 128})}));
    EXPECT_EQ(TableColors(image), std::vector<TColor>{RGB(21, 136, 186)});
    // Saving has to undo the decoding. Samples 127 and 128 both decode to 186, so this round trip
    // relies on the encode table giving the larger one back.
    const Bytes written = test::SavePNG(image);
    for (const auto& c : test::SplitChunks(written)) {
        if (c.Type == "PLTE") {
            EXPECT_EQ(c.Data, (Bytes{1, 64, 128}));
        }
        if (c.Type == "gAMA") {
            EXPECT_EQ(c.Data, test::BE32(100000));
        }
    }
}

TEST(TransparencyChunk, ReadsTheStandardAndTheThreeByteForms) {
    struct Case {
        const char* What;
        uint8_t Depth;
        Bytes Data;
        bool Transparent;
    };
    // Six bytes are read as three big-endian samples: an 8-bit image uses the low bytes, a 16-bit
    // image the high ones, so the 0x99 bytes have no effect. Data that is too short leaves the
    // image opaque without failing the load.
    const Case cases[] = {
        {"3-byte form", 8, {0x10, 0x20, 0x30}, true},
        {"16-bit samples of an 8-bit image", 8, {0x00, 0x10, 0x00, 0x20, 0x00, 0x30}, true},
        {"16-bit samples of a 16-bit image", 16, {0x10, 0x99, 0x20, 0x99, 0x30, 0x99}, true},
        {"too short", 8, {0x10, 0x20}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        // One filter byte plus three samples: 4 bytes at 8 bits, 7 at 16 bits.
        const Bytes raw(1 + 3 * c.Depth / 8, 0);
        TPNGImage image;
        test::LoadPNG(image, test::SimplePNG(1, 1, c.Depth, 2, raw, {Chunk("tRNS", c.Data)}));
        EXPECT_EQ(image.Transparent(), c.Transparent);
        if (c.Transparent) {
            EXPECT_EQ(image.TransparentColor(), RGB(0x10, 0x20, 0x30));
        }
    }
}

// The transparent colour a standard reader takes from a written tRNS chunk.
std::optional<std::array<int, 3>> TransparentSamples(const Bytes& file) {
    for (const auto& c : test::SplitChunks(file))
        if (c.Type == "tRNS" && c.Data.size() == 6)
            return std::array<int, 3>{c.Data[0] << 8 | c.Data[1], c.Data[2] << 8 | c.Data[3], c.Data[4] << 8 | c.Data[5]};
    return std::nullopt;
}

TEST(TransparencyChunk, WritesSixBytesForTruecolourAndNothingForIndexed) {
    TBitmap bitmap;
    bitmap.SetPixelFormat(TBitmapPixelFormat::px24Bit);
    bitmap.SetSize(2, 1);
    bitmap.SetTransparentColor(RGB(1, 2, 3));
    bitmap.SetTransparent(true);
    TPNGImage image;
    image.Assign(&bitmap);
    const Bytes written = test::SavePNG(image);
    EXPECT_EQ(test::ChunkTypes(written), (std::vector<std::string>{"IHDR", "tRNS", "IDAT", "IEND"}));
    EXPECT_EQ(test::PngcheckFailure(written), "");
    EXPECT_EQ(TransparentSamples(written), (std::array<int, 3>{1, 2, 3}));

    bitmap.SetPixelFormat(TBitmapPixelFormat::px8Bit);
    image.Assign(&bitmap);
    EXPECT_EQ(test::ChunkTypes(test::SavePNG(image)), (std::vector<std::string>{"IHDR", "PLTE", "IDAT", "IEND"}));
}

TEST(HeaderChunk, OtherCompressionMethodsLoadAndAreWrittenAsZero) {
    const Bytes file = test::PNGFile(
        {Chunk("IHDR", test::IHDRData(1, 1, 8, 0, 0, 5)), Chunk("IDAT", test::Deflate({0, 7})), Chunk("IEND", {})});
    TPNGImage image;
    test::LoadPNG(image, file);
    EXPECT_EQ(image.ScanLine(0)[0], 7);
    const auto chunks = test::SplitChunks(test::SavePNG(image));
    // The grey image is saved as colour type 3, since its bitmap is indexed.
    EXPECT_EQ(chunks[0].Data, test::IHDRData(1, 1, 8, 3));
}

TEST(HeaderChunk, IndexedBitmapWithoutPaletteWritesNoPalette) {
    TPNGImage image;
    image.SetPixelFormat(TBitmapPixelFormat::px8Bit);
    image.SetSize(1, 1);
    // With an empty colour table the PLTE chunk is left out altogether, not written with zero
    // length.
    image.SetPaletteEntries({});
    EXPECT_EQ(test::ChunkTypes(test::SavePNG(image)), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
}

}  // namespace
}  // namespace varnel

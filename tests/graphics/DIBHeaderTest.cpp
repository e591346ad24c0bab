/*
 * Checks how ParseDIBHeader turns the bytes of a bitmap header into a TDIBHeader under two sets of
 * rules, one for BMP files and one for embedded bitmaps. A TBmpFixture describes the header,
 * PackedDIB lays it out without the file header, and the parser either returns the fields or no
 * value. Where the colour masks lie behind the header, parsing only reports their size, and
 * ReadFollowingMasks must then be called with the bytes that follow. Many tests feed the same
 * bytes to both rule sets, so that a change to one reader's rules shows up against the other.
 */
#include <gtest/gtest.h>

#include <functional>

#include "graphics/BMPTestSupport.h"
#include "graphics/DIBHeader.h"

namespace varnel {
namespace {

using test::TBmpFixture;

// The packed bitmap of a fixture: its file without the 14-byte file header.
std::vector<uint8_t> PackedDIB(const TBmpFixture& f) {
    // The file header is always 14 bytes here, so cutting that many leaves the header, any masks,
    // the colour table and the pixels.
    std::vector<uint8_t> file = f.Bytes();
    return std::vector<uint8_t>(file.begin() + 14, file.end());
}

std::optional<TDIBHeader> Parse(const TBmpFixture& f, const TDIBRules& rules) {
    const std::vector<uint8_t> bytes = PackedDIB(f);
    return ParseDIBHeader(TByteReader(bytes), rules);
}

// Each row is one rule of the table in DIBHeader.h: the same header, read by the BMP file
// reader and by the embedded-bitmap decoder, is taken or refused as that reader's rule says.
TEST(DIBHeader, EachReaderTakesWhatItsRulesSay) {
    // Change edits a default fixture, a 1 by 1 image of 24 bits with a 40-byte header, so each row
    // differs from a valid header only in what it names. The two flags say whether the file rules
    // and the embedded rules accept it.
    struct Case {
        const char* What;
        std::function<void(TBmpFixture&)> Change;
        bool BMPFile;
        bool Embedded;
    };
    // Header sizes are tried on both sides of the limits: 11 bytes is too short for both readers,
    // 16 and 2000 pass only as a file, 1024 passes for both. A height of -2^31 has no positive
    // counterpart in 32 bits, and only the embedded rules refuse it.
    const Case cases[] = {
        {"plain 24-bit info header", [](TBmpFixture&) {}, true, true},
        {"core header", [](TBmpFixture& f) { f.headerSize = 12; }, true, true},
        {"planes 2", [](TBmpFixture& f) { f.planes = 2; }, false, true},
        {"2 bits per pixel", [](TBmpFixture& f) { f.bitsPerPixel = 2; }, true, false},
        {"alpha bit fields",
         [](TBmpFixture& f) { f.bitsPerPixel = 32, f.compression = BI_ALPHABITFIELDS, f.masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000}; },
         false, true},
        {"RLE8 at 4 bits", [](TBmpFixture& f) { f.bitsPerPixel = 4, f.compression = BI_RLE8; }, false, true},
        {"RLE4 with top-down rows", [](TBmpFixture& f) { f.bitsPerPixel = 4, f.compression = BI_RLE4, f.height = -1; }, false, true},
        {"RLE8 at 8 bits", [](TBmpFixture& f) { f.bitsPerPixel = 8, f.compression = BI_RLE8; }, true, true},
        {"16-byte header", [](TBmpFixture& f) { f.headerSize = 16; }, true, false},
        {"2000-byte header", [](TBmpFixture& f) { f.headerSize = 2000; }, true, false},
        {"1024-byte header", [](TBmpFixture& f) { f.headerSize = 1024; }, true, true},
        {"height -2^31", [](TBmpFixture& f) { f.height = INT32_MIN; }, true, false},
        {"11-byte header", [](TBmpFixture& f) { f.headerSize = 11; }, false, false},
        {"width 0", [](TBmpFixture& f) { f.width = 0; }, false, false},
        {"height 0", [](TBmpFixture& f) { f.height = 0; }, false, false},
        {"3 bits per pixel", [](TBmpFixture& f) { f.bitsPerPixel = 3; }, false, false},
        {"bit fields at 24 bits", [](TBmpFixture& f) { f.compression = BI_BITFIELDS, f.masks = {1, 2, 4}; }, false, false},
        {"compression 4", [](TBmpFixture& f) { f.compression = 4; }, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        // A new fixture for each row keeps one row's change from reaching the next.
        TBmpFixture f;
        c.Change(f);
        EXPECT_EQ(Parse(f, kBMPFileDIBRules).has_value(), c.BMPFile);
        EXPECT_EQ(Parse(f, kEmbeddedDIBRules).has_value(), c.Embedded);
    }
}

TEST(DIBHeader, MasksLieBehindShortHeadersAndAtOffset40OfLongOnes) {
    struct Case {
        const char* What;
        const TDIBRules* Rules;
        uint32_t HeaderSize;
        uint32_t Compression;
        std::vector<uint32_t> Masks;  // as the fixture places them
        // 12 for three masks and 16 for four when they lie behind the header; 0 when the header
        // itself holds them.
        uint32_t FollowingMaskBytes;
        uint32_t AlphaMask;
    };
    const std::vector<uint32_t> three = {0xF800, 0x07E0, 0x001F};
    const std::vector<uint32_t> four = {0xF800, 0x07E0, 0x001F, 0x8000};
    // The sizes follow from the masks starting at offset 40: three end at 52 and a fourth, alpha,
    // at 56. A 52-byte header therefore has no alpha mask.
    const Case cases[] = {
        {"40 bytes, BMP file", &kBMPFileDIBRules, 40, BI_BITFIELDS, three, 12, 0},
        {"40 bytes, embedded", &kEmbeddedDIBRules, 40, BI_BITFIELDS, three, 12, 0},
        {"40 bytes with alpha, embedded", &kEmbeddedDIBRules, 40, BI_ALPHABITFIELDS, four, 16, 0},
        {"52 bytes, BMP file", &kBMPFileDIBRules, 52, BI_BITFIELDS, three, 0, 0},
        {"56 bytes hold alpha, BMP file", &kBMPFileDIBRules, 56, BI_BITFIELDS, four, 0, 0x8000},
        {"56 bytes hold alpha, embedded", &kEmbeddedDIBRules, 56, BI_BITFIELDS, four, 0, 0x8000},
        {"108 bytes, embedded", &kEmbeddedDIBRules, 108, BI_BITFIELDS, four, 0, 0x8000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        TBmpFixture f;
        f.headerSize = c.HeaderSize;
        // Bit fields need a depth that allows them; at the fixture's default of 24 bits both
        // readers would refuse the header.
        f.bitsPerPixel = 16;
        f.compression = c.Compression;
        f.masks = c.Masks;
        const std::vector<uint8_t> bytes = PackedDIB(f);
        std::optional<TDIBHeader> h = ParseDIBHeader(TByteReader(bytes), *c.Rules);
        ASSERT_TRUE(h);
        EXPECT_EQ(h->FollowingMaskBytes, c.FollowingMaskBytes);
        if (h->FollowingMaskBytes != 0) {
            EXPECT_EQ(h->RedMask, 0u);  // not read yet
            ASSERT_TRUE(ReadFollowingMasks(*h, TByteReader(bytes).From(h->HeaderSize)));
            // One byte too few, 11 or 15, must fail. The masks are compared after this call, so
            // the failed read must also leave the values from the successful one alone.
            EXPECT_FALSE(ReadFollowingMasks(*h, TByteReader(bytes).Sub(h->HeaderSize, h->FollowingMaskBytes - 1)));
        }
        EXPECT_EQ(h->RedMask, 0xF800u);
        EXPECT_EQ(h->GreenMask, 0x07E0u);
        EXPECT_EQ(h->BlueMask, 0x001Fu);
        // The alpha bit fields row has 0 in its AlphaMask column, but its fourth mask arrives with
        // the following bytes, so 0x8000 is expected there instead.
        EXPECT_EQ(h->AlphaMask, c.Compression == BI_ALPHABITFIELDS ? 0x8000u : c.AlphaMask);
    }
}

TEST(DIBHeader, AnEmbeddedHeaderOf44BytesReadsItsMasksAtOffset40) {
    // The BMP file reader takes the masks of a 44-byte header from behind it; the embedded
    // decoder reads them at offset 40, across the header's end, and refuses the header when
    // they are not there.
    TBmpFixture f;
    f.headerSize = 44;
    f.bitsPerPixel = 16;
    f.compression = BI_BITFIELDS;
    const std::vector<uint8_t> header = PackedDIB(f);  // 44 bytes, no masks
    // The masks would need bytes 40 to 51, and only 40 to 43 exist.
    EXPECT_FALSE(ParseDIBHeader(TByteReader(header), kEmbeddedDIBRules));
    const std::optional<TDIBHeader> file = ParseDIBHeader(TByteReader(header), kBMPFileDIBRules);
    ASSERT_TRUE(file);
    // The file rules accept the same bytes because parsing only announces the 12 mask bytes; their
    // absence would show when they are read.
    EXPECT_EQ(file->FollowingMaskBytes, 12u);
    std::vector<uint8_t> withMasks = header;
    // Appended from offset 44, so the embedded decoder, which starts at 40, sees them one place
    // late: zero as red, 0x7C00 as green.
    for (uint32_t m : {0x7C00u, 0x03E0u, 0x001Fu}) test::Put32(withMasks, m);
    const std::optional<TDIBHeader> embedded = ParseDIBHeader(TByteReader(withMasks), kEmbeddedDIBRules);
    ASSERT_TRUE(embedded);
    EXPECT_EQ(embedded->FollowingMaskBytes, 0u);
    EXPECT_EQ(embedded->RedMask, 0u);  // offset 40: the header's last four (zero) bytes
    EXPECT_EQ(embedded->GreenMask, 0x7C00u);
}

TEST(DIBHeader, FieldsAreReadAsStoredAndShortHeadersReadZeroBeyondTheirEnd) {
    TBmpFixture f;
    f.width = 3;
    // Negative height marks rows stored from the top; Height keeps the sign, and Rows() gives the
    // plain count of 2.
    f.height = -2;
    f.bitsPerPixel = 8;
    f.imageSize = 8;
    f.xPelsPerMeter = 2835;
    f.yPelsPerMeter = -1;
    f.colorsUsed = 5;
    f.colorsImportant = 4;
    std::optional<TDIBHeader> h = Parse(f, kBMPFileDIBRules);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->HeaderSize, 40u);
    EXPECT_EQ(h->Width, 3);
    EXPECT_EQ(h->Height, -2);
    EXPECT_EQ(h->Rows(), 2);
    EXPECT_EQ(h->Planes, 1);
    EXPECT_EQ(h->BitCount, 8);
    EXPECT_EQ(h->Compression, BI_RGB);
    EXPECT_EQ(h->SizeImage, 8u);
    EXPECT_EQ(h->XPelsPerMeter, 2835);
    EXPECT_EQ(h->YPelsPerMeter, -1);
    EXPECT_EQ(h->ColorsUsed, 5u);
    EXPECT_EQ(h->ColorsImportant, 4u);
    // The stored count of 5 wins over the 256 entries that 8 bits could address.
    EXPECT_EQ(h->ColorTableEntries(), 5u);
    EXPECT_EQ(h->ColorEntryBytes(), 4u);

    // A 16-byte header given alone: everything past its planes and depth reads as 0.
    const std::vector<uint8_t> bytes = PackedDIB(f);
    std::vector<uint8_t> shortHeader(bytes.begin(), bytes.begin() + 16);
    // The size is little-endian and below 256, so changing its first byte turns 40 into 16. The
    // cut falls right behind the depth: 4 + 4 + 4 + 2 + 2 bytes.
    shortHeader[0] = 16;
    h = ParseDIBHeader(TByteReader(shortHeader), kBMPFileDIBRules);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->ColorsUsed, 0u);
    // The colour count lay beyond the cut and reads as 0, which stands for a full table, 2^8
    // entries.
    EXPECT_EQ(h->ColorTableEntries(), 256u);
}

TEST(DIBHeader, TheCoreHeightIsSignedOnlyForEmbeddedBitmaps) {
    TBmpFixture f;
    f.headerSize = 12;
    f.bitsPerPixel = 4;
    // A core header stores the height in 16 bits, here all set: 65535 when read unsigned, -1 when
    // read signed.
    f.height = 0xFFFF;
    const std::optional<TDIBHeader> file = Parse(f, kBMPFileDIBRules);
    const std::optional<TDIBHeader> embedded = Parse(f, kEmbeddedDIBRules);
    ASSERT_TRUE(file && embedded);
    EXPECT_EQ(file->Height, 65535);
    EXPECT_EQ(embedded->Height, -1);
    // A core header has no field for the colour count, so the table size comes from the depth
    // alone: 2^4 entries, of 3 bytes each.
    EXPECT_EQ(file->ColorTableEntries(), 16u);
    EXPECT_EQ(file->ColorEntryBytes(), 3u);
}

}  // namespace
}  // namespace varnel

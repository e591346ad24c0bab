// Reading and mending EXIF blocks in place: what a photo step changes, what it must leave, and
// blocks that point outside themselves or back into themselves.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "image/ExifBlock.h"
#include "support/ExifProbe.h"

namespace varnel {
namespace {

using test::TExifProbe;

constexpr uint32_t kExifAt = 80;
constexpr uint32_t kGpsAt = 110;
constexpr uint32_t kGpsValuesAt = 140;
constexpr uint32_t kThumbnailDirectoryAt = 164;
constexpr uint32_t kThumbnailAt = 194;
constexpr size_t kBlockSize = 200;
// The GPS rationals are filled with this byte, so that a copy of them left behind shows.
constexpr uint8_t kGpsByte = 0x47;

// A block as cameras lay it out: the first directory (make, orientation 6, EXIF and GPS links,
// one more entry), the make's text, the EXIF directory (pixel size as a short and a long), the
// GPS directory with three rationals, and last the thumbnail's directory and its JPEG bytes.
std::vector<uint8_t> CameraBlock(bool bigEndian) {
    std::vector<uint8_t> b(kBlockSize, 0);
    const auto put = [&](size_t at, uint32_t value, int size) {
        for (int i = 0; i < size; ++i)
            b.at(at + static_cast<size_t>(i)) =
                static_cast<uint8_t>(bigEndian ? value >> (8 * (size - 1 - i)) : value >> (8 * i));
    };
    const auto entry = [&](size_t at, uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
        put(at, tag, 2);
        put(at + 2, type, 2);
        put(at + 4, count, 4);
        put(at + 8, value, type == 3 && count == 1 ? 2 : 4);
    };
    b[0] = b[1] = bigEndian ? 'M' : 'I';
    put(2, 42, 2);
    put(4, 8, 4);
    put(8, 5, 2);
    entry(10, 0x010F, 2, 6, 74);  // Make, its text after the directory
    entry(22, 0x0112, 3, 1, 6);
    entry(34, 0x8769, 4, 1, kExifAt);
    entry(46, 0x8825, 4, 1, kGpsAt);
    entry(58, 0x9999, 3, 1, 7);
    put(70, kThumbnailDirectoryAt, 4);
    std::copy_n("Canon", 6, b.begin() + 74);
    put(kExifAt, 2, 2);
    entry(kExifAt + 2, 0xA002, 3, 1, 100);
    entry(kExifAt + 14, 0xA003, 4, 1, 50);
    put(kGpsAt, 2, 2);
    entry(kGpsAt + 2, 0x0001, 2, 2, bigEndian ? 0x4E000000 : 0x4E);  // "N"
    entry(kGpsAt + 14, 0x0002, 5, 3, kGpsValuesAt);
    std::fill_n(b.begin() + kGpsValuesAt, 24, kGpsByte);
    put(kThumbnailDirectoryAt, 2, 2);
    entry(kThumbnailDirectoryAt + 2, 0x0201, 4, 1, kThumbnailAt);
    entry(kThumbnailDirectoryAt + 14, 0x0202, 4, 1, 6);
    std::copy_n("\xFF\xD8\xFF\xD9TH", 6, b.begin() + kThumbnailAt);
    return b;
}

bool Holds(const std::vector<uint8_t>& block, const std::vector<uint8_t>& part) {
    return std::search(block.begin(), block.end(), part.begin(), part.end()) != block.end();
}

class ExifBlock : public ::testing::TestWithParam<bool> {};

TEST_P(ExifBlock, ReadsAndSetsOrientationAndPixelSize) {
    std::vector<uint8_t> block = CameraBlock(GetParam());
    EXPECT_EQ(ExifOrientation(block), 6);
    EXPECT_EQ(ExifText(block, 0x010F), "Canon");
    EXPECT_TRUE(HasExifLocation(block));
    SetExifOrientation(block, 1);
    // A width beyond a short's range turns the short entry into a long one.
    SetExifPixelSize(block, 70000, 40);
    EXPECT_EQ(ExifOrientation(block), 1);
    const TExifProbe probe(block);
    EXPECT_EQ(probe.Entry(kExifAt, 0xA002), (std::pair<uint16_t, uint32_t>{4, 70000}));
    EXPECT_EQ(probe.Entry(kExifAt, 0xA003), (std::pair<uint16_t, uint32_t>{4, 40}));
    EXPECT_EQ(block.size(), kBlockSize);
}

TEST_P(ExifBlock, ThumbnailAtTheEndIsCutOff) {
    std::vector<uint8_t> block = CameraBlock(GetParam());
    DropExifThumbnail(block);
    ASSERT_EQ(block.size(), kThumbnailDirectoryAt);
    EXPECT_EQ(TExifProbe(block).NextDirectory(8), 0u);
    // Everything before it is as it was, but the link.
    std::vector<uint8_t> expected = CameraBlock(GetParam());
    expected.resize(kThumbnailDirectoryAt);
    std::fill_n(expected.begin() + 70, 4, uint8_t{0});
    EXPECT_EQ(block, expected);
}

TEST_P(ExifBlock, ThumbnailBeforeKeptDataIsClearedInPlace) {
    std::vector<uint8_t> block = CameraBlock(GetParam());
    // The EXIF directory is moved after the thumbnail: the block cannot end before it.
    std::vector<uint8_t> tail(block.begin() + kExifAt, block.begin() + kGpsAt);
    block.insert(block.end(), tail.begin(), tail.end());
    const uint32_t movedExif = static_cast<uint32_t>(kBlockSize);
    block[34 + 8] = block[34 + 9] = block[34 + 10] = block[34 + 11] = 0;
    if (GetParam()) {
        block[34 + 11] = static_cast<uint8_t>(movedExif);
    } else {
        block[34 + 8] = static_cast<uint8_t>(movedExif);
    }
    DropExifThumbnail(block);
    EXPECT_EQ(block.size(), kBlockSize + tail.size());
    EXPECT_FALSE(Holds(block, {'T', 'H'}));
    EXPECT_EQ(TExifProbe(block).Entry(movedExif, 0xA002), (std::pair<uint16_t, uint32_t>{3, 100}));
}

TEST_P(ExifBlock, LocationLeavesNoTrace) {
    std::vector<uint8_t> block = CameraBlock(GetParam());
    DropExifLocation(block);
    EXPECT_FALSE(HasExifLocation(block));
    EXPECT_FALSE(Holds(block, std::vector<uint8_t>(3, kGpsByte)));
    const TExifProbe probe(block);
    EXPECT_EQ(probe.Get(8, 2), 4u);
    // The entries after it moved up, and the thumbnail's link with them.
    EXPECT_EQ(probe.Entry(8, 0x9999), (std::pair<uint16_t, uint32_t>{3, 7}));
    EXPECT_EQ(probe.NextDirectory(8), kThumbnailDirectoryAt);
    EXPECT_EQ(ExifText(block, 0x010F), "Canon");
    EXPECT_EQ(ExifOrientation(block), 6);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, ExifBlock, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Motorola" : "Intel"; });

// Every mending on a block; none may reach outside it or loop.
void MendEverything(std::vector<uint8_t> block) {
    const int orientation = ExifOrientation(block);
    EXPECT_TRUE(orientation >= 1 && orientation <= 8);
    (void)ExifText(block, 0x010F);
    (void)HasExifLocation(block);
    SetExifOrientation(block, 1);
    SetExifPixelSize(block, 0xFFFFFFFF, 1);
    DropExifLocation(block);
    DropExifThumbnail(block);
    EXPECT_LE(block.size(), kBlockSize);
}

TEST(ExifBlockHostile, EveryCutOfTheBlockIsMendedWithinIt) {
    const std::vector<uint8_t> block = CameraBlock(false);
    for (size_t size = 0; size <= block.size(); ++size) MendEverything({block.begin(), block.begin() + size});
}

TEST(ExifBlockHostile, LinksOutsideAndBackIntoTheBlock) {
    struct TDamage {
        const char* Name;
        size_t At;
        uint32_t Value;
        int Size = 4;
    };
    const TDamage damages[] = {
        {"first directory past the end", 4, 0xFFFFFFF0},
        {"entry count past the end", 8, 0xFFFF, 2},
        {"EXIF directory is the first one", 34 + 8, 8},
        {"GPS directory is the first one", 46 + 8, 8},
        {"GPS directory past the end", 46 + 8, 0xFFFFFFF0},
        {"GPS values past the end", kGpsAt + 14 + 8, 0xFFFFFFF0},
        {"GPS values of a huge count", kGpsAt + 14 + 4, 0xFFFFFFFF},
        {"thumbnail directory is the first one", 70, 8},
        {"thumbnail directory is the EXIF one", 70, kExifAt},
        {"thumbnail of a huge length", kThumbnailDirectoryAt + 14 + 8, 0xFFFFFFFF},
        {"thumbnail past the end", kThumbnailDirectoryAt + 2 + 8, 0xFFFFFFF0},
        {"make's text past the end", 10 + 8, 0xFFFFFFF0},
    };
    for (const TDamage& damage : damages) {
        SCOPED_TRACE(damage.Name);
        std::vector<uint8_t> block = CameraBlock(false);
        for (int i = 0; i < damage.Size; ++i)
            block[damage.At + static_cast<size_t>(i)] = static_cast<uint8_t>(damage.Value >> (8 * i));
        MendEverything(block);
    }
}

TEST(ExifBlockHostile, NotABlockIsLeftAlone) {
    const std::vector<std::vector<uint8_t>> blocks = {
        {}, {'I', 'I'}, {'I', 'I', 42}, {'M', 'M', 0, 42, 0, 0, 0}, {'X', 'X', 42, 0, 8, 0, 0, 0}, {'I', 'I', 43, 0, 8, 0, 0, 0}};
    for (std::vector<uint8_t> block : blocks) {
        const std::vector<uint8_t> before = block;
        EXPECT_EQ(ExifOrientation(block), 1);
        SetExifOrientation(block, 3);
        DropExifLocation(block);
        DropExifThumbnail(block);
        EXPECT_EQ(block, before);
    }
}

}  // namespace
}  // namespace varnel

// A JPEG file's metadata segments: read from camera files, written into a compressed file and
// read back the same, and segments that do not fit their file.
#include <gtest/gtest.h>

#include <string>

#include "graphics/JPEGMetadata.h"
#include "support/TestSupport.h"

namespace varnel {
namespace {

std::string Text(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// The smallest start of a JFIF file: its start, its JFIF segment, and the end.
const std::vector<uint8_t> kJFIF = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1,
                                    0,    0,    0xFF, 0xD9};

TEST(JPEGMetadata, CameraFilesGiveTheirSegments) {
    TImageInfo nokia;
    ReadJPEGMetadata(test::ReadFileBytes(test::TestDataPath("metadata/exif-iptc_nokia-n70_640x480.jpg")), nokia);
    EXPECT_EQ(Text(nokia.Exif).substr(0, 2), "II");
    EXPECT_NE(Text(nokia.Exif).find("N70-1"), std::string::npos);
    // The IPTC city inside the Photoshop block (resource 0x0404).
    EXPECT_NE(Text(nokia.Iptc).find("Budapest"), std::string::npos);
    EXPECT_EQ(Text(nokia.Iptc).substr(0, 4), "8BIM");

    TImageInfo pixel;
    ReadJPEGMetadata(test::ReadFileBytes(test::TestDataPath("metadata/exif-gps-xmp-mpf_pixel8pro_1904x1377.jpg")), pixel);
    EXPECT_NE(Text(pixel.Xmp).find("<x:xmpmeta"), std::string::npos);
    EXPECT_NE(Text(pixel.Exif).find("Pixel 8 Pro"), std::string::npos);
    EXPECT_EQ(pixel.Orientation, 1);

    TImageInfo sideways;
    ReadJPEGMetadata(test::ReadFileBytes(test::TestDataPath("orientation/Landscape_6.jpg")), sideways);
    EXPECT_EQ(sideways.Orientation, 6);
}

TEST(JPEGMetadata, WrittenSegmentsReadBackTheSameAfterTheJFIFSegment) {
    TImageInfo info;
    info.Exif = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0};
    info.Xmp = {'<', 'x', '/', '>'};
    // Too long for one segment each: spread over several, and joined again.
    info.Iptc.assign(70000, 'i');
    info.Comments = {"first", std::string(66000, 'c'), "\xC3\xA9t\xC3\xA9"};
    const std::vector<uint8_t> file = WithJPEGMetadata(kJFIF, info);
    EXPECT_TRUE(std::equal(kJFIF.begin(), kJFIF.begin() + 20, file.begin())) << "the JFIF segment stays first";
    EXPECT_EQ(file[20], 0xFF);
    EXPECT_EQ(file[21], 0xE1);
    TImageInfo read;
    ReadJPEGMetadata(file, read);
    EXPECT_EQ(read.Exif, info.Exif);
    EXPECT_EQ(read.Xmp, info.Xmp);
    EXPECT_EQ(read.Iptc, info.Iptc);
    ASSERT_EQ(read.Comments.size(), 4u);
    EXPECT_EQ(read.Comments[0], "first");
    EXPECT_EQ(read.Comments[1].size() + read.Comments[2].size(), 66000u);
    EXPECT_EQ(read.Comments[3], info.Comments[2]);
    EXPECT_FALSE(HoldsJPEGMetadata(TImageInfo{}));
}

TEST(JPEGMetadata, AnEXIFBlockTooLargeForItsSegmentIsLeftOut) {
    TImageInfo info;
    info.Exif.assign(0xFFFF, 'e');
    EXPECT_EQ(WithJPEGMetadata(kJFIF, info), kJFIF);
}

TEST(JPEGMetadata, CommentsNotInUTF8AreReadAsLatin1) {
    const std::vector<uint8_t> file = {0xFF, 0xD8, 0xFF, 0xFE, 0, 5, 'c', 0xE9, 0, 0xFF, 0xD9};
    TImageInfo info;
    ReadJPEGMetadata(file, info);
    ASSERT_EQ(info.Comments.size(), 1u);
    EXPECT_EQ(info.Comments[0], "c\xC3\xA9");
}

TEST(JPEGMetadata, SegmentsThatDoNotFitTheirFileEndTheReading) {
    const std::vector<std::vector<uint8_t>> files = {
        {0xFF, 0xD8, 0xFF, 0xE1, 0xFF, 0xFF, 'E', 'x', 'i', 'f', 0, 0},  // longer than the file
        {0xFF, 0xD8, 0xFF, 0xE1, 0, 1},                                  // shorter than its length
        {0xFF, 0xD8, 0xFF, 0xE1},                                        // no length
        {0xFF, 0xD8, 0xFF, 0xFF, 0xFF, 0xFF},                            // only fill bytes
        {0xFF, 0xD8, 0x00, 0xFF, 0xFE, 0, 3, 'x'},                       // no marker where one belongs
    };
    for (const std::vector<uint8_t>& file : files) {
        TImageInfo info;
        ReadJPEGMetadata(file, info);
        EXPECT_TRUE(info.Empty());
    }
}

}  // namespace
}  // namespace varnel

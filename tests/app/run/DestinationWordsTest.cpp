// The command line's format words, read from the destination table.
#include <gtest/gtest.h>

#include "app/run/ConvertRun.h"
#include "app/run/DestinationWords.h"

namespace varnel {
namespace {

// Eight rows give ten words: JPEG and TIFF add their names after jpg and tif, while JPEG XL gives
// jxl alone.
TEST(DestinationWords, ExtensionAndFormatNameOfEveryRowInTableOrder) {
    EXPECT_EQ(DestinationWords(), (std::vector<std::string>{"bmp", "jpg", "jpeg", "png", "gif", "webp", "avif", "tif", "tiff", "jxl"}));
}

TEST(DestinationWords, EachWordFindsTheRowOfItsExtensionInAnyCase) {
    const struct {
        const char* word;
        const char* extension;
    } cases[] = {{"bmp", "BMP"}, {"JPG", "JPG"}, {"jPeG", "JPG"}, {"png", "PNG"}, {"GIF", "GIF"}, {"WebP", "WEBP"}, {"AVIF", "AVIF"}, {"tif", "TIF"}, {"TIFF", "TIF"}, {"JXL", "JXL"}};
    for (const auto& c : cases) {
        const int index = DestinationIndexOfWord(c.word);
        // Stops at a word that was not found, because -1 cast to size_t below would index far
        // outside the table.
        ASSERT_GE(index, 0) << c.word;
        EXPECT_EQ(DestinationFormats()[static_cast<size_t>(index)]->ExtensionText, c.extension) << c.word;
    }
}

// A word must match whole: a prefix, a trailing space or a piece of the row's ComboText such as
// "image" finds nothing.
TEST(DestinationWords, OtherWordsFindNoRow) {
    for (const char* word : {"", "pcx", "image", "bm", "gif ", "(*.gif)"})
        EXPECT_EQ(DestinationIndexOfWord(word), -1) << '"' << word << '"';
}

}  // namespace
}  // namespace varnel

// The eight EXIF placings of a picture's pixels, frames and canvas, against the picture each
// one must show upright.
#include <gtest/gtest.h>

#include "image/ImageOrientation.h"

namespace varnel {
namespace {

const TDecodeContext& Context() { return TDecodeContext::Default(); }

// A 3 × 2 grey picture whose samples are 1 to 6, row by row.
TImagePixels Numbered() {
    TImagePixels pixels(3, 2, TSampleLayout::Grey, 8, Context());
    uint8_t value = 1;
    for (int32_t y = 0; y < 2; ++y)
        for (uint8_t& sample : pixels.MutableRow(y)) sample = value++;
    return pixels;
}

std::vector<std::vector<uint8_t>> Rows(const TImagePixels& pixels) {
    std::vector<std::vector<uint8_t>> rows;
    for (int32_t y = 0; y < pixels.Height(); ++y) rows.emplace_back(pixels.Row(y).begin(), pixels.Row(y).end());
    return rows;
}

TEST(ImageOrientation, PlacesPixelsForEachOfTheEightValues) {
    // Stored:  1 2 3
    //          4 5 6
    const std::vector<std::vector<std::vector<uint8_t>>> upright = {
        {{1, 2, 3}, {4, 5, 6}},          // 1 as stored
        {{3, 2, 1}, {6, 5, 4}},          // 2 mirrored left and right
        {{6, 5, 4}, {3, 2, 1}},          // 3 turned half way
        {{4, 5, 6}, {1, 2, 3}},          // 4 mirrored top and bottom
        {{1, 4}, {2, 5}, {3, 6}},        // 5 transposed
        {{4, 1}, {5, 2}, {6, 3}},        // 6 turned a quarter clockwise
        {{6, 3}, {5, 2}, {4, 1}},        // 7 transposed across the other diagonal
        {{3, 6}, {2, 5}, {1, 4}},        // 8 turned a quarter anticlockwise
    };
    for (int orientation = 1; orientation <= 8; ++orientation)
        EXPECT_EQ(Rows(Oriented(Numbered(), orientation, Context())), upright[static_cast<size_t>(orientation - 1)])
            << "orientation " << orientation;
}

TEST(ImageOrientation, KeepsWideSamplesAndPalette) {
    TImagePixels wide(2, 1, TSampleLayout::RGBA, 16, Context());
    for (size_t i = 0; i < 8; ++i) wide.MutableRow16(0)[i] = static_cast<uint16_t>(1000 * (i + 1));
    const TImagePixels turned = Oriented(wide, 6, Context());
    ASSERT_EQ(turned.Width(), 1);
    ASSERT_EQ(turned.Height(), 2);
    EXPECT_EQ(turned.Row16(0)[0], 1000);
    EXPECT_EQ(turned.Row16(1)[3], 8000);

    TImagePixels indexed(2, 1, TSampleLayout::Indexed, 8, Context());
    indexed.SetPalette({{1, 2, 3, 255}, {4, 5, 6, 0}});
    indexed.MutableRow(0)[1] = 1;
    const TImagePixels mirrored = Oriented(indexed, 2, Context());
    EXPECT_EQ(mirrored.Palette(), indexed.Palette());
    EXPECT_EQ(mirrored.Row(0)[0], 1);
}

TEST(ImageOrientation, MovesFramesWithTheCanvas) {
    // A 1 × 1 frame at (2, 0) of a 4 × 3 canvas: its top-right corner.
    TImage image;
    image.SetSize(4, 3);
    TImagePixels dot(1, 1, TSampleLayout::Grey, 8, Context());
    TImageFrame frame;
    frame.Pixels = dot;
    frame.Left = 2;
    std::vector<TImageFrame> frames{frame};
    image.SetFrames(frames);
    Orient(image, 6, Context());
    EXPECT_EQ(image.Width(), 3);
    EXPECT_EQ(image.Height(), 4);
    // A quarter turn clockwise takes the top edge to the right edge.
    EXPECT_EQ(image.Frames(Context())[0].Left, 2);
    EXPECT_EQ(image.Frames(Context())[0].Top, 2);
}

}  // namespace
}  // namespace varnel

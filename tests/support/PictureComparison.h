// A test's check that two decoded pictures are the same: canvas, loop count, information and
// every frame with its placing, timing and samples.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>

#include "image/Image.h"

namespace varnel::test {

// Width and height are asserted because the loop takes its row numbers from the first picture and
// uses them on the second. The first row that differs ends the check, so a wrong picture gives one
// row failure and not one for each row.
inline void ExpectSamePixels(const TImagePixels& a, const TImagePixels& b) {
    ASSERT_EQ(a.Width(), b.Width());
    ASSERT_EQ(a.Height(), b.Height());
    EXPECT_EQ(a.Layout(), b.Layout());
    EXPECT_EQ(a.BitsPerSample(), b.BitsPerSample());
    EXPECT_EQ(a.Palette(), b.Palette());
    for (int32_t y = 0; y < a.Height(); ++y) ASSERT_TRUE(std::ranges::equal(a.Row(y), b.Row(y))) << "row " << y;
}

inline void ExpectSamePicture(TImage& a, TImage& b, const TDecodeContext& context) {
    EXPECT_EQ(a.Width(), b.Width());
    EXPECT_EQ(a.Height(), b.Height());
    EXPECT_EQ(a.LoopCount(), b.LoopCount());
    EXPECT_EQ(a.Info(), b.Info());
    const std::vector<TImageFrame>& framesA = a.Frames(context);
    const std::vector<TImageFrame>& framesB = b.Frames(context);
    // The loop below indexes both lists by the first one's length, so a different count has to
    // stop here.
    ASSERT_EQ(framesA.size(), framesB.size());
    for (size_t i = 0; i < framesA.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_EQ(framesA[i].Left, framesB[i].Left);
        EXPECT_EQ(framesA[i].Top, framesB[i].Top);
        EXPECT_EQ(framesA[i].DelayMilliseconds, framesB[i].DelayMilliseconds);
        EXPECT_EQ(framesA[i].Disposal, framesB[i].Disposal);
        EXPECT_EQ(framesA[i].Blend, framesB[i].Blend);
        // A fatal failure in there leaves that function alone; the frames after this one are still
        // compared.
        ExpectSamePixels(framesA[i].Pixels, framesB[i].Pixels);
    }
}

}  // namespace varnel::test

// Size requests: what their texts mean and what size each makes of a picture. The sizes are
// those vipsthumbnail (8.14) gives for the same requests, measured once on blank pictures.
#include <gtest/gtest.h>

#include "resize/ResizeGeometry.h"

namespace varnel {
namespace {

// Runs size requests through TResizeGeometry::Parse and checks two things: the size that
// TargetSize makes of a picture, and the canonical text that Text gives back. Requests outside the
// grammar must yield an empty optional.
struct TSizeCase {
    int32_t Width, Height;
    const char* Request;
    int32_t TargetWidth, TargetHeight;
};

// Boxes are fitted with the proportions kept: 1001 × 667 in 256x256 gives 667 × 256 / 1001 =
// 170.6, so 171. Halves go up, as 2 × 9 at width 1 gives 4.5 and so 5, and no side falls below 1,
// as 1 × 1000 in 100x100 shows. A trailing > leaves a picture alone that would otherwise grow.
constexpr TSizeCase kSizes[] = {
    {1000, 750, "256x256", 256, 192},
    {750, 1000, "256x256", 192, 256},
    {1001, 667, "256x256", 256, 171},
    {999, 333, "100x100", 100, 33},
    {1, 1000, "100x100", 1, 100},
    {1000, 1, "100x100", 100, 1},
    {1, 1000, "x100", 1, 100},
    {3, 7, "2x2", 1, 2},
    {7, 3, "2x2", 2, 1},
    {101, 51, "50", 50, 25},
    {5, 1000, "10", 10, 2000},
    {1000, 5, "x3", 600, 3},
    {1001, 1001, "500x500", 500, 500},
    {2, 2, "3x3", 3, 3},
    {2, 2, "3x3>", 2, 2},
    {4000, 3000, "2048x2048>", 2048, 1536},
    {640, 480, "2048x2048>", 640, 480},
    {2, 9, "1", 1, 5},
    {4, 10, "1", 1, 3},
    {10, 5, "3", 3, 2},
    {1, 1, "50%", 1, 1},
    {5, 5, "50%", 3, 3},
    {101, 51, "50%", 51, 26},
    {333, 200, "25%", 83, 50},
    {10, 10, "15%", 2, 2},
    {5, 3, "150%", 8, 5},
    {1, 7, "50%", 1, 4},
    {5, 3, "150%>", 5, 3},
};

TEST(ResizeGeometry, GivesTheSizesOfThePeerForTheSameRequests) {
    for (const TSizeCase& size : kSizes) {
        const std::optional<TResizeGeometry> geometry = TResizeGeometry::Parse(size.Request);
        // Stops the test here, as the optional is dereferenced below.
        ASSERT_TRUE(geometry) << size.Request;
        int32_t width = 0, height = 0;
        geometry->TargetSize(size.Width, size.Height, width, height);
        EXPECT_EQ(width, size.TargetWidth) << size.Width << "x" << size.Height << " " << size.Request;
        EXPECT_EQ(height, size.TargetHeight) << size.Width << "x" << size.Height << " " << size.Request;
    }
}

TEST(ResizeGeometry, ReadsTheRequestsAndRefusesAnythingElse) {
    // Leading zeros are dropped, so 007x8 reads back as 7x8.
    const std::pair<const char*, const char*> canonical[] = {
        {"800x600", "800x600"},       {"800", "800"},   {"x600", "x600"},   {"50%", "50%"}, {"12.5%", "12.5%"},
        {"2048x2048>", "2048x2048>"}, {"007x8", "7x8"}, {"150%>", "150%>"},
    };
    for (const auto& [text, expected] : canonical) {
        const std::optional<TResizeGeometry> geometry = TResizeGeometry::Parse(text);
        ASSERT_TRUE(geometry) << text;
        EXPECT_EQ(geometry->Text(), expected);
    }
    // A height may stand alone after the x, but a width followed by a bare x is refused, as are
    // zeros, signs, spaces, exponents and a capital X.
    for (const char* wrong : {"", ">", "x", "0x10", "10x0", "10x", "-5", "5x-5", "%", "0%", "-1%", "abc", "10 x 10",
                              "10x10>>", "1000001", "nan%", "1e9%", "10x10%", "10X10"})
        EXPECT_FALSE(TResizeGeometry::Parse(wrong)) << wrong;
}

}  // namespace
}  // namespace varnel

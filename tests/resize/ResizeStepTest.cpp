// The size step on whole pictures: animations resized frame by frame with their places, the
// size asked for reckoned from the file's own size when the reader gave the picture smaller,
// and the turn and flip of the options.
#include <gtest/gtest.h>

#include "resize/ResizeStep.h"
#include "resize/SizeOptions.h"

namespace varnel {
namespace {

const TDecodeContext& Context() {
    return TDecodeContext::Default();
}

TImagePixels Filled(int32_t width, int32_t height, uint8_t value) {
    TImagePixels pixels(width, height, TSampleLayout::Grey, 8, Context());
    for (int32_t y = 0; y < height; ++y) std::fill(pixels.MutableRow(y).begin(), pixels.MutableRow(y).end(), value);
    return pixels;
}

TFormatOptions Asking(std::initializer_list<std::pair<const TOptionDescriptor*, const char*>> values) {
    TFormatOptions options;
    for (const auto& [option, text] : values) options.Set(option->Name, *option->Canonical(text));
    return options;
}

TEST(ResizeStep, ResizesEveryFrameOfAnAnimationTheSameWay) {
    TImage animation;
    animation.SetSize(40, 20);
    std::vector<TImageFrame> frames;
    frames.push_back(TImageFrame{Filled(40, 20, 10)});
    frames.push_back(TImageFrame{Filled(10, 6, 200), 20, 8, 70});
    animation.SetFrames(std::move(frames));
    ResizeAsAsked(animation, Asking({{&ResizeOption(), "50%"}}), Context());
    ASSERT_EQ(animation.Width(), 20);
    ASSERT_EQ(animation.Height(), 10);
    const std::vector<TImageFrame>& resized = animation.Frames(Context());
    ASSERT_EQ(resized.size(), 2u);
    EXPECT_EQ(resized[0].Pixels.Width(), 20);
    EXPECT_EQ(resized[1].Left, 10);
    EXPECT_EQ(resized[1].Top, 4);
    EXPECT_EQ(resized[1].Pixels.Width(), 5);
    EXPECT_EQ(resized[1].Pixels.Height(), 3);
    EXPECT_EQ(resized[1].DelayMilliseconds, 70);
    EXPECT_EQ(resized[1].Pixels.Row(1)[2], 200);
}

TEST(ResizeStep, ReckonsTheSizeFromTheFilesOwnSize) {
    // A reader gave a 200 × 100 picture at 50 × 25: 50% of it is 100 × 50, not 25 × 13. After a
    // quarter turn the file's size turns with it.
    for (const bool turned : {false, true}) {
        TImage picture(turned ? Filled(25, 50, 90) : Filled(50, 25, 90));
        picture.SetNaturalSize({200, 100}, {50, 25});
        ResizeAsAsked(picture, Asking({{&ResizeOption(), "50%"}}), Context());
        EXPECT_EQ(picture.Width(), turned ? 50 : 100);
        EXPECT_EQ(picture.Height(), turned ? 100 : 50);
        EXPECT_EQ(picture.FirstFrame(Context()).Pixels.Row(3)[3], 90);
    }
    // A picture drawn at the size asked for already is left as it is.
    TImage drawn(Filled(64, 32, 7));
    drawn.SetNaturalSize({16, 8}, {64, 32});
    ResizeAsAsked(drawn, Asking({{&ResizeOption(), "400%"}}), Context());
    EXPECT_EQ(drawn.Width(), 64);
}

TEST(ResizeStep, TurnsThenFlips) {
    TImagePixels numbered(3, 2, TSampleLayout::Grey, 8, Context());
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x)
            numbered.MutableRow(y)[static_cast<size_t>(x)] = static_cast<uint8_t>(1 + 3 * y + x);
    // Stored 1 2 3 / 4 5 6; turned clockwise 4 1 / 5 2 / 6 3, then mirrored 1 4 / 2 5 / 3 6;
    // turned the other way 3 6 / 2 5 / 1 4, then mirrored top to bottom the same.
    const struct {
        const char* Rotate;
        const char* Flip;
        std::vector<uint8_t> Rows;
    } cases[] = {{"90", "none", {4, 1, 5, 2, 6, 3}},      {"90", "horizontal", {1, 4, 2, 5, 3, 6}},
                 {"180", "none", {6, 5, 4, 3, 2, 1}},     {"270", "vertical", {1, 4, 2, 5, 3, 6}},
                 {"0", "horizontal", {3, 2, 1, 6, 5, 4}}, {"0", "none", {1, 2, 3, 4, 5, 6}}};
    for (const auto& c : cases) {
        TImage picture(numbered);
        TurnAndFlip(picture, Asking({{&RotateOption(), c.Rotate}, {&FlipOption(), c.Flip}}), Context());
        std::vector<uint8_t> rows;
        const TImagePixels& pixels = picture.FirstFrame(Context()).Pixels;
        for (int32_t y = 0; y < pixels.Height(); ++y)
            rows.insert(rows.end(), pixels.Row(y).begin(), pixels.Row(y).end());
        EXPECT_EQ(rows, c.Rows) << c.Rotate << " " << c.Flip;
    }
}

TEST(ResizeStep, HintsTheReaderWithTheTurnIncluded) {
    EXPECT_FALSE(ResizeTargetHint(TFormatOptions()));
    const auto hint = ResizeTargetHint(Asking({{&ResizeOption(), "100x50"}}));
    ASSERT_TRUE(hint);
    EXPECT_EQ(hint(400, 400), (TPictureSize{50, 50}));
    EXPECT_EQ(hint(1000, 200), (TPictureSize{100, 20}));
    // Stored 1000 × 200 and turned, it stands 200 × 1000 and fits 10 × 50: stored 50 × 10.
    const auto turned = ResizeTargetHint(Asking({{&ResizeOption(), "100x50"}, {&RotateOption(), "90"}}));
    EXPECT_EQ(turned(1000, 200), (TPictureSize{50, 10}));
}

TEST(ResizeStep, SizeOptionsTakeTheirValuesInCanonicalForm) {
    EXPECT_EQ(ResizeOption().Canonical("0800x600>"), "800x600>");
    EXPECT_EQ(ResizeOption().Canonical(""), "");
    EXPECT_FALSE(ResizeOption().Canonical("big"));
    EXPECT_EQ(ResizeOption().Problem("big"),
              "the size must be WxH, W, xH or N%, with > after it to only shrink, not 'big'");
    EXPECT_FALSE(RotateOption().Canonical("45"));
    EXPECT_EQ(FilterOption().Default, "lanczos3");
}

}  // namespace
}  // namespace varnel

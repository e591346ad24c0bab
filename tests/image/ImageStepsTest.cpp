// The decoded picture's conversions between layouts and the steps that fit a picture to a
// destination: exact values where the rounding rules give them.
#include <gtest/gtest.h>

#include "image/FormatOptions.h"
#include "image/ImageSteps.h"
#include "platform/Exceptions.h"

namespace varnel {
namespace {

// Checks pixel conversions and picture steps on pictures of a few pixels, small enough that each
// result can be worked out by hand. A case turns a flat list of samples into a picture, runs one
// conversion or step, and flattens the result back into a list to compare it value by value. No
// state passes from one case to the next, and limits are changed only on a context that a case
// makes for itself. The last case leaves pixels aside and checks how option texts are validated
// and looked up.
const TDecodeContext& Context() { return TDecodeContext::Default(); }

// The height follows from the list: 12 samples at width 3 are 12 / 4 / 3 = 1 row. The list must
// hold whole rows, since the division drops a remainder, and the width must not be zero.
TImagePixels Rgba(std::initializer_list<uint8_t> samples, int32_t width) {
    TImagePixels pixels(width, static_cast<int32_t>(samples.size() / 4 / static_cast<size_t>(width)), TSampleLayout::RGBA,
                        8, Context());
    // One iterator runs on across the rows, so the list is read in order from the top left.
    auto sample = samples.begin();
    for (int32_t y = 0; y < pixels.Height(); ++y)
        for (uint8_t& value : pixels.MutableRow(y)) value = *sample++;
    return pixels;
}

// Rows are joined with nothing between them, so a 3 × 2 RGBA picture gives 24 values. It reads
// 8-bit rows; the 16-bit cases look at Row16 instead.
std::vector<uint8_t> Samples(const TImagePixels& pixels) {
    std::vector<uint8_t> all;
    for (int32_t y = 0; y < pixels.Height(); ++y) all.insert(all.end(), pixels.Row(y).begin(), pixels.Row(y).end());
    return all;
}

TEST(ImagePixels, ConvertsBetweenLayoutsAndDepths) {
    // The second pixel's zero alpha makes the picture transparent. Going to RGB drops alpha
    // without blending, so that pixel still gives 10, 20, 30.
    const TImagePixels rgba = Rgba({255, 0, 0, 255, 10, 20, 30, 0}, 2);
    EXPECT_TRUE(rgba.HasTransparency());
    EXPECT_EQ(Samples(rgba.Converted(TSampleLayout::RGB, 8, Context())), (std::vector<uint8_t>{255, 0, 0, 10, 20, 30}));
    // Grey is the rounded Rec. 601 luma: 0.299 × 255 = 76.2; 0.299 × 10 + 0.587 × 20 + 0.114 × 30 = 18.1.
    EXPECT_EQ(Samples(rgba.Converted(TSampleLayout::GreyAlpha, 8, Context())), (std::vector<uint8_t>{76, 255, 18, 0}));
    const TImagePixels wide = rgba.Converted(TSampleLayout::RGBA, 16, Context());
    EXPECT_EQ(wide.Row16(0)[0], 65535);
    EXPECT_EQ(wide.Row16(0)[4], 10 * 257);
    // 16 bits back to 8 round to the nearest: 0x807F is 128.49 on the 8-bit scale.
    TImagePixels grey16(1, 1, TSampleLayout::Grey, 16, Context());
    grey16.MutableRow16(0)[0] = 0x807F;
    EXPECT_EQ(Samples(grey16.Converted(TSampleLayout::Grey, 8, Context())), std::vector<uint8_t>{128});

    TImagePixels indexed(2, 1, TSampleLayout::Indexed, 8, Context());
    indexed.SetPalette({{1, 2, 3, 255}, {4, 5, 6, 0}});
    // Only the second sample is set; the first is expected to be 0 already and so to show palette
    // entry 0.
    indexed.MutableRow(0)[1] = 1;
    // The transparency here comes from the palette, where entry 1 has alpha 0.
    EXPECT_TRUE(indexed.HasTransparency());
    EXPECT_EQ(Samples(indexed.Converted(TSampleLayout::RGBA, 8, Context())), (std::vector<uint8_t>{1, 2, 3, 255, 4, 5, 6, 0}));
    EXPECT_THROW(rgba.Converted(TSampleLayout::Indexed, 8, Context()), EInvalidGraphicOperation);
}

TEST(ImagePixels, CopiesShareUntilOneWrites) {
    TImagePixels original = Rgba({1, 2, 3, 4}, 1);
    TImagePixels copy = original;
    // The write must land in the copy's own storage, or the original would read 99 too.
    copy.MutableRow(0)[0] = 99;
    EXPECT_EQ(original.Row(0)[0], 1);
    EXPECT_EQ(copy.Row(0)[0], 99);
}

TEST(DecodeContext, RefusesPicturesBeyondItsLimitsBeforeAllocating) {
    TDecodeContext small;
    // The limit is inclusive: 10 × 10 is exactly 100 and passes, 10 × 11 is 110 and does not.
    small.Limits.MaxPixels = 100;
    EXPECT_NO_THROW(TImagePixels(10, 10, TSampleLayout::RGBA, 8, small));
    EXPECT_THROW(TImagePixels(10, 11, TSampleLayout::RGBA, 8, small), EOutOfResources);
    // 10 × 10 RGBA needs 400 bytes while its pixel count is still allowed, so only the byte limit
    // can refuse it.
    small.Limits.MaxBytes = 300;
    EXPECT_THROW(TImagePixels(10, 10, TSampleLayout::RGBA, 8, small), EOutOfResources);
    // The product is 2^60, which 32-bit arithmetic would wrap to 0 and let through.
    EXPECT_THROW(TImagePixels(int32_t{1} << 30, int32_t{1} << 30, TSampleLayout::Grey, 8, Context()), EOutOfResources);

    TWarningList warnings;
    small.Warnings = &warnings;
    small.Warn("the picture ends early");
    small.Warn("the picture ends early");
    EXPECT_EQ(warnings.Texts(), std::vector<std::string>{"the picture ends early"});
}

TEST(ImageSteps, FlattenOntoTheBackground) {
    // One colour at alpha 255, 128 and 0 covers a pixel kept, one blended and one replaced by the
    // background.
    TImage image(Rgba({200, 100, 0, 255, 200, 100, 0, 128, 200, 100, 0, 0}, 3));
    FlattenOnto(image, TImageColor{255, 255, 255, 255}, Context());
    const TImagePixels& flat = image.FirstFrame(Context()).Pixels;
    EXPECT_EQ(flat.Layout(), TSampleLayout::RGB);
    // 200 × 128 + 255 × 127 over 255, rounded: 227.4; 100 × 128 + 255 × 127 → 177.2; 0 → 127.
    EXPECT_EQ(Samples(flat), (std::vector<uint8_t>{200, 100, 0, 227, 177, 127, 255, 255, 255}));

    TImagePixels palette(1, 1, TSampleLayout::Indexed, 8, Context());
    // An indexed picture is flattened through its palette: the transparent entry itself becomes
    // the opaque background colour.
    palette.SetPalette({{0, 0, 0, 0}});
    TImage indexed(palette);
    FlattenOnto(indexed, TImageColor{0, 0, 255, 255}, Context());
    EXPECT_EQ(indexed.FirstFrame(Context()).Pixels.Palette()[0], (TImageColor{0, 0, 255, 255}));
}

TEST(ImageSteps, FirstFrameOnTheCanvasAndEightBits) {
    TImage image;
    image.SetSize(3, 2);
    std::vector<TImageFrame> frames(2);
    // The frame's pixel belongs at (2, 1) of the 3 × 2 canvas, so it fills samples 20 to 23, and
    // the uncovered rest is transparent black. The second frame holds 1s, which would show if it
    // were kept or drawn.
    frames[0].Pixels = Rgba({9, 9, 9, 255}, 1);
    frames[0].Left = 2;
    frames[0].Top = 1;
    frames[1].Pixels = Rgba({1, 1, 1, 255}, 1);
    image.SetFrames(std::move(frames));
    KeepFirstFrame(image, Context());
    ASSERT_EQ(image.Frames(Context()).size(), 1u);
    const TImagePixels& canvas = image.FirstFrame(Context()).Pixels;
    EXPECT_EQ(Samples(canvas), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
                                                     0, 0, 0, 0, 0, 0, 0, 0, 9, 9, 9, 255}));

    TImagePixels deep(1, 1, TSampleLayout::RGB, 16, Context());
    deep.MutableRow16(0)[0] = 65535;
    TImage wide(deep);
    ReduceToEightBits(wide, Context());
    EXPECT_EQ(Samples(wide.FirstFrame(Context()).Pixels), (std::vector<uint8_t>{255, 0, 0}));
}

TEST(FormatOptions, CanonicalValuesAndTheCommandLinesComplaints) {
    TOptionDescriptor level;
    level.Name = "level";
    level.Kind = TOptionKind::Integer;
    level.Minimum = 0;
    level.Maximum = 9;
    level.Default = "6";
    level.Subject = "the level";
    // A leading zero is dropped from the canonical text; a value above the maximum or with
    // trailing letters gives no value at all.
    EXPECT_EQ(level.Canonical("07"), "7");
    EXPECT_EQ(level.Canonical("10"), std::nullopt);
    EXPECT_EQ(level.Canonical("3x"), std::nullopt);
    EXPECT_EQ(level.Problem("x"), "the level must be a whole number from 0 to 9, not 'x'");

    TOptionDescriptor choice;
    choice.Name = "palette";
    choice.Kind = TOptionKind::Choice;
    choice.Choices = {{"web", "Web"}, {"mono", "Black and white"}};
    choice.Default = "web";
    choice.Subject = "palette";
    EXPECT_EQ(choice.Canonical("mono"), "mono");
    // The complaint lists the values a user can type, not their labels.
    EXPECT_EQ(choice.Problem("x"), "unknown palette 'x' (choose web, mono)");

    TFormatOptions values;
    // With nothing set, the descriptor's default text "6" is read as the number; a value set under
    // the descriptor's name then takes its place.
    EXPECT_EQ(values.Integer(level), 6);
    values.Set("level", "2");
    EXPECT_EQ(values.Integer(level), 2);
    EXPECT_EQ(values.Text(choice), "web");
}

}  // namespace
}  // namespace varnel

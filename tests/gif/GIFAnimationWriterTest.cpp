// Pictures of several frames written as GIF animations, played back from giflib's decode by the
// rules of a GIF viewer: every frame shows what the source shows after it (exactly when the
// animation has few colours, within the palette's error otherwise), with its delay to the
// centisecond and the loop count; a frame that changes little is written as little.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "GifTestSupport.h"
#include "gif/GIFException.h"
#include "gif/GIFFormat.h"
#include "image/AnimationCanvas.h"

namespace varnel {
namespace {

using test::Bytes;

const TDecodeContext& Plain() { return TDecodeContext::Default(); }

constexpr uint32_t kClear = 0xFFFFFFFF;

// What a viewer shows after every frame, one value per pixel (0xRRGGBB, or kClear), and when.
struct TPlayback {
    std::vector<std::vector<uint32_t>> Canvases;
    std::vector<int> DelaysMilliseconds;
    int LoopCount = 1;
};

std::vector<uint32_t> ViewOf(const TImagePixels& rgba) {
    std::vector<uint32_t> values;
    for (int32_t y = 0; y < rgba.Height(); ++y)
        for (size_t x = 0; x < rgba.Row(y).size(); x += 4) {
            const uint8_t* p = &rgba.Row(y)[x];
            values.push_back(p[3] < 128 ? kClear : (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2]);
        }
    return values;
}

// The canvas after every frame.
std::vector<TImagePixels> Composed(TImage& image) {
    std::vector<TImagePixels> canvases;
    TAnimationCanvas canvas(image.Width(), image.Height(), Plain());
    for (const TImageFrame& frame : image.Frames(Plain())) canvases.push_back(canvas.Draw(frame));
    return canvases;
}

TPlayback SourcePlayback(TImage& image) {
    TPlayback playback;
    for (const TImagePixels& canvas : Composed(image)) playback.Canvases.push_back(ViewOf(canvas));
    for (const TImageFrame& frame : image.Frames(Plain())) playback.DelaysMilliseconds.push_back(frame.DelayMilliseconds);
    playback.LoopCount = image.LoopCount();
    return playback;
}

// giflib's frames drawn as a viewer draws them: see-through indices leave the canvas, disposal 2
// clears the frame's area afterwards, 3 restores what was there before it.
TPlayback GiflibPlayback(const Bytes& file) {
    const test::RefGif ref = test::DecodeWithGiflib(file);
    EXPECT_TRUE(ref.Ok) << "giflib error " << ref.Error;
    TPlayback playback;
    std::vector<uint32_t> canvas(static_cast<size_t>(ref.Width) * static_cast<size_t>(ref.Height), kClear);
    for (const test::RefFrame& frame : ref.Frames) {
        int disposal = 0;
        int transparent = -1;
        int delay = 0;
        for (const auto& [code, bytes] : frame.Extensions) {
            if (code == 0xF9 && bytes.size() >= 4) {
                disposal = (bytes[0] >> 2) & 7;
                transparent = (bytes[0] & 1) != 0 ? bytes[3] : -1;
                delay = (bytes[1] | (bytes[2] << 8)) * 10;
            } else if (code == 0xFF && bytes.size() >= 14 && std::string(bytes.begin(), bytes.begin() + 11) == "NETSCAPE2.0") {
                playback.LoopCount = bytes[12] | (bytes[13] << 8);
            }
        }
        const std::vector<uint32_t> before = canvas;
        for (int y = 0; y < frame.Height; ++y)
            for (int x = 0; x < frame.Width; ++x) {
                const uint8_t index = frame.Indices[static_cast<size_t>(y * frame.Width + x)];
                if (index == transparent || frame.Left + x >= ref.Width || frame.Top + y >= ref.Height) continue;
                const TColor c = frame.Colors.at(index);
                canvas[static_cast<size_t>((frame.Top + y) * ref.Width + frame.Left + x)] =
                    (uint32_t{GetRValue(c)} << 16) | (uint32_t{GetGValue(c)} << 8) | GetBValue(c);
            }
        playback.Canvases.push_back(canvas);
        playback.DelaysMilliseconds.push_back(delay);
        if (disposal == 3) canvas = before;
        if (disposal == 2)
            for (int y = frame.Top; y < std::min(ref.Height, frame.Top + frame.Height); ++y)
                for (int x = frame.Left; x < std::min(ref.Width, frame.Left + frame.Width); ++x)
                    canvas[static_cast<size_t>(y * ref.Width + x)] = kClear;
    }
    return playback;
}

using TSettings = std::vector<std::pair<std::string, std::string>>;

Bytes WriteGIF(TImage& image, const TSettings& settings = {}) {
    TFormatOptions options;
    for (const auto& [name, value] : settings) options.Set(name, value);
    TMemoryStream out;
    GIFFormat().Write(image, out, TWriteRequest{options, Plain()});
    return out.Bytes();
}

// The largest channel difference over the pixels that both show, and the PSNR over them; a pixel
// see-through on one side only is a failure of its own.
struct TDifference {
    int MaxError = 0;
    double Psnr = 99;
    std::string Mismatch;
};

TDifference Compare(const std::vector<uint32_t>& expected, const std::vector<uint32_t>& actual) {
    TDifference d;
    if (expected.size() != actual.size()) {
        d.Mismatch = "sizes differ";
        return d;
    }
    double squares = 0;
    size_t samples = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        if ((expected[i] == kClear) != (actual[i] == kClear)) {
            if (d.Mismatch.empty()) d.Mismatch = "pixel " + std::to_string(i) + " see-through on one side only";
            continue;
        }
        if (expected[i] == kClear) continue;
        for (int shift : {16, 8, 0}) {
            const int e = static_cast<int>((expected[i] >> shift) & 0xFF) - static_cast<int>((actual[i] >> shift) & 0xFF);
            d.MaxError = std::max(d.MaxError, std::abs(e));
            squares += e * e;
            ++samples;
        }
    }
    if (samples > 0 && squares > 0) d.Psnr = 10 * std::log10(255.0 * 255.0 * static_cast<double>(samples) / squares);
    return d;
}

using TColorAt = std::function<TImageColor(int32_t x, int32_t y)>;

TImageFrame MakeFrame(int32_t width, int32_t height, const TColorAt& color) {
    TImageFrame frame{TImagePixels(width, height, TSampleLayout::RGBA, 8, Plain())};
    for (int32_t y = 0; y < height; ++y) {
        const std::span<uint8_t> row = frame.Pixels.MutableRow(y);
        for (int32_t x = 0; x < width; ++x) {
            const TImageColor c = color(x, y);
            std::copy_n(std::array<uint8_t, 4>{c.Red, c.Green, c.Blue, c.Alpha}.begin(), 4, row.begin() + 4 * x);
        }
    }
    return frame;
}

// 48 x 40 in a handful of colours, with what a writer must get right: frames at offsets and
// smaller than the canvas, drawn over or replacing, cleared or restored afterwards, pixels that
// turn see-through where the frame before showed colour, half-transparent pixels on both sides
// of half alpha, a frame that changes nothing, and delays of 0, a few milliseconds and minutes.
TImage FewColourAnimation(int loopCount) {
    TImage image;
    image.SetSize(48, 40);
    std::vector<TImageFrame> frames;
    frames.push_back(MakeFrame(48, 40, [](int32_t x, int32_t y) {
        return TImageColor{static_cast<uint8_t>(40 * (x / 8)), static_cast<uint8_t>(50 * (y / 8)), 90, 255};
    }));
    TImageFrame square = MakeFrame(6, 6, [](int32_t, int32_t) { return TImageColor{250, 10, 10, 255}; });
    square.Left = 20;
    square.Top = 10;
    frames.push_back(square);
    square.Left = 23;
    square.Disposal = TFrameDisposal::Previous;
    frames.push_back(square);
    TImageFrame hole = MakeFrame(10, 8, [](int32_t x, int32_t) {
        return TImageColor{0, 200, 0, static_cast<uint8_t>(x < 5 ? 0 : 255)};
    });
    hole.Left = 2;
    hole.Top = 30;
    hole.Blend = TFrameBlend::Replace;
    hole.Disposal = TFrameDisposal::Background;
    frames.push_back(hole);
    TImageFrame nothing = MakeFrame(3, 3, [](int32_t, int32_t) { return TImageColor{0, 0, 0, 0}; });
    frames.push_back(nothing);
    TImageFrame faint = MakeFrame(8, 4, [](int32_t x, int32_t) {
        return TImageColor{255, 255, 0, static_cast<uint8_t>(x % 2 == 0 ? 127 : 128)};
    });
    faint.Left = 40;
    faint.Top = 36;
    faint.Blend = TFrameBlend::Replace;
    frames.push_back(faint);
    const int delays[] = {0, 4, 5, 126, 70000, 1000000};
    for (size_t i = 0; i < frames.size(); ++i) frames[i].DelayMilliseconds = delays[i];
    image.SetFrames(std::move(frames));
    image.SetLoopCount(loopCount);
    return image;
}

// A picture of few colours comes back pixel for pixel whatever palette method was asked for
// that adapts to the picture, and with any dithering (there is no error to spread).
TEST(GIFAnimationWriterTest, FewColoursComeBackExactlyWithDelaysAndLoops) {
    struct TCase {
        const char* Palette;
        const char* Dither;
        int LoopCount;
    };
    for (const TCase& c : {TCase{"optimized", "none", 0}, TCase{"octree", "floyd-steinberg", 1},
                           TCase{"optimized", "floyd-steinberg", 3}, TCase{"octree", "stucki", 0}}) {
        SCOPED_TRACE(std::string(c.Palette) + " " + c.Dither + " loop " + std::to_string(c.LoopCount));
        TImage image = FewColourAnimation(c.LoopCount);
        const TPlayback expected = SourcePlayback(image);
        const TPlayback written = GiflibPlayback(WriteGIF(image, {{"gif-palette", c.Palette}, {"dither", c.Dither}}));
        EXPECT_EQ(written.DelaysMilliseconds, (std::vector<int>{0, 0, 10, 130, 70000, 655350}));
        EXPECT_EQ(written.LoopCount, c.LoopCount);
        ASSERT_EQ(written.Canvases.size(), expected.Canvases.size());
        for (size_t i = 0; i < expected.Canvases.size(); ++i) {
            const TDifference d = Compare(expected.Canvases[i], written.Canvases[i]);
            EXPECT_EQ(d.Mismatch, "") << "frame " << i;
            EXPECT_EQ(d.MaxError, 0) << "frame " << i;
        }
    }
}

// Every frame's canvas written as a still picture with the same settings, as a viewer shows it.
std::vector<std::vector<uint32_t>> StillsOf(TImage& image, const TSettings& settings) {
    std::vector<std::vector<uint32_t>> stills;
    for (const TImagePixels& canvas : Composed(image)) {
        TImage still(canvas);
        stills.push_back(GiflibPlayback(WriteGIF(still, settings)).Canvases.at(0));
    }
    return stills;
}

// A picture of many colours in every frame stays within its palette's error: each frame shows,
// with a palette that does not depend on the picture and no dithering, exactly what the frame's
// canvas written as a still picture shows, and with a palette of its own or dithering about as
// good a likeness.
TEST(GIFAnimationWriterTest, ManyColoursStayWithinThePalettesError) {
    TImage image;
    image.SetSize(64, 48);
    std::vector<TImageFrame> frames;
    for (int i = 0; i < 4; ++i) {
        TImageFrame frame = MakeFrame(64 - 8 * i, 48 - 6 * i, [i](int32_t x, int32_t y) {
            return TImageColor{static_cast<uint8_t>(4 * x + 20 * i), static_cast<uint8_t>(5 * y), static_cast<uint8_t>(3 * (x + y)),
                               static_cast<uint8_t>(x + y < 6 ? 0 : 255)};
        });
        frame.Left = 4 * i;
        frame.Top = 3 * i;
        frame.DelayMilliseconds = 100;
        frames.push_back(std::move(frame));
    }
    image.SetFrames(std::move(frames));
    struct TCase {
        const char* Palette;
        const char* Dither;
        bool AsStill;
    };
    for (const TCase& c : {TCase{"web", "none", true}, TCase{"halftone", "none", true}, TCase{"gray", "none", true},
                           TCase{"mono", "none", true}, TCase{"web", "floyd-steinberg", false},
                           TCase{"optimized", "none", false}, TCase{"optimized", "floyd-steinberg", false},
                           TCase{"octree", "none", false}, TCase{"octree", "burkes", false}}) {
        SCOPED_TRACE(std::string(c.Palette) + " " + c.Dither);
        const TSettings settings = {{"gif-palette", c.Palette}, {"dither", c.Dither}};
        TImage copy = image;
        const TPlayback source = SourcePlayback(copy);
        const std::vector<std::vector<uint32_t>> stills = StillsOf(copy, settings);
        const TPlayback written = GiflibPlayback(WriteGIF(copy, settings));
        ASSERT_EQ(written.Canvases.size(), source.Canvases.size());
        for (size_t i = 0; i < source.Canvases.size(); ++i) {
            const TDifference d = Compare(source.Canvases[i], written.Canvases[i]);
            EXPECT_EQ(d.Mismatch, "") << "frame " << i;
            if (c.AsStill)
                EXPECT_TRUE(written.Canvases[i] == stills[i]) << "frame " << i;
            else
                EXPECT_GE(d.Psnr, Compare(source.Canvases[i], stills[i]).Psnr - 1.0) << "frame " << i;
        }
    }
}

// A small square moving over a busy picture: every frame after the first is cut to the few
// pixels that changed, so that the file is a fraction of the frames written whole.
TEST(GIFAnimationWriterTest, OnlyTheChangedRectangleIsWritten) {
    const auto background = [](int32_t x, int32_t y) {
        return TImageColor{static_cast<uint8_t>((x * 7 + y * 13) % 5 * 60), static_cast<uint8_t>((x / 3 + y) % 4 * 80), 40, 255};
    };
    TImage image;
    image.SetSize(160, 120);
    std::vector<TImageFrame> frames;
    frames.push_back(MakeFrame(160, 120, background));
    for (int i = 1; i < 10; ++i) {
        TImageFrame frame = MakeFrame(160, 120, [&](int32_t x, int32_t y) {
            const bool inSquare = x >= 10 * i && x < 10 * i + 8 && y >= 50 && y < 58;
            return inSquare ? TImageColor{255, 255, 255, 255} : background(x, y);
        });
        frames.push_back(std::move(frame));
    }
    for (TImageFrame& frame : frames) frame.DelayMilliseconds = 50;
    image.SetFrames(frames);
    TImage still(frames[5].Pixels);
    const size_t stillSize = WriteGIF(still).size();
    const Bytes animation = WriteGIF(image);
    EXPECT_LT(animation.size(), 2 * stillSize) << "one frame written whole is " << stillSize << " bytes";

    const test::RefGif ref = test::DecodeWithGiflib(animation);
    ASSERT_EQ(ref.Frames.size(), 10u);
    EXPECT_EQ(ref.Frames[0].Width * ref.Frames[0].Height, 160 * 120);
    for (size_t i = 1; i < ref.Frames.size(); ++i) {
        EXPECT_EQ(ref.Frames[i].Height, 8) << "frame " << i;
        // The square's new place, and from the second on its old place too.
        EXPECT_EQ(ref.Frames[i].Width, i == 1 ? 8 : 18) << "frame " << i;
    }
    TImage again(image);
    const std::vector<std::vector<uint32_t>> stills = StillsOf(again, {});
    const TPlayback written = GiflibPlayback(animation);
    for (size_t i = 0; i < stills.size(); ++i) EXPECT_TRUE(written.Canvases[i] == stills[i]) << "frame " << i;
}

// A canvas beyond the 16-bit sizes of the file is refused before anything is drawn.
TEST(GIFAnimationWriterTest, CanvasBeyondTheFilesSizesIsRefused) {
    TImage image;
    image.SetSize(70000, 1);
    image.SetFrames({MakeFrame(2, 1, [](int32_t, int32_t) { return TImageColor{1, 2, 3, 255}; }),
                     MakeFrame(1, 1, [](int32_t, int32_t) { return TImageColor{4, 5, 6, 255}; })});
    try {
        WriteGIF(image);
        FAIL() << "no error";
    } catch (const GIFException& e) {
        EXPECT_STREQ(e.what(), "Invalid image size");
    }
}

}  // namespace
}  // namespace varnel

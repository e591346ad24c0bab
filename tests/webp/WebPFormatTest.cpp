// The WebP format through libwebp: every test file decodes as dwebp decodes it (each frame of an
// animation as webpmux takes it out, with its place, delay, disposal and blending), a file that
// ends early keeps what it has with a warning, the metadata chunks come in and go out, the
// writer gives cwebp's bytes for the same quality, lossless files keep every sample, an
// animated GIF stays an animation frame for frame, and hostile files and limits are refused.
#include <gtest/gtest.h>

#include <webp/demux.h>

#include <algorithm>
#include <regex>
#include <sstream>

#include "WebPToolSupport.h"
#include "gif/GIFFormat.h"
#include "gif/GIFImage.h"
#include "platform/Exceptions.h"
#include "png/PNGFormat.h"
#include "png/PNGImage.h"
#include "support/DecodeContextSupport.h"
#include "support/TestSupport.h"
#include "webp/WebPException.h"
#include "webp/WebPFormat.h"
#include "webp/WebPReader.h"

namespace varnel {
namespace {

using test::TRGBAPicture;
using Bytes = std::vector<uint8_t>;

const TDecodeContext& Plain() { return TDecodeContext::Default(); }

TImage Read(const Bytes& file, const TDecodeContext& context = Plain()) {
    TMemoryStream stream(file);
    return ReadWebP(stream, context);
}

Bytes Write(TImage& image, int quality, bool lossless) {
    TFormatOptions options;
    options.Set("webp-quality", std::to_string(quality));
    if (lossless) options.Set("webp-lossless", "true");
    TMemoryStream out;
    WebPFormat().Write(image, out, TWriteRequest{options, Plain()});
    return out.Bytes();
}

TRGBAPicture RGBAOf(const TImagePixels& pixels) {
    const TImagePixels rgba = pixels.Converted(TSampleLayout::RGBA, 8, Plain());
    TRGBAPicture picture{rgba.Width(), rgba.Height(), {}};
    for (int32_t y = 0; y < rgba.Height(); ++y)
        picture.Samples.insert(picture.Samples.end(), rgba.Row(y).begin(), rgba.Row(y).end());
    return picture;
}

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// One line of webpmux's frame table: "  1:    55    55   yes    12    12    120 background    no ...".
struct TMuxFrame {
    int Width, Height, Left, Top, Duration;
    TFrameDisposal Disposal;
    TFrameBlend Blend;
};

std::vector<TMuxFrame> MuxFrames(const std::string& path) {
    const test::TToolResult info = test::RunTool("webpmux -info " + Quoted(path));
    EXPECT_EQ(info.Status, 0) << info.Output;
    std::vector<TMuxFrame> frames;
    const std::regex line(R"(^\s*\d+:\s+(\d+)\s+(\d+)\s+\w+\s+(\d+)\s+(\d+)\s+(\d+)\s+(\w+)\s+(\w+))");
    std::istringstream lines(info.Output);
    for (std::string text; std::getline(lines, text);) {
        std::smatch m;
        if (!std::regex_search(text, m, line)) continue;
        frames.push_back({std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4]), std::stoi(m[5]),
                          m[6] == "background" ? TFrameDisposal::Background : TFrameDisposal::Keep,
                          m[7] == "yes" ? TFrameBlend::Over : TFrameBlend::Replace});
    }
    return frames;
}

class WebPFormatTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        InitializePNGUnit();
        InitializeGIFUnit();
    }
};

// Every file but the broken one decodes to dwebp's pixels; an animation frame by frame as
// webpmux takes its frames out, with their places, delays, disposal and blending.
TEST_F(WebPFormatTest, EveryFileDecodesAsDwebp) {
    const auto files = test::TestDataFiles("webp", "webp");
    ASSERT_GE(files.size(), 10u);
    for (const auto& path : files) {
        if (path.filename().string().starts_with("generated_truncated")) continue;
        SCOPED_TRACE(path.filename().string());
        TImage image = Read(test::ReadFileBytes(path));
        const std::vector<TImageFrame>& frames = image.Frames(Plain());
        const std::vector<TMuxFrame> expected = MuxFrames(path.string());
        if (expected.empty()) {
            ASSERT_EQ(frames.size(), 1u);
            EXPECT_EQ(RGBAOf(frames[0].Pixels), test::DwebpPicture(path.string()));
            continue;
        }
        ASSERT_EQ(frames.size(), expected.size());
        test::TempDir dir;
        for (size_t i = 0; i < frames.size(); ++i) {
            SCOPED_TRACE("frame " + std::to_string(i + 1));
            const std::string frameFile = dir.File("frame.webp");
            const test::TToolResult get = test::RunTool("webpmux -get frame " + std::to_string(i + 1) + " " +
                                                        Quoted(path.string()) + " -o " + Quoted(frameFile));
            ASSERT_EQ(get.Status, 0) << get.Output;
            EXPECT_EQ(RGBAOf(frames[i].Pixels), test::DwebpPicture(frameFile));
            EXPECT_EQ(frames[i].Left, expected[i].Left);
            EXPECT_EQ(frames[i].Top, expected[i].Top);
            EXPECT_EQ(frames[i].DelayMilliseconds, expected[i].Duration);
            EXPECT_EQ(frames[i].Disposal, expected[i].Disposal);
            EXPECT_EQ(frames[i].Blend, expected[i].Blend);
        }
    }
}

// A still that the steps will shrink is decoded by the library's scaler at the coarsest of 1/2,
// 1/4 and 1/8 still twice the size asked (either way up), as dwebp scales it, with the file's
// size kept for the steps; an animation, or a still the steps shrink too little, is read at its
// size.
TEST_F(WebPFormatTest, StillShrunkOnLoadAsDwebpScalesIt) {
    struct TCase {
        const char* File;
        int32_t AskedWidth;
        TPictureSize Read;
    };
    const TCase cases[] = {
        {"lossy_tree_1024x772.webp", 60, {256, 193}},
        {"lossy-alpha_1000x307.webp", 10, {125, 39}},
        {"lossless-alpha_1000x307.webp", 30, {250, 77}},
        {"lossy_tree_1024x772.webp", 600, {1024, 772}},
        {"anim-9frames-3delays_rotating-squares_80x80.webp", 8, {80, 80}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.File);
        const std::string path = test::TestDataPath(std::string("webp/") + c.File);
        TDecodeContext context;
        context.TargetSize = [&](int32_t width, int32_t height) {
            return TPictureSize{c.AskedWidth, static_cast<int32_t>(int64_t{height} * c.AskedWidth / width)};
        };
        TImage image = Read(test::ReadFileBytes(path), context);
        EXPECT_EQ((TPictureSize{image.Width(), image.Height()}), c.Read);
        if (c.Read.Width == image.Width() && image.NaturalSize().Width == 0) continue;
        EXPECT_EQ(image.ReadSize(), c.Read);
        EXPECT_NE(image.NaturalSize(), c.Read);
        const std::string scale = "-scale " + std::to_string(c.Read.Width) + " " + std::to_string(c.Read.Height);
        EXPECT_EQ(RGBAOf(image.Frames(Plain())[0].Pixels), test::DwebpPicture(path, scale));
    }
}

TEST_F(WebPFormatTest, AnimationKeepsCanvasAndLoopCount) {
    TImage image = Read(test::ReadFileBytes(test::TestDataPath("webp/anim-9frames-3delays_rotating-squares_80x80.webp")));
    EXPECT_EQ(image.Width(), 80);
    EXPECT_EQ(image.Height(), 80);
    EXPECT_EQ(image.LoopCount(), 0);
    EXPECT_EQ(image.Frames(Plain()).size(), 9u);
}

// The broken copy is the first 90000 bytes of the whole file: the rows it holds are the whole
// file's rows, the rest blank, and the reader says so.
TEST_F(WebPFormatTest, FileThatEndsEarlyKeepsItsRowsWithAWarning) {
    test::TWarningRecorder warnings;
    TDecodeContext context;
    context.Warnings = &warnings;
    TImage cut = Read(test::ReadFileBytes(test::TestDataPath("webp/generated_truncated_tree_1024x772.webp")), context);
    EXPECT_EQ(warnings.Texts, std::vector<std::string>{SWebPEndsEarly});
    TImage whole = Read(test::ReadFileBytes(test::TestDataPath("webp/lossy_tree_1024x772.webp")));
    const TImagePixels& cutPixels = cut.FirstFrame(Plain()).Pixels;
    const TImagePixels& wholePixels = whole.FirstFrame(Plain()).Pixels;
    ASSERT_EQ(cutPixels.Width(), 1024);
    ASSERT_EQ(cutPixels.Height(), 772);
    for (int32_t y = 0; y < 100; ++y) ASSERT_TRUE(std::ranges::equal(cutPixels.Row(y), wholePixels.Row(y))) << y;
    const std::span<const uint8_t> last = cutPixels.Row(771);
    EXPECT_TRUE(std::ranges::all_of(last, [](uint8_t v) { return v == 0; }));
    EXPECT_FALSE(std::ranges::equal(last, wholePixels.Row(771)));
}

// The ICC, EXIF and XMP chunks are read as webpmux gives them, and written back the same.
TEST_F(WebPFormatTest, MetadataChunksReadAndWritten) {
    const std::string path = test::TestDataPath("webp/icc-exif-xmp_flower2_300x225.webp");
    TImage image = Read(test::ReadFileBytes(path));
    const auto chunk = [](const std::string& file, const char* kind) {
        test::TempDir dir;
        const test::TToolResult get =
            test::RunTool(std::string("webpmux -get ") + kind + " " + Quoted(file) + " -o " + Quoted(dir.File("c")));
        EXPECT_EQ(get.Status, 0) << get.Output;
        return get.Status == 0 ? test::ReadFileBytes(dir.File("c")) : Bytes{};
    };
    EXPECT_EQ(image.Info().IccProfile, chunk(path, "icc"));
    EXPECT_EQ(image.Info().Xmp, chunk(path, "xmp"));
    ASSERT_GE(image.Info().Exif.size(), 4u);
    EXPECT_TRUE(image.Info().Exif[0] == 'I' || image.Info().Exif[0] == 'M');
    const Bytes exif = chunk(path, "exif");
    EXPECT_TRUE(std::equal(image.Info().Exif.rbegin(), image.Info().Exif.rend(), exif.rbegin()));

    test::TempDir dir;
    const std::string written = dir.File("written.webp");
    test::WriteFileBytes(written, Write(image, 80, false));
    EXPECT_EQ(chunk(written, "icc"), image.Info().IccProfile);
    EXPECT_EQ(chunk(written, "exif"), image.Info().Exif);
    EXPECT_EQ(chunk(written, "xmp"), image.Info().Xmp);
    EXPECT_EQ(Read(test::ReadFileBytes(written)).Info(), image.Info());
}

// PNG files of every layout, without the gamma chunk that cwebp would apply: the decoded test
// pictures written by the PNG writer, a palette one through its colour option.
std::vector<std::string> SourcePNGs(const test::TempDir& dir) {
    TImage photo = Read(test::ReadFileBytes(test::TestDataPath("webp/lossy_vp8-test_128x128.webp")));
    TImage alpha = Read(test::ReadFileBytes(test::TestDataPath("webp/lossless-alpha-dual-transform_100x30.webp")));
    const TImagePixels& photoPixels = photo.FirstFrame(Plain()).Pixels;
    const TImagePixels& alphaPixels = alpha.FirstFrame(Plain()).Pixels;
    const struct {
        const char* Name;
        TImagePixels Pixels;
        const char* Colors;
    } sources[] = {
        {"rgb.png", photoPixels, nullptr},
        {"rgba.png", alphaPixels, nullptr},
        {"grey.png", photoPixels.Converted(TSampleLayout::Grey, 8, Plain()), nullptr},
        {"grey-alpha.png", alphaPixels.Converted(TSampleLayout::GreyAlpha, 8, Plain()), nullptr},
        {"palette.png", photoPixels, "64"},
    };
    std::vector<std::string> paths;
    for (const auto& source : sources) {
        TImage image(source.Pixels);
        TFormatOptions options;
        if (source.Colors != nullptr) options.Set("png-colors", source.Colors);
        TMemoryStream out;
        PNGFormat().Write(image, out, TWriteRequest{options, Plain()});
        paths.push_back(dir.File(source.Name));
        test::WriteFileBytes(paths.back(), out.Bytes());
    }
    return paths;
}

// The same PNG, the same quality: the writer's bytes are cwebp's, so every setting reaches the
// library as cwebp sets it.
TEST_F(WebPFormatTest, LossyFilesAreCwebpsBytes) {
    test::TempDir dir;
    for (const std::string& path : SourcePNGs(dir)) {
        for (int quality : {0, 37, 80, 100}) {
            SCOPED_TRACE(path + " at quality " + std::to_string(quality));
            const std::string reference = dir.File("cwebp.webp");
            const test::TToolResult run = test::RunTool("cwebp -quiet -q " + std::to_string(quality) + " " +
                                                        Quoted(path) + " -o " + Quoted(reference));
            ASSERT_EQ(run.Status, 0) << run.Output;
            TMemoryStream in(test::ReadFileBytes(path));
            TImage image = ReadPNG(in, Plain());
            EXPECT_EQ(Write(image, quality, false), test::ReadFileBytes(reference));
        }
    }
}

// Lossless files keep every sample, the colour under fully transparent pixels included.
TEST_F(WebPFormatTest, LosslessKeepsEverySample) {
    const char* sources[] = {"png/basn6a08.png", "png/basn4a08.png", "png/basn3p08.png", "png/tbrn2c08.png"};
    for (const char* source : sources) {
        SCOPED_TRACE(source);
        TMemoryStream in(test::ReadFileBytes(test::TestDataPath(source)));
        TImage image = ReadPNG(in, Plain());
        const TRGBAPicture original = RGBAOf(image.FirstFrame(Plain()).Pixels);
        const Bytes file = Write(image, 80, true);
        TImage back = Read(file);
        EXPECT_EQ(RGBAOf(back.FirstFrame(Plain()).Pixels), original);
    }
    TImage alpha = Read(test::ReadFileBytes(test::TestDataPath("webp/lossless-alpha_1000x307.webp")));
    const TRGBAPicture original = RGBAOf(alpha.FirstFrame(Plain()).Pixels);
    TImage back = Read(Write(alpha, 80, true));
    EXPECT_EQ(RGBAOf(back.FirstFrame(Plain()).Pixels), original);
}

// The canvases libwebp's animation decoder shows, with their end times.
struct TShownFrames {
    std::vector<TRGBAPicture> Canvases;
    std::vector<int> Timestamps;
    int LoopCount = -1;
};

TShownFrames ShownFrames(const Bytes& file) {
    TShownFrames shown;
    const WebPData data{file.data(), file.size()};
    WebPAnimDecoderOptions options;
    WebPAnimDecoderOptionsInit(&options);
    options.color_mode = MODE_RGBA;
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
    if (decoder == nullptr) {
        ADD_FAILURE() << "libwebp cannot decode the animation";
        return shown;
    }
    WebPAnimInfo info;
    WebPAnimDecoderGetInfo(decoder, &info);
    shown.LoopCount = static_cast<int>(info.loop_count);
    while (WebPAnimDecoderHasMoreFrames(decoder)) {
        uint8_t* canvas = nullptr;
        int timestamp = 0;
        if (!WebPAnimDecoderGetNext(decoder, &canvas, &timestamp)) break;
        shown.Canvases.push_back({static_cast<int32_t>(info.canvas_width), static_cast<int32_t>(info.canvas_height),
                                  Bytes(canvas, canvas + size_t{info.canvas_width} * info.canvas_height * 4)});
        shown.Timestamps.push_back(timestamp);
    }
    WebPAnimDecoderDelete(decoder);
    return shown;
}

// Where two canvases first differ, fully transparent pixels being alike whatever their colour;
// empty when they do not.
std::string FirstDifference(const TRGBAPicture& a, const TRGBAPicture& b) {
    if (a.Width != b.Width || a.Height != b.Height) return "different sizes";
    for (size_t i = 0; i + 3 < a.Samples.size(); i += 4) {
        const bool clear = a.Samples[i + 3] == 0 && b.Samples[i + 3] == 0;
        if (clear || std::equal(&a.Samples[i], &a.Samples[i] + 4, &b.Samples[i])) continue;
        std::ostringstream text;
        text << "pixel " << i / 4 % a.Width << "," << i / 4 / a.Width << ":";
        for (const TRGBAPicture* p : {&a, &b})
            for (size_t c = 0; c < 4; ++c) text << " " << int{p->Samples[i + c]};
        return text.str();
    }
    return "";
}

// An animated GIF becomes an animated WebP of as many frames, the same delays and, lossless, the
// same canvas after every frame as libwebp's own GIF converter shows.
TEST_F(WebPFormatTest, AnimatedGIFStaysAnAnimation) {
    for (const char* source : {"gif/real/loading-balls.gif", "gif/real/spinner.gif", "gif/real/aero.gif"}) {
        SCOPED_TRACE(source);
        const std::string path = test::TestDataPath(source);
        TMemoryStream in(test::ReadFileBytes(path));
        TImage gif = GIFFormat().Read(in, Plain());
        std::vector<int> ends;
        int end = 0;
        for (const TImageFrame& frame : gif.Frames(Plain())) ends.push_back(end += frame.DelayMilliseconds);
        const int loopCount = gif.LoopCount();
        const TShownFrames written = ShownFrames(Write(gif, 80, true));
        EXPECT_EQ(written.Timestamps, ends);
        EXPECT_EQ(written.LoopCount, loopCount);

        test::TempDir dir;
        const std::string reference = dir.File("gif2webp.webp");
        const test::TToolResult run = test::RunTool("gif2webp -quiet " + Quoted(path) + " -o " + Quoted(reference));
        ASSERT_EQ(run.Status, 0) << run.Output;
        const TShownFrames expected = ShownFrames(test::ReadFileBytes(reference));
        ASSERT_EQ(written.Canvases.size(), expected.Canvases.size());
        for (size_t i = 0; i < expected.Canvases.size(); ++i)
            EXPECT_EQ(FirstDifference(written.Canvases[i], expected.Canvases[i]), "") << "canvas " << i;
    }
}

// An animated WebP written losslessly shows, after every frame, the canvas libwebp's own
// animation decoder shows for the source: its frames' places, blending and disposal honoured.
TEST_F(WebPFormatTest, AnimatedWebPShowsTheSameCanvases) {
    const Bytes source = test::ReadFileBytes(test::TestDataPath("webp/anim-9frames-3delays_rotating-squares_80x80.webp"));
    TImage image = Read(source);
    const TShownFrames expected = ShownFrames(source);
    const TShownFrames written = ShownFrames(Write(image, 80, true));
    EXPECT_EQ(written.Timestamps, expected.Timestamps);
    EXPECT_EQ(written.LoopCount, expected.LoopCount);
    ASSERT_EQ(written.Canvases.size(), expected.Canvases.size());
    for (size_t i = 0; i < expected.Canvases.size(); ++i)
        EXPECT_EQ(FirstDifference(written.Canvases[i], expected.Canvases[i]), "") << "canvas " << i;
}

TEST_F(WebPFormatTest, SniffsRiffWebP) {
    const TFormatDescriptor& webp = WebPFormat();
    const Bytes file = test::ReadFileBytes(test::TestDataPath("webp/lossy_vp8-test_128x128.webp"));
    EXPECT_TRUE(webp.Sniff({file.data(), 12}));
    EXPECT_FALSE(webp.Sniff({file.data(), 11}));
    const Bytes wave = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    EXPECT_FALSE(webp.Sniff(wave));
}

// A simple lossless file's header claiming the given size, with nothing after it.
Bytes LosslessHeader(uint32_t width, uint32_t height) {
    Bytes file = {'R', 'I', 'F', 'F'};
    test::Put32(file, 4 + 8 + 5);
    file.insert(file.end(), {'W', 'E', 'B', 'P', 'V', 'P', '8', 'L'});
    test::Put32(file, 5);
    file.push_back(0x2F);
    const uint32_t bits = (width - 1) | ((height - 1) << 14);
    test::Put32(file, bits);
    return file;
}

// Hostile and broken files fail with the format's own error, never more.
TEST_F(WebPFormatTest, BrokenFilesFailCleanly) {
    const Bytes whole = test::ReadFileBytes(test::TestDataPath("webp/lossless-alpha_1000x307.webp"));
    const Bytes anim = test::ReadFileBytes(test::TestDataPath("webp/anim-9frames-3delays_rotating-squares_80x80.webp"));
    Bytes flipped = whole;
    for (size_t i = 40; i < flipped.size(); i += 7) flipped[i] ^= 0x5A;
    const struct {
        const char* What;
        Bytes File;
        const char* Error;
    } cases[] = {
        {"the RIFF header alone", Bytes(whole.begin(), whole.begin() + 12), SWebPInvalid},
        {"the header of a picture without its data", Bytes(whole.begin(), whole.begin() + 25),
         "The WebP file ends before its picture"},
        {"a lossless header of 16384 × 16384 pixels without data", LosslessHeader(16384, 16384), SWebPInvalid},
        {"damaged lossless data", flipped, "The WebP picture's data is damaged"},
        {"an animation cut inside its first frame", Bytes(anim.begin(), anim.begin() + 100),
         "The WebP file ends before its picture"},
        {"not a WebP file", Bytes(64, 'x'), SWebPInvalid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        try {
            Read(c.File);
            ADD_FAILURE() << "read";
        } catch (const EWebP& e) {
            EXPECT_STREQ(e.what(), c.Error);
            EXPECT_NE(dynamic_cast<const EInvalidGraphic*>(&e), nullptr);
        }
    }
    EXPECT_THROW(Read({}), EInvalidGraphic);
}

struct TFile {
    const char* Path;
};
const TFile kStill{"webp/lossy_tree_1024x772.webp"};
const TFile kAnimation{"webp/anim-9frames-3delays_rotating-squares_80x80.webp"};

// Each limit refuses the file before its pixels are allocated, and a limit it keeps lets it
// through.
TEST_F(WebPFormatTest, LimitsRefuseBeforeAllocating) {
    using Limits = TDecodeLimits;
    const test::TLimitCase<TFile> cases[] = {
        {"still, pixels", kStill, &Limits::MaxPixels, 1024 * 771, "The picture has 1024 × 772 pixels, more than the limit of 789504"},
        {"still, pixels kept", kStill, &Limits::MaxPixels, 1024 * 772, ""},
        {"still, bytes", kStill, &Limits::MaxBytes, 1024 * 772, "Out of system resources"},
        {"canvas, pixels", kAnimation, &Limits::MaxPixels, 80 * 80 - 1, "The picture has 80 × 80 pixels, more than the limit of 6399"},
        {"frames", kAnimation, &Limits::MaxFrames, 8, "The picture has more frames than the limit of 8"},
        {"frames kept", kAnimation, &Limits::MaxFrames, 9, ""},
        {"frame bytes together", kAnimation, &Limits::MaxFrameBytesTotal, 55 * 55 * 4 * 8, "Out of system resources"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        const TDecodeContext context = test::ContextOf(c);
        const Bytes file = test::ReadFileBytes(test::TestDataPath(c.File.Path));
        if (*c.Error == 0) {
            EXPECT_NO_THROW(Read(file, context));
            continue;
        }
        try {
            Read(file, context);
            ADD_FAILURE() << "read";
        } catch (const EOutOfResources& e) {
            EXPECT_STREQ(e.what(), c.Error);
        }
    }
}

}  // namespace
}  // namespace varnel

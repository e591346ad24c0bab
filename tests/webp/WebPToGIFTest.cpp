// An animated WebP written as GIF keeps its frames, their delays and its loop count, and every
// frame shows, read back, what the frame's canvas shows written as a still GIF: the same pixels
// with the web palette, about as good a likeness with a palette of its own and dithering.
#include <gtest/gtest.h>

#include <cmath>

#include "gif/GIFFormat.h"
#include "gif/GIFImage.h"
#include "image/AnimationCanvas.h"
#include "png/PNGImage.h"
#include "support/TestSupport.h"
#include "webp/WebPReader.h"

namespace varnel {
namespace {

const TDecodeContext& Plain() { return TDecodeContext::Default(); }

// The canvases after every frame, RGBA.
std::vector<TImagePixels> Canvases(TImage& image) {
    std::vector<TImagePixels> canvases;
    TAnimationCanvas canvas(image.Width(), image.Height(), Plain());
    for (const TImageFrame& frame : image.Frames(Plain())) canvases.push_back(canvas.Draw(frame));
    return canvases;
}

TImage WrittenAndRead(TImage& image, const TFormatOptions& options) {
    TMemoryStream out;
    GIFFormat().Write(image, out, TWriteRequest{options, Plain()});
    out.Seek(0, TSeekOrigin::soBeginning);
    return GIFFormat().Read(out, Plain());
}

// The PSNR of a GIF's canvas against the source's over the pixels both show, or -1 when one
// shows a pixel that the other leaves see-through.
double PSNR(const TImagePixels& source, const TImagePixels& gif) {
    double squares = 0;
    size_t samples = 0;
    for (int32_t y = 0; y < source.Height(); ++y) {
        const std::span<const uint8_t> a = source.Row(y);
        const std::span<const uint8_t> b = gif.Row(y);
        for (size_t x = 0; x < a.size(); x += 4) {
            if ((a[x + 3] < 128) != (b[x + 3] == 0)) return -1;
            if (b[x + 3] == 0) continue;
            for (size_t k = 0; k < 3; ++k) {
                const int e = a[x + k] - b[x + k];
                squares += e * e;
                ++samples;
            }
        }
    }
    return squares == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * static_cast<double>(samples) / squares);
}

// The samples of a canvas, the colour of see-through pixels left out.
std::vector<uint8_t> ViewBytes(const TImagePixels& canvas) {
    std::vector<uint8_t> bytes;
    for (int32_t y = 0; y < canvas.Height(); ++y)
        for (size_t x = 0; x < canvas.Row(y).size(); x += 4) {
            const uint8_t* p = &canvas.Row(y)[x];
            if (p[3] == 0)
                bytes.insert(bytes.end(), {0, 0, 0, 0});
            else
                bytes.insert(bytes.end(), p, p + 4);
        }
    return bytes;
}

TEST(WebPToGIFTest, AnimationKeepsFramesDelaysAndLoops) {
    InitializePNGUnit();
    InitializeGIFUnit();
    const std::vector<uint8_t> source =
        test::ReadFileBytes(test::TestDataPath("webp/anim-9frames-3delays_rotating-squares_80x80.webp"));
    for (const char* palette : {"web", "optimized"}) {
        SCOPED_TRACE(palette);
        const bool web = palette == std::string("web");
        TFormatOptions options;
        options.Set("gif-palette", palette);
        options.Set("dither", web ? "none" : "floyd-steinberg");
        TMemoryStream in(source);
        TImage webp = ReadWebP(in, Plain());
        TImage gif = WrittenAndRead(webp, options);

        ASSERT_EQ(gif.Frames(Plain()).size(), webp.Frames(Plain()).size());
        EXPECT_EQ(gif.LoopCount(), webp.LoopCount());
        for (size_t i = 0; i < webp.Frames(Plain()).size(); ++i)
            EXPECT_EQ(gif.Frames(Plain())[i].DelayMilliseconds, webp.Frames(Plain())[i].DelayMilliseconds) << i;
        const std::vector<TImagePixels> expected = Canvases(webp);
        const std::vector<TImagePixels> written = Canvases(gif);
        for (size_t i = 0; i < expected.size(); ++i) {
            TImage still(expected[i]);
            TImage stillGIF = WrittenAndRead(still, options);
            const TImagePixels stillCanvas = Canvases(stillGIF).at(0);
            const double psnr = PSNR(expected[i], written[i]);
            EXPECT_GE(psnr, 0) << "frame " << i << " is see-through elsewhere";
            if (web)
                EXPECT_TRUE(std::ranges::equal(ViewBytes(written[i]), ViewBytes(stillCanvas))) << "frame " << i;
            else
                EXPECT_GE(psnr, PSNR(expected[i], stillCanvas) - 1.0) << "frame " << i;
        }
    }
}

}  // namespace
}  // namespace varnel

// An animated GIF written as lossless JPEG XL stays an animation: as many frames, the same
// delays and loop count, and after every frame the canvas that the library's own tool shows
// for the GIF it converts itself. A document's pages are no animation: the first page stands
// for them.
#include <gtest/gtest.h>

#include "JXLTestSupport.h"
#include "gif/GIFFormat.h"
#include "jxl/JXLDecoder.h"
#include "jxl/JXLFormat.h"
#include "support/TestSupport.h"

namespace varnel::test {
namespace {

std::vector<uint8_t> WriteLossless(TImage& image) {
    TFormatOptions options;
    options.Set("jxl-lossless", "true");
    TMemoryStream out;
    JXLFormat().Write(image, out, TWriteRequest{options, TDecodeContext::Default()});
    return out.Bytes();
}

// Colour where a pixel shows at all, and its alpha: the colour under a transparent pixel is
// nobody's to see.
std::vector<uint16_t> Shown(const TSampleGrid& grid) {
    std::vector<uint16_t> samples = grid.Samples;
    if (grid.Channels != 4) return samples;
    for (size_t i = 0; i + 3 < samples.size(); i += 4)
        if (samples[i + 3] == 0) samples[i] = samples[i + 1] = samples[i + 2] = 0;
    return samples;
}

TEST(JXLAnimationTest, AnimatedGIFStaysAnAnimationFrameForFrame) {
    const TDecodeContext& context = TDecodeContext::Default();
    for (const char* source : {"gif/real/loading-balls.gif", "gif/real/spinner.gif", "gif/real/test-animation.gif"}) {
        SCOPED_TRACE(source);
        const std::string path = TestDataPath(source);
        TMemoryStream in(ReadFileBytes(path));
        TImage gif = GIFFormat().Read(in, context);
        std::vector<int> delays;
        for (const TImageFrame& frame : gif.Frames(context)) delays.push_back(frame.DelayMilliseconds);
        ASSERT_GT(delays.size(), 1u);
        const int loopCount = gif.LoopCount();
        const std::vector<uint8_t> written = WriteLossless(gif);

        TImage back = DecodeJXL(written, context);
        std::vector<int> backDelays;
        for (const TImageFrame& frame : back.Frames(context)) backDelays.push_back(frame.DelayMilliseconds);
        EXPECT_EQ(backDelays, delays);
        EXPECT_EQ(back.LoopCount(), loopCount);

        const TempDir dir;
        WriteFileBytes(dir.File("ours.jxl"), written);
        const std::string reference = dir.File("tool.jxl");
        ASSERT_EQ(RunCommand("cjxl '" + path + "' '" + reference + "' -d 0 --quiet >/dev/null 2>&1"), 0);
        const std::vector<TSampleGrid> ours = DjxlFrames(dir.File("ours.jxl"));
        const std::vector<TSampleGrid> theirs = DjxlFrames(reference);
        ASSERT_EQ(ours.size(), delays.size());
        ASSERT_EQ(theirs.size(), ours.size());
        for (size_t i = 0; i < ours.size(); ++i) {
            ASSERT_EQ(ours[i].Channels, theirs[i].Channels) << "frame " << i;
            EXPECT_TRUE(Shown(ours[i]) == Shown(theirs[i])) << "frame " << i;
        }
    }
}

TEST(JXLAnimationTest, PagesAreNoAnimation) {
    const TDecodeContext& context = TDecodeContext::Default();
    TImage pages;
    pages.SetSize(4, 3);
    std::vector<TImageFrame> frames(2);
    frames[0].Pixels = TImagePixels(4, 3, TSampleLayout::Grey, 8, context);
    frames[1].Pixels = TImagePixels(2, 2, TSampleLayout::Grey, 8, context);
    std::ranges::fill(frames[1].Pixels.MutableRow(0), uint8_t{99});
    pages.SetFrames(std::move(frames));
    TImage back = DecodeJXL(WriteLossless(pages), context);
    ASSERT_EQ(back.Frames(context).size(), 1u);
    EXPECT_EQ(back.FirstFrame(context).Pixels.Row(0)[0], 0);
    EXPECT_TRUE(JXLFormat().WritesFrames);
}

}  // namespace
}  // namespace varnel::test

// Every GIF of the shared test images: it loads, or fails with a GIF message; what loads is
// written again, and giflib decodes the copy to the same frames, indices, colours and
// extensions as the source.
#include <gtest/gtest.h>

#include <map>

#include "GifTestSupport.h"
#include "gif/GIFException.h"
#include "support/TestSupport.h"

namespace varnel {
namespace {

using test::Bytes;

// Graphic control, comment and loop extensions, which a copy must keep. Comments are text:
// a zero byte ends the text of its sub-block.
std::vector<std::pair<int, Bytes>> KeptExtensions(const std::vector<std::pair<int, Bytes>>& all) {
    std::vector<std::pair<int, Bytes>> kept;
    for (auto extension : all) {
        Bytes& b = extension.second;
        const bool loop = extension.first == 0xFF && b.size() >= 11 &&
                          (std::string(b.begin(), b.begin() + 11) == "NETSCAPE2.0" ||
                           std::string(b.begin(), b.begin() + 11) == "ANIMEXTS1.0");
        if (extension.first == 0xFE) b.erase(std::find(b.begin(), b.end(), 0), b.end());
        if (extension.first == 0xF9 || extension.first == 0xFE || loop) kept.push_back(extension);
    }
    return kept;
}

// The files broken on purpose beyond what the reader accepts, with the message they give.
const std::map<std::string, std::string> kRefused = {
    // The descriptor announces a local table, and the file ends after it.
    {"image-zero-height.gif", "Premature end of data"},
    {"image-zero-size.gif", "Premature end of data"},
    // Code sizes 59, 12 and 255: clear codes beyond the string table.
    {"image-zero-width.gif", "Circular decoder table entry"},
    {"overflow-codes.gif", "Circular decoder table entry"},
    {"overflow-codes-max.gif", "Circular decoder table entry"},
    // Extension labels other than text, graphic control, comment and application are refused.
    {"unknown-extension.gif", "Unknown extension type"},
};
// Files that load but hold pixel values outside their colour table, which cannot be written.
const std::map<std::string, std::string> kRefusedOnSave = {
    {"invalid-code.gif", "Color not in color table"},
    {"invalid-colors.gif", "Color not in color table"},
};

TEST(GIFTestData, EveryFileLoadsOrIsRefusedAndCopiesKeepFramesAndExtensions) {
    const auto files = test::TestDataFiles("gif", "gif");
    ASSERT_GT(files.size(), 90u);
    for (const auto& path : files) {
        SCOPED_TRACE(path.string());
        const std::string name = path.filename().string();
        const Bytes source = test::ReadFileBytes(path);
        std::unique_ptr<test::LoadedGif> loaded;
        try {
            loaded = test::LoadGif(source);
        } catch (const GIFException& e) {
            const auto refused = kRefused.find(name);
            if (refused == kRefused.end())
                ADD_FAILURE() << "refused: " << e.what();
            else
                EXPECT_EQ(e.what(), refused->second);
            continue;
        }
        EXPECT_EQ(kRefused.count(name), 0u) << "loads although listed as refused";
        TGIFImage& image = *loaded->Image;
        if (image.Empty()) continue;

        Bytes copy;
        try {
            copy = test::SaveGif(image);
        } catch (const GIFException& e) {
            const auto refused = kRefusedOnSave.find(name);
            if (refused == kRefusedOnSave.end())
                ADD_FAILURE() << "not saved: " << e.what();
            else
                EXPECT_EQ(e.what(), refused->second);
            continue;
        }
        EXPECT_EQ(kRefusedOnSave.count(name), 0u) << "saved although listed as refused";
        const test::RefGif written = test::DecodeWithGiflib(copy);
        ASSERT_TRUE(written.Ok) << "giflib error " << written.Error;
        EXPECT_EQ(written.Width, image.Width());
        EXPECT_EQ(written.Height, image.Height());

        std::vector<TGIFSubImage*> frames;
        for (int i = 0; i < image.FrameCount(); ++i)
            if (!image.FrameAt(i)->IsEmpty()) frames.push_back(image.FrameAt(i));
        ASSERT_EQ(written.Frames.size(), frames.size());
        for (size_t i = 0; i < frames.size(); ++i) {
            TGIFSubImage& frame = *frames[i];
            const test::RefFrame& ref = written.Frames[i];
            EXPECT_EQ(ref.Left, frame.FrameLeft());
            EXPECT_EQ(ref.Width, frame.FrameWidth());
            EXPECT_EQ(ref.Height, frame.FrameHeight());
            EXPECT_TRUE(ref.Indices == Bytes(frame.Pixels().begin(), frame.Pixels().end())) << "indices of frame " << i;
            TGIFColorMap& table = frame.ActiveTable();
            int wrongColors = 0;
            for (uint8_t p : ref.Indices)
                if (p < table.EntryCount() && (p >= ref.Colors.size() || ref.Colors[p] != table.ColorAt(p))) ++wrongColors;
            EXPECT_EQ(wrongColors, 0) << "colours of frame " << i;
        }

        // Against giflib's own reading of the source, where giflib reads it.
        const test::RefGif original = test::DecodeWithGiflib(source);
        if (!original.Ok) continue;
        std::vector<std::pair<int, Bytes>> sourceExtensions, copyExtensions;
        for (const auto& f : original.Frames) {
            const auto kept = KeptExtensions(f.Extensions);
            sourceExtensions.insert(sourceExtensions.end(), kept.begin(), kept.end());
        }
        for (const auto& f : written.Frames) {
            const auto kept = KeptExtensions(f.Extensions);
            copyExtensions.insert(copyExtensions.end(), kept.begin(), kept.end());
        }
        const auto trailingSource = KeptExtensions(original.TrailingExtensions);
        const auto trailingCopy = KeptExtensions(written.TrailingExtensions);
        sourceExtensions.insert(sourceExtensions.end(), trailingSource.begin(), trailingSource.end());
        copyExtensions.insert(copyExtensions.end(), trailingCopy.begin(), trailingCopy.end());
        EXPECT_TRUE(sourceExtensions == copyExtensions) << "extensions";

        ASSERT_EQ(original.Frames.size(), written.Frames.size());
        for (size_t i = 0; i < original.Frames.size(); ++i) {
            const test::RefFrame& a = original.Frames[i];
            const test::RefFrame& b = written.Frames[i];
            if (a.Width != b.Width || a.Height != b.Height) continue;
            EXPECT_TRUE(a.Indices == b.Indices) << "giflib indices of frame " << i;
        }
    }
}

}  // namespace
}  // namespace varnel

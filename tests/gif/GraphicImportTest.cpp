// Icons and metafiles into GIF: the drawing becomes one frame and the icon's mask or the
// metafile's uncovered background becomes the added transparent colour. Checked with giflib
// against an independent icon decoder, against plays of the metafile over other backgrounds, and
// against kept results.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../graphics/IconReference.h"
#include "GifTestSupport.h"
#include "../color/ColorTestUtil.h"
#include "FrameTestUtil.h"
#include "gif/GIFException.h"
#include "graphics/Icon.h"
#include "graphics/Metafile.h"
#include "graphics/MetafilePlayer.h"
#include "platform/Exceptions.h"
#include "platform/Stream.h"
#include "png/PNGImage.h"
#include "support/TestSupport.h"

namespace varnel {
namespace {

using test::Bytes;
using test::RefGif;
using test::TIconReference;

RefGif SaveAndDecode(TGIFImage& gif) {
    RefGif ref = test::DecodeWithGiflib(test::SaveGif(gif));
    EXPECT_TRUE(ref.Ok) << "giflib error " << ref.Error;
    return ref;
}

// The transparent index the frame's one control extension names, -1 without one. A frame with
// a control extension must have exactly one, naming the black entry appended after the colours
// its opaque pixels use.
int TransparentIndex(const test::RefFrame& frame) {
    int controls = 0, index = -1;
    for (const auto& [code, bytes] : frame.Extensions) {
        if (code != 0xF9) continue;
        ++controls;
        EXPECT_EQ(bytes.size(), 4u);
        if (bytes.size() != 4u) continue;
        EXPECT_EQ(bytes[0] & 1, 1) << "transparent flag";
        index = bytes[3];
    }
    EXPECT_LE(controls, 1);
    if (index < 0) return index;
    EXPECT_EQ(frame.Colors.at(static_cast<size_t>(index)), clBlack);
    EXPECT_EQ(*std::max_element(frame.Indices.begin(), frame.Indices.end()), index);
    return index;
}

// The frame as pixels of four bytes: red, green, blue, 255, or four zeros where transparent.
std::vector<uint32_t> FrameRowHashes(const test::RefFrame& frame, int transparent) {
    std::vector<uint32_t> hashes;
    for (int y = 0; y < frame.Height; ++y) {
        std::vector<uint8_t> row;
        for (int x = 0; x < frame.Width; ++x) {
            const uint8_t index = frame.Indices[static_cast<size_t>(y) * frame.Width + x];
            if (index == transparent) {
                row.insert(row.end(), {0, 0, 0, 0});
            } else {
                const TColor c = frame.Colors.at(index);
                row.insert(row.end(), {GetRValue(c), GetGValue(c), GetBValue(c), 255});
            }
        }
        hashes.push_back(test::Fnv(row));
    }
    return hashes;
}

// ---- Icons ----

class IconToGif : public ::testing::TestWithParam<TIconReference> {
protected:
    // PNG-compressed icon images keep their alpha through the PNG unit's decoder.
    static void SetUpTestSuite() { InitializePNGUnit(); }
    static void TearDownTestSuite() { FinalizePNGUnit(); }
};

// With the default settings the frame shows the chosen image drawn over white (blended by its
// alpha) in cube colours, its masked pixels transparent; with no palette reduction the opaque
// pixels keep the image's own colours, for the icons whose drawing has at most 256 colours.
TEST_P(IconToGif, TheChosenImageWithItsMaskedPixelsTransparent) {
    const TIconReference& ref = GetParam();
    TIcon icon;
    icon.LoadFromFile(test::TestDataPath(std::string("ico/") + ref.File));
    ASSERT_EQ(icon.ChosenEntry(), ref.Entry);

    bool anySeeThrough = false;
    for (int y = 0; y < ref.Height && !anySeeThrough; ++y)
        for (int x = 0; x < ref.Width; ++x) anySeeThrough |= icon.Image().Transparent(x, y);

    struct TRun {
        uint8_t Reduction;
        const std::vector<uint32_t>& Expected;
    };
    const std::string file = ref.File;
    const bool fewColours = file == "squares-100x100-4bit.ico" || file == "tkabber-amibulb-1bit-mixed.ico" ||
                            file == "znc-forest-favicon-4bit.ico" || file == "tortoisehg-hg.ico";
    std::vector<TRun> runs = {{6, ref.CubeRows}};
    if (fewColours) runs.push_back({0, ref.DrawnRows});
    for (const TRun& run : runs) {
        SCOPED_TRACE("reduction " + std::to_string(run.Reduction));
        TGIFImage gif;
        gif.SetReductionMethod(run.Reduction);
        gif.Assign(&icon);
        const RefGif decoded = SaveAndDecode(gif);
        ASSERT_EQ(decoded.Frames.size(), 1u);
        const test::RefFrame& frame = decoded.Frames[0];
        ASSERT_EQ(frame.Width, ref.Width);
        ASSERT_EQ(frame.Height, ref.Height);
        const int transparent = TransparentIndex(frame);
        EXPECT_EQ(transparent >= 0, anySeeThrough);
        EXPECT_EQ(decoded.Version, anySeeThrough ? "89a" : "87a");
        const std::vector<uint32_t> rows = FrameRowHashes(frame, transparent);
        int wrongRows = 0;
        for (int y = 0; y < ref.Height; ++y) wrongRows += rows[static_cast<size_t>(y)] != run.Expected[static_cast<size_t>(y)];
        EXPECT_EQ(wrongRows, 0);
    }
    // Without reduction the icons with more colours overflow a table built from the drawing; a
    // drawing of exactly 256 colours leaves no room for the transparent colour and stays opaque.
    if (!fewColours) {
        TGIFImage gif;
        gif.SetReductionMethod(0);
        if (file == "webcamoid-256-png-only.ico") {
            gif.Assign(&icon);
            const RefGif decoded = SaveAndDecode(gif);
            ASSERT_EQ(decoded.Frames.size(), 1u);
            EXPECT_EQ(decoded.Frames[0].Colors.size(), 256u);
            EXPECT_LT(TransparentIndex(decoded.Frames[0]), 0);
        } else {
            EXPECT_THROW(gif.Assign(&icon), GIFException);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(SharedIcons, IconToGif, ::testing::ValuesIn(test::kIconReferences),
                         [](const ::testing::TestParamInfo<TIconReference>& info) {
                             return test::IconTestName(info.param);
                         });

// ---- Metafiles ----

using test::Put16;

// A placeable metafile of 12 x 4 pixels: a black rectangle on the left, a white one in the
// middle, the right third left uncovered (a rectangle covers its left edge, not its right).
// With another bounding box and resolution it claims another size.
Bytes BlackAndWhiteMetafile(uint16_t right = 12, uint16_t bottom = 4, uint16_t unitsPerInch = 96) {
    Bytes records;
    const auto rec = [&records](uint16_t function, std::vector<uint16_t> params) {
        Put16(records, static_cast<uint32_t>(3 + params.size()));
        Put16(records, 0);
        Put16(records, function);
        for (uint16_t p : params) Put16(records, p);
    };
    rec(0x02FA, {5, 0, 0, 0, 0});  // null pen, object 0
    rec(0x012D, {0});
    rec(0x02FC, {0, 0x0000, 0x0000, 0});  // black brush, object 1
    rec(0x012D, {1});
    rec(0x041B, {4, 4, 0, 0});  // rectangle: bottom, right, top, left
    rec(0x02FC, {0, 0xFFFF, 0x00FF, 0});  // white brush, object 2
    rec(0x012D, {2});
    rec(0x041B, {4, 8, 0, 4});
    Bytes b;
    for (uint32_t v : {0xCDD7u, 0x9AC6u, 0u, 0u, 0u, uint32_t{right}, uint32_t{bottom}, uint32_t{unitsPerInch}, 0u, 0u})
        Put16(b, v);
    uint16_t checksum = 0;
    for (size_t i = 0; i < 20; i += 2) checksum ^= static_cast<uint16_t>(b[i] | (b[i + 1] << 8));
    Put16(b, checksum);
    const uint32_t words = 9 + static_cast<uint32_t>(records.size() / 2) + 3;
    for (uint32_t v : {1u, 9u, 0x300u, words & 0xFFFF, words >> 16, 3u, 6u, 0u, 0u}) Put16(b, v);
    b.insert(b.end(), records.begin(), records.end());
    for (uint32_t v : {3u, 0u, 0u}) Put16(b, v);
    return b;
}

// Black and white drawing stay opaque: only pixels the picture leaves alone become transparent,
// whatever colour the drawing has there.
TEST(MetafileToGif, DrawnBlackAndWhiteStayOpaqueAndOnlyTheUncoveredPartIsTransparent) {
    TMetafile metafile;
    TMemoryStream stream(BlackAndWhiteMetafile());
    metafile.LoadFromStream(stream);
    ASSERT_EQ(metafile.Width(), 12);
    ASSERT_EQ(metafile.Height(), 4);
    TGIFImage gif;
    gif.Assign(&metafile);
    const RefGif decoded = SaveAndDecode(gif);
    ASSERT_EQ(decoded.Frames.size(), 1u);
    const test::RefFrame& frame = decoded.Frames[0];
    const int transparent = TransparentIndex(frame);
    ASSERT_GE(transparent, 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 12; ++x) {
            SCOPED_TRACE(testing::Message() << "pixel " << x << ", " << y);
            const uint8_t index = frame.Indices[static_cast<size_t>(y) * 12 + x];
            if (x < 8) {
                ASSERT_NE(index, transparent);
                EXPECT_EQ(frame.Colors.at(index), x < 4 ? clBlack : clWhite);
            } else {
                EXPECT_EQ(index, transparent);
            }
        }
}

// Drawing that passes the work limit, and a stop, are not hidden by the import's fallback of
// assigning the metafile, which would draw it again and fail with another message.
TEST(MetafileToGif, TooMuchWorkAndAStopPassThrough) {
    TMetafile metafile;
    TMemoryStream stream(BlackAndWhiteMetafile());
    metafile.LoadFromStream(stream);
    const std::atomic<bool> stopped{true};
    TDecodeContext tooLittleWork, stop;
    tooLittleWork.Limits.MaxDrawingWork = 1;
    stop.Stop = &stopped;
    for (const auto& [context, expected] : {std::pair{&tooLittleWork, STooMuchDrawingWork}, {&stop, SDecodeStopped}}) {
        metafile.SetDecodeContext(context);
        TGIFImage gif;
        try {
            gif.Assign(&metafile);
            ADD_FAILURE() << "no error";
        } catch (const Exception& error) {
            EXPECT_EQ(error.Message(), expected);
        }
    }
}

// A metafile wider than a GIF frame can be is refused before it is drawn.
TEST(MetafileToGif, SizeBeyondAFrameIsRefused) {
    TMetafile metafile;
    TMemoryStream stream(BlackAndWhiteMetafile(32767, 4, 4));
    metafile.LoadFromStream(stream);
    ASSERT_GT(metafile.Width(), 0xFFFF);
    TGIFImage gif;
    try {
        gif.Assign(&metafile);
        FAIL() << "no error";
    } catch (const GIFException& error) {
        EXPECT_STREQ(error.what(), "Invalid image size");
    }
}

std::vector<std::filesystem::path> PlayableMetafiles() {
    std::vector<std::filesystem::path> files;
    for (const auto& f : test::TestDataFiles("metafile")) {
        TMetafile metafile;
        try {
            metafile.LoadFromFile(f.string());
        } catch (const EInvalidGraphic&) {
            continue;
        }
        files.push_back(f);
    }
    return files;
}

// Every playable shared metafile becomes one frame of its size. A pixel is transparent exactly
// where two plays over other backgrounds differ, and every other pixel has the cube colour of
// what the picture drew there.
TEST(MetafileToGif, EveryFileBecomesOneFrameWithItsUncoveredBackgroundTransparent) {
    const std::vector<std::filesystem::path> files = PlayableMetafiles();
    EXPECT_EQ(files.size(), 16u);
    const std::vector<TColor> cube = [] {
        std::vector<TColor> table;
        for (int i = 0; i < 216; ++i) table.push_back(RGB(uint8_t(51 * (i / 36)), uint8_t(51 * (i / 6 % 6)), uint8_t(51 * (i % 6))));
        return table;
    }();
    for (const auto& file : files) {
        SCOPED_TRACE(file.filename().string());
        TMetafile metafile;
        metafile.LoadFromFile(file.string());
        const int32_t w = metafile.Width(), h = metafile.Height();
        TGIFImage gif;
        gif.Assign(&metafile);
        const RefGif decoded = SaveAndDecode(gif);
        ASSERT_EQ(decoded.Frames.size(), 1u);
        const test::RefFrame& frame = decoded.Frames[0];
        ASSERT_EQ(frame.Width, w);
        ASSERT_EQ(frame.Height, h);
        const int transparent = TransparentIndex(frame);

        const auto play = [&](TColor background) {
            auto bitmap = test::Bitmap24(w, h, [background](int32_t, int32_t) { return background; });
            bitmap->Canvas().Draw(0, 0, metafile);
            return test::Colors24(*bitmap);
        };
        const std::vector<TColor> overGrey = play(RGB(100, 101, 102)), overPink = play(RGB(250, 20, 200));
        int wrongMask = 0, wrongColour = 0, uncovered = 0;
        for (size_t i = 0; i < overGrey.size(); ++i) {
            const bool covered = overGrey[i] == overPink[i];
            uncovered += !covered;
            const bool seeThrough = frame.Indices[i] == transparent;
            wrongMask += covered == seeThrough;
            if (covered && !seeThrough)
                wrongColour += frame.Colors.at(frame.Indices[i]) != cube[size_t(test::CubeIndex(overGrey[i]))];
        }
        EXPECT_EQ(wrongMask, 0);
        EXPECT_EQ(wrongColour, 0);
        EXPECT_EQ(transparent >= 0, uncovered > 0);
    }
}

// GIF results kept in data/: a change that moves, recolours or loses drawing, or changes what
// is transparent, shows up as differing pixels. Text may shift by a pixel between font
// versions, so a small share of differing pixels is allowed. VARNEL_UPDATE_RENDERINGS=1
// rewrites the kept files.
TEST(MetafileToGif, ResultsMatchTheKeptImages) {
    const std::filesystem::path folder = test::RepositoryPath("tests/gif/data");
    const bool update = std::getenv("VARNEL_UPDATE_RENDERINGS") != nullptr;
    // Shapes; text; embedded bitmaps with text; an outline over a transparent background.
    for (const char* file : {"lo-sdk-fish.wmf", "libwmf-formula1.wmf", "libemf2svg-test-120.emf",
                             "libemf2svg-test-092.emf"}) {
        SCOPED_TRACE(file);
        TMetafile metafile;
        metafile.LoadFromFile(test::TestDataPath(std::string("metafile/") + file));
        TGIFImage gif;
        gif.Assign(&metafile);
        const Bytes bytes = test::SaveGif(gif);
        const std::filesystem::path kept = folder / (std::string(file) + ".gif");
        if (update) {
            test::WriteFileBytes(kept, bytes);
            continue;
        }
        const RefGif actual = test::DecodeWithGiflib(bytes), expected = test::DecodeWithGiflib(test::ReadFileBytes(kept));
        ASSERT_TRUE(actual.Ok && expected.Ok);
        ASSERT_EQ(actual.Frames.size(), 1u);
        ASSERT_EQ(expected.Frames.size(), 1u);
        const test::RefFrame &a = actual.Frames[0], &e = expected.Frames[0];
        ASSERT_EQ(a.Width, e.Width);
        ASSERT_EQ(a.Height, e.Height);
        const int ta = TransparentIndex(a), te = TransparentIndex(e);
        EXPECT_EQ(ta >= 0, te >= 0);
        // Compared as colours (or transparent), since the table's order follows pixel counts.
        int differing = 0;
        for (size_t i = 0; i < a.Indices.size(); ++i) {
            const bool seeA = a.Indices[i] == ta, seeE = e.Indices[i] == te;
            differing += seeA != seeE || (!seeA && a.Colors.at(a.Indices[i]) != e.Colors.at(e.Indices[i]));
        }
        EXPECT_LE(differing, static_cast<int>(a.Indices.size() / 100));
        if (differing > static_cast<int>(a.Indices.size() / 100)) {
            const std::filesystem::path failed = std::filesystem::temp_directory_path() / (std::string(file) + ".actual.gif");
            test::WriteFileBytes(failed, bytes);
            ADD_FAILURE() << "result written to " << failed;
        }
    }
}

}  // namespace
}  // namespace varnel

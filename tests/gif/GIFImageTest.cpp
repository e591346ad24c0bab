// TGIFImage: copying, size setters, palette rules, progress, and the unit's registration.
#include <gtest/gtest.h>

#include "GifTestSupport.h"
#include "gif/GIFException.h"
#include "graphics/FileFormats.h"

namespace varnel {
namespace {

using test::Bytes;
using test::Cat;
using test::Descriptor;
using test::ScreenHeader;

// Image data for one pixel of index 1: code size 2, a two-byte block and the terminator. Codes are
// three bits wide, lowest bits first, so 0x014C reads as 4 (clear), 1 (the pixel), 5 (end).
const Bytes kPixelOne = {2, 2, 0x4C, 0x01, 0};
const Bytes kLoop = Cat({{0x21, 0xFF, 0x0B}, test::Str("NETSCAPE2.0"), {0x03, 0x01, 0x00, 0x00, 0x00}});
// Packed byte 0x09 is disposal 2 (restore to background) plus the transparency bit; the delay is 5
// hundredths of a second and the transparent index is 2.
const Bytes kControl = {0x21, 0xF9, 0x04, 0x09, 0x05, 0x00, 0x02, 0x00};
const Bytes kComment = {0x21, 0xFE, 0x02, 'h', 'i', 0x00};

// Three frames (the second with a local table and transparency), a loop extension, and a
// comment after the last image.
const Bytes kAnimation = Cat({ScreenHeader(4, 3, 4), kLoop, Descriptor(0, 0, 1, 1), kPixelOne, kControl,
                              Descriptor(1, 1, 1, 1, 0x80), {1, 2, 3, 4, 5, 6}, kPixelOne, Descriptor(3, 2, 1, 1),
                              kPixelOne, kComment, {0x3B}});

TEST(GIFImage, AssignCopiesAnotherGIFImage) {
    auto source = test::LoadGif(kAnimation);
    // Three images give four frames: the comment after the last image gets a frame of its own to
    // hold it.
    ASSERT_EQ(source->Image->FrameCount(), 4);
    source->Image->SetCompressionMethod(gcmRLE);
    source->Image->SetDrawFlags(dfDither);

    TGIFImage copy;
    // Both handlers are set on the target so that the checks below show Assign clearing them,
    // without taking over the source's.
    copy.OnProgress = [](void*, TProgressStage, uint8_t, bool, const TRect&, const std::string&) {};
    copy.WarningHandler = [](void*, int, const std::string&) {};
    std::vector<std::pair<TProgressStage, int>> reports;
    // Progress goes to the source's handler, yet names the copy as sender.
    source->Image->OnProgress = [&](void* sender, TProgressStage stage, uint8_t percent, bool, const TRect&,
                                    const std::string& msg) {
        EXPECT_EQ(sender, &copy);
        EXPECT_EQ(msg, "Copying...");
        reports.emplace_back(stage, percent);
    };
    copy.Assign(source->Image.get());

    EXPECT_EQ(reports.front(), std::make_pair(TProgressStage::psStarting, 0));
    EXPECT_EQ(reports.back(), std::make_pair(TProgressStage::psEnding, 100));
    // One start, one report for each of the four frames, one end.
    EXPECT_EQ(reports.size(), 6u);
    EXPECT_FALSE(copy.OnProgress);
    EXPECT_FALSE(copy.WarningHandler);
    // The source was switched to gcmRLE above, so the compression method stays behind while the
    // draw flags travel with the copy.
    EXPECT_EQ(copy.CompressionMethod(), gcmLZW);
    EXPECT_EQ(copy.DrawFlags(), dfDither);
    ASSERT_EQ(copy.FrameCount(), 4);
    EXPECT_EQ(copy.ScreenHeader().GlobalTable().EntryCount(), 4);
    EXPECT_TRUE(copy.FrameAt(1)->HasTransparentIndex());
    // The control extension must come from the copied frame's own list; a pointer to the source's
    // extension would dangle after the reset below.
    EXPECT_EQ(copy.FrameAt(1)->ControlExtension(), copy.FrameAt(1)->ExtensionList().ExtensionAt(0));
    EXPECT_EQ(copy.FrameAt(1)->LocalTable().EntryCount(), 2);
    EXPECT_EQ(copy.FrameAt(2)->FrameLeft(), 3);

    // The copy owns everything it holds: it outlives its source and writes the same file.
    source.reset();
    EXPECT_EQ(test::SaveGif(copy), kAnimation);
}

TEST(GIFImage, AssignOfItselfAndOfNothing) {
    auto loaded = test::LoadGif(kAnimation);
    TGIFImage& image = *loaded->Image;
    image.Assign(&image);
    EXPECT_EQ(image.FrameCount(), 4);
    image.Assign(nullptr);
    EXPECT_TRUE(image.Empty());
    EXPECT_EQ(image.Width(), 0);
    // An image equals itself even when empty, but two separate empty images differ.
    EXPECT_TRUE(image.Equals(image));
    TGIFImage other;
    EXPECT_FALSE(image.Equals(other));
}

TEST(GIFImage, SizeCannotCutFrames) {
    auto loaded = test::LoadGif(kAnimation);
    TGIFImage& image = *loaded->Image;
    // The third frame sits at 3,2 and is 1 by 1, so the screen needs 3 + 1 = 4 columns and 2 + 1 =
    // 3 rows. The inner catch checks the text and throws again, so that EXPECT_THROW can still
    // check the type.
    EXPECT_THROW(
        try { image.SetWidth(3); } catch (const GIFException& e) {
            EXPECT_STREQ(e.what(), "Image width too small for contained frames");
            throw;
        },
        GIFException);
    EXPECT_THROW(
        try { image.SetHeight(2); } catch (const GIFException& e) {
            EXPECT_STREQ(e.what(), "Image height too small for contained frames");
            throw;
        },
        GIFException);
    EXPECT_EQ(image.Width(), 4);
    EXPECT_EQ(image.Height(), 3);
    int changes = 0;
    image.OnChange = [&](void*) { ++changes; };
    image.SetWidth(9);
    image.SetWidth(9);
    EXPECT_EQ(image.Width(), 9);
    EXPECT_EQ(changes, 1);
    // Screen sizes are 16-bit fields in the file, so 70000 is past the limit of 65535.
    EXPECT_THROW(image.SetHeight(70000), GIFException);
}

TEST(GIFImage, PaletteRules) {
    // No global table and a first frame without a local one.
    auto loaded = test::LoadGif(Cat({ScreenHeader(1, 1, 0), Descriptor(0, 0, 1, 1), kPixelOne}));
    EXPECT_THROW(
        try { loaded->Image->Palette(); } catch (const GIFException& e) {
            EXPECT_STREQ(e.what(), "No global or local color table defined");
            throw;
        },
        GIFException);
    // Without frames the palette is null, not an exception as above.
    TGIFImage empty;
    EXPECT_EQ(empty.Palette(), nullptr);

    // From the global table on a true-colour display; the 216-colour cube on a low-colour one.
    loaded = test::LoadGif(kAnimation);
    EXPECT_FALSE(loaded->Image->RequiresDither());
    EXPECT_EQ(PaletteEntries(loaded->Image->Palette()).size(), 4u);
    EXPECT_EQ(PaletteEntries(loaded->Image->FrameAt(1)->FramePalette()).size(), 2u);
    // A change of the global table drops the palette.
    loaded->Image->ScreenHeader().GlobalTable().AppendColor(clRed);
    EXPECT_EQ(PaletteEntries(loaded->Image->Palette()).size(), 5u);

    TDecodeContext lowColor;
    lowColor.DisplayBitsPerPixel = 8;
    // LoadGif copies the context into the LoadedGif, so later changes go through loaded->Context,
    // not lowColor.
    loaded = test::LoadGif(kAnimation, lowColor);
    EXPECT_TRUE(loaded->Image->RequiresDither());
    const std::vector<TPaletteEntry> cube = PaletteEntries(loaded->Image->Palette());
    ASSERT_EQ(cube.size(), 216u);
    // Six levels per channel give 6 * 6 * 6 = 216 entries; the last has all three at their
    // highest, which is white.
    EXPECT_EQ(cube[215], (TPaletteEntry{255, 255, 255, 0}));
    EXPECT_EQ(PaletteEntries(loaded->Image->FrameAt(1)->FramePalette()).size(), 216u);
    // With dfDither alone the display depth plays no part: the answer stays true at 32 bits.
    // Adding dfAutoDither lets the depth decide, and 32 bits needs no dithering.
    loaded->Image->SetDrawFlags(dfDither);
    EXPECT_TRUE(loaded->Image->RequiresDither());
    loaded->Context.DisplayBitsPerPixel = 32;
    EXPECT_TRUE(loaded->Image->RequiresDither());
    loaded->Image->SetDrawFlags(dfDither | dfAutoDither);
    EXPECT_FALSE(loaded->Image->RequiresDither());
}

TEST(GIFImage, ProgressOfLoadingAndSaving) {
    auto loaded = test::LoadGif(kAnimation);
    TGIFImage& image = *loaded->Image;
    struct Report {
        void* Sender;
        TProgressStage Stage;
        int Percent;
        bool Redraw;
        std::string Message;
    };
    std::vector<Report> reports;
    image.OnProgress = [&](void* sender, TProgressStage stage, uint8_t percent, bool redraw, const TRect&,
                           const std::string& msg) { reports.push_back({sender, stage, percent, redraw, msg}); };
    // Loading again replaces the earlier frames with these two, hence a start, two running reports
    // and an end.
    TMemoryStream stream(Cat({ScreenHeader(1, 1, 4), Descriptor(0, 0, 1, 1), kPixelOne, Descriptor(0, 0, 1, 1), kPixelOne}));
    image.LoadFromStream(stream);
    ASSERT_EQ(reports.size(), 4u);
    EXPECT_EQ(reports[0].Stage, TProgressStage::psStarting);
    EXPECT_EQ(reports[0].Message, "Loading...");
    EXPECT_EQ(reports[1].Sender, &image.Frames());
    EXPECT_EQ(reports[1].Stage, TProgressStage::psRunning);
    EXPECT_EQ(reports[2].Percent, 100);
    EXPECT_EQ(reports[3].Stage, TProgressStage::psEnding);
    EXPECT_EQ(reports[3].Percent, 100);
    EXPECT_TRUE(reports[3].Redraw);

    reports.clear();
    test::SaveGif(image);
    ASSERT_EQ(reports.size(), 4u);
    EXPECT_EQ(reports[1].Percent, 50);
    EXPECT_EQ(reports[3].Message, "Saving...");
    EXPECT_EQ(reports[3].Percent, 100);

    reports.clear();
    // The stream ends after three bytes. A failed load still closes its progress with psEnding, at
    // 0 percent instead of 100, so a handler can undo what it did on psStarting.
    TMemoryStream bad(Bytes{'G', 'I', 'F'});
    EXPECT_THROW(image.LoadFromStream(bad), GIFException);
    EXPECT_EQ(reports.back().Stage, TProgressStage::psEnding);
    EXPECT_EQ(reports.back().Percent, 0);
}

TEST(GIFImage, AddFrameTakesFramesOfThisImage) {
    TGIFImage image;
    TGIFImage other;
    // A sub-image is tied to its image at construction, and another image refuses it.
    EXPECT_THROW(image.AddFrame(std::make_unique<TGIFSubImage>(&other)), GIFException);
    EXPECT_THROW(image.AddFrame(nullptr), GIFException);
    EXPECT_EQ(image.AddFrame(std::make_unique<TGIFSubImage>(&image)), 0);
    EXPECT_EQ(image.AddFrame(std::make_unique<TGIFSubImage>(&image)), 1);
}

TEST(GIFImage, UnitRegistersTheGIFFormat) {
    InitializeGIFUnit();
    EXPECT_EQ(TFileFormatsList::Instance().FindExt("gif"), &TGIFImage::StaticClass());
    const auto& rows = TFileFormatsList::Instance().Rows();
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const TFileFormat& f) { return f.Extension == "gif"; }), 1);
    EXPECT_EQ(rows.back().Description, "GIF Image");
    // The format list is one shared instance: after this call gif stays unknown until the unit is
    // initialized again.
    FinalizeGIFUnit();
    EXPECT_EQ(TFileFormatsList::Instance().FindExt("gif"), nullptr);

    TGIFImage image;
    // Plain numbers are used on purpose of the check: renumbering a flag shows up here as well as
    // a changed default.
    EXPECT_EQ(image.DrawFlags(), 0x060F);
    EXPECT_EQ(image.ReductionMethod(), 6);
    EXPECT_EQ(image.ReductionBitCount(), 8);
    EXPECT_EQ(image.DrawBackground(), clNone);
    EXPECT_EQ(image.AnimationPercent(), 100);
    EXPECT_EQ(image.PainterPriority(), 3);
}

}  // namespace
}  // namespace varnel

/*
 * Converts small files made in a temporary directory and checks what a run leaves behind: outputs
 * on disk, entries still in the file list, and what the progress window and message boxes were
 * told. The fixture hands ConvertFileList two recorders that share one event list, so the order of
 * window and box calls can be compared as a whole. Entries that convert leave the list, while
 * failed ones stay in it. The tests without the fixture check the helpers for output names,
 * percentages, the destination table and the summary's texts.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "app/run/ConvertRun.h"
#include "app/run/FormatUnits.h"
#include "graphics/Bitmap.h"
#include "graphics/Picture.h"
#include "platform/Exceptions.h"
#include "support/TestSupport.h"
#include "support/TinyBmp.h"

namespace varnel {
namespace {

using test::ReadFileBytes;
using test::TempDir;
using test::TinyBmp;
using test::WriteFileBytes;

// Stands in for the progress window by recording calls. Status texts and percentages go to their
// own lists, so events holds just the order of showing, repainting and closing, plus the boxes
// that TRecordingBoxes adds.
class TRecordingProgress : public IProgressWindow {
public:
    void Show() override { events.push_back("show"); }
    void SetStatusText(const std::string& text) override { statuses.push_back(text); }
    void SetProgress(int percent) override { percents.push_back(percent); }
    void RepaintNow() override { events.push_back("repaint"); }
    void Close() override { events.push_back("close"); }
    std::vector<std::string> events, statuses;
    std::vector<int> percents;
};

// Answers message boxes at once and keeps their texts, sorted into errors and everything else. It
// also writes into the progress recorder's events, which is how a test sees that the window closed
// before the summary box.
class TRecordingBoxes : public IMessageBoxes {
public:
    // The pointer is borrowed, not owned; with null, the texts are still kept but their place
    // among the window's events is not.
    explicit TRecordingBoxes(TRecordingProgress* progress = nullptr) : progress_(progress) {}
    TModalResult MessageDlg(const std::string& text, TMsgDlgType kind, TMsgDlgButtons buttons) override {
        EXPECT_EQ(buttons, mbOKOnly);
        (kind == TMsgDlgType::mtError ? errors : infos).push_back(text);
        if (progress_ != nullptr) progress_->events.push_back(kind == TMsgDlgType::mtError ? "error" : "info");
        return TModalResult::mrOk;
    }
    // Copies the summary first, then lets the base class act as it would on the command line; its
    // text comes back through MessageDlg and lands in infos.
    void ShowSummary(const std::string& text, const TRunSummary& runSummary) override {
        warned = runSummary.Warned;
        summary = runSummary;
        IMessageBoxes::ShowSummary(text, runSummary);
    }
    std::vector<std::string> errors, infos;
    std::vector<TFileWarnings> warned;
    TRunSummary summary;

private:
    TRecordingProgress* progress_;
};

class ConvertRun : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitializeFormatUnits(); }

    // formatIndex is a row of the destination table, 0 for BMP and 2 for PNG. The result is the
    // list as ConvertFileList left it, so an empty one means that every path converted. Under the
    // default Keep, an output that already exists makes its file fail.
    std::vector<TFileListEntry> Run(std::vector<std::string> paths, int formatIndex = 0,
                                    TOverwritePolicy overwrite = TOverwritePolicy::Keep) {
        std::vector<TFileListEntry> files;
        for (auto& path : paths) files.push_back({path, 0});
        const TFormatDescriptor& destination = DestinationAt(formatIndex);
        TRunOptions options;
        options.Overwrite = overwrite;
        ConvertFileList(progress, files, destination, boxes, options);
        return files;
    }

    TempDir dir;
    TRecordingProgress progress;
    // Declared after progress, whose address it takes, so that progress is constructed before it
    // and destroyed after it. Both recorders keep adding up when a test calls Run more than once.
    TRecordingBoxes boxes{&progress};
};

// A dot counts only within the last path component, with both slash and backslash as separators:
// "C:\a.b\file" has no extension and gets ".BMP" appended. A trailing dot is an empty extension
// and is replaced. The new extension keeps the case it is given in.
TEST(NamingRule, ReplacesTheExtensionAfterTheLastDot) {
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"C:\\pics\\photo.jpeg", "BMP", "C:\\pics\\photo.BMP"},
        {"C:\\pics\\archive.tar.gif", "PNG", "C:\\pics\\archive.tar.PNG"},
        {"C:\\pics\\logo.png", "GIF", "C:\\pics\\logo.GIF"},
        {"C:\\pics\\scan.bmp", "BMP", "C:\\pics\\scan.BMP"},
        {"C:\\a.b\\file", "BMP", "C:\\a.b\\file.BMP"},
        {"/home/me/a.b/file", "JPG", "/home/me/a.b/file.JPG"},
        {"/home/me/photo.", "PNG", "/home/me/photo.PNG"},
    };
    for (const auto& [source, extension, output] : cases) EXPECT_EQ(OutputPathFor(source, extension), output);
}

// Positions count from 0, so the first of 8 files shows 1/8. That is 12.5 and rounds to the even
// 12, while 3/8 is 37.5 and rounds to 38; rounding halves up would give 13.
TEST(ProgressValues, RoundHalvesToEven) {
    const std::pair<int, std::vector<int>> cases[] = {
        {1, {100}},
        {3, {33, 67, 100}},
        {8, {12, 25, 38, 50, 62, 75, 88, 100}},
    };
    for (const auto& [total, expected] : cases) {
        std::vector<int> shown;
        for (int position = 0; position < total; ++position) shown.push_back(ProgressPercent(position, total));
        EXPECT_EQ(shown, expected) << total;
    }
}

// The row order matters beyond this test: other tests here pick their destination by number.
TEST(DestinationTable, HasARowPerDestinationAndRefusesOtherIndexes) {
    const auto table = DestinationFormats();
    ASSERT_EQ(table.size(), 8u);
    EXPECT_EQ(table[0]->ComboText, "BMP image (*.bmp)");
    EXPECT_EQ(table[1]->ComboText, "JPEG image (*.jpg)");
    EXPECT_EQ(table[2]->ComboText, "PNG image (*.png)");
    EXPECT_EQ(table[3]->ComboText, "GIF image (*.gif) ");
    EXPECT_EQ(table[4]->ComboText, "WebP image (*.webp)");
    EXPECT_EQ(table[5]->ComboText, "AVIF image (*.avif)");
    EXPECT_EQ(table[6]->ComboText, "TIFF image (*.tif)");
    EXPECT_EQ(table[7]->ComboText, "JPEG XL image (*.jxl)");
    // The nearest indexes outside the table at either end. ADD_FAILURE does not leave the loop, so
    // both are tried even if the first is accepted.
    for (int index : {-1, 8}) {
        try {
            DestinationAt(index);
            ADD_FAILURE() << index;
        } catch (const Exception& error) {
            EXPECT_EQ(error.Message(), "Programm error: undefined destination graphic format!");
        }
    }
    EXPECT_EQ(DestinationAt(0).ExtensionText, "BMP");
}

TEST_F(ConvertRun, SecondOfThreeFailsAndStays) {
    WriteFileBytes(dir.File("a.bmp"), TinyBmp(3, 2, 1));
    // Sixteen bytes that do not start with the BMP signature "BM", so the file is refused for its
    // content and not for being empty.
    WriteFileBytes(dir.File("b.bmp"), {'X', 'Y', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    WriteFileBytes(dir.File("c.bmp"), TinyBmp(6, 5, 4));
    const auto left = Run({dir.File("a.bmp"), dir.File("b.bmp"), dir.File("c.bmp")});

    // A failed file still moves the bar on, since the percentage follows the position in the list.
    EXPECT_EQ(progress.percents, (std::vector<int>{33, 67, 100}));
    EXPECT_EQ(progress.statuses[1],
              "Converting file \"" + dir.File("b.bmp") + "\" to BMP...\r(File 2 of 3)");
    ASSERT_EQ(boxes.errors.size(), 1u);
    EXPECT_EQ(boxes.errors[0],
              "Sorry, could not convert file \"" + dir.File("b.bmp") + "\".\rError-message: \"Bitmap image is not valid\"");
    EXPECT_EQ(boxes.infos, std::vector<std::string>{"2 of 3 files successfully converted to BMP"});
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].Path, dir.File("b.bmp"));
    EXPECT_EQ(left[0].ConvertedMark, 0);
    // Source and output differ only in the case of the extension, so these checks need a file
    // system that tells a.bmp from a.BMP.
    EXPECT_EQ(ReadFileBytes(dir.File("a.BMP")), TinyBmp(3, 2, 1));
    EXPECT_FALSE(std::filesystem::exists(dir.File("b.BMP")));
    // The window shows first, closes before the summary box, and repaints once per file.
    EXPECT_EQ(progress.events, (std::vector<std::string>{"show", "repaint", "repaint", "error", "repaint", "close",
                                                         "info"}));
}

// Neither file exists, yet both errors speak of the extension: it is looked up before the file is
// opened. A name without a dot is reported as "(.)".
TEST_F(ConvertRun, EveryFileFailingLeavesTheListUnchanged) {
    const auto left = Run({dir.File("photo"), dir.File("x.pcx")});
    EXPECT_EQ(boxes.infos, std::vector<std::string>{"0 of 2 files successfully converted to BMP"});
    ASSERT_EQ(boxes.errors.size(), 2u);
    EXPECT_NE(boxes.errors[0].find("Error-message: \"Unknown picture file extension (.)\""), std::string::npos);
    EXPECT_NE(boxes.errors[1].find("Error-message: \"Unknown picture file extension (.pcx)\""), std::string::npos);
    EXPECT_EQ(left.size(), 2u);
}

// The second entry finds the first one's output: replacing converts both, keeping fails the
// second.
TEST_F(ConvertRun, SamePathTwiceFindsTheFirstOutput) {
    WriteFileBytes(dir.File("a.bmp"), TinyBmp(3, 2, 1));
    auto left = Run({dir.File("a.bmp"), dir.File("a.bmp")}, 0, TOverwritePolicy::Replace);
    EXPECT_TRUE(left.empty());
    EXPECT_EQ(boxes.infos, std::vector<std::string>{"2 of 2 files successfully converted to BMP"});

    // Without this the output of the first run would make both entries fail under Keep, instead of
    // just the second.
    std::filesystem::remove(dir.File("a.BMP"));
    left = Run({dir.File("a.bmp"), dir.File("a.bmp")});
    EXPECT_EQ(left.size(), 1u);
    ASSERT_EQ(boxes.errors.size(), 1u);
    EXPECT_NE(boxes.errors[0].find("File " + dir.File("a.BMP") + " already exists"), std::string::npos);
}

// Replace gets past the existing output, and it is the mode 0444 that makes creating the file
// fail. The mode does not hold back root, so the test needs an ordinary user.
TEST_F(ConvertRun, ReadOnlyDestinationFailsAndStaysUntouched) {
    WriteFileBytes(dir.File("a.bmp"), TinyBmp(3, 2, 1));
    WriteFileBytes(dir.File("a.BMP"), {42});
    ::chmod(dir.File("a.BMP").c_str(), 0444);
    const auto left = Run({dir.File("a.bmp")}, 0, TOverwritePolicy::Replace);
    ASSERT_EQ(boxes.errors.size(), 1u);
    EXPECT_NE(boxes.errors[0].find("Error-message: \"Cannot create file " + dir.File("a.BMP") + ": Permission denied\""),
              std::string::npos);
    // The old byte is still there, so the failed attempt did not truncate the file.
    EXPECT_EQ(ReadFileBytes(dir.File("a.BMP")), std::vector<uint8_t>{42});
    EXPECT_EQ(left.size(), 1u);
}

// A JPEG cut short converts, its lower part grey, and the summary knows of it; the command
// line's summary text stays as it is.
TEST_F(ConvertRun, AFileThatConvertsWithAProblemReachesTheSummarysWarnings) {
    const std::string cut = dir.CopyIn(test::TestDataPath("jpeg/truncated-in-scan_rocket_640x427.jpg"));
    WriteFileBytes(dir.File("b.bmp"), TinyBmp(3, 2, 1));
    // A file with a warning counts as converted: it leaves the list and is part of the "2 of 2".
    EXPECT_TRUE(Run({cut, dir.File("b.bmp")}).empty());
    EXPECT_EQ(boxes.infos, std::vector<std::string>{"2 of 2 files successfully converted to BMP"});
    ASSERT_EQ(boxes.warned.size(), 1u);
    EXPECT_EQ(boxes.warned[0].Path, cut);
    EXPECT_EQ(boxes.warned[0].Texts, std::vector<std::string>{"the picture ends early; its lower part is grey"});
    EXPECT_EQ(WarningsLine(boxes.warned), "1 files converted with warnings.");
    EXPECT_EQ(WarningDetails(boxes.warned), cut + "\n    the picture ends early; its lower part is grey\n");
}

// A file without bytes is no picture, whatever its extension: it fails and nothing is written,
// not even over an existing output.
TEST_F(ConvertRun, EmptyFileFailsAndWritesNothing) {
    // All four names lead to the same output, empty.BMP, because the extension is replaced; it is
    // therefore written afresh in each pass.
    for (const char* name : {"empty.bmp", "empty.jpg", "empty.png", "empty.gif"}) {
        SCOPED_TRACE(name);
        WriteFileBytes(dir.File(name), {});
        WriteFileBytes(dir.File("empty.BMP"), {1, 2, 3});
        EXPECT_EQ(Run({dir.File(name)}, 0, TOverwritePolicy::Replace).size(), 1u);
        ASSERT_EQ(boxes.errors.size(), 1u);
        EXPECT_NE(boxes.errors[0].find("Error-message: \"The file is empty\""), std::string::npos);
        EXPECT_EQ(ReadFileBytes(dir.File("empty.BMP")), (std::vector<uint8_t>{1, 2, 3}));
        // The recorder lives through the whole loop, so the count of one error holds in the next
        // pass only after clearing.
        boxes.errors.clear();
    }
}

}  // namespace
}  // namespace varnel

namespace varnel {
namespace {

// Searches for the letters of the type as plain bytes and does not walk the chunks, so it tells
// only whether they occur somewhere in the file.
bool HasChunk(const std::vector<uint8_t>& png, const std::string& type) {
    return std::search(png.begin(), png.end(), type.begin(), type.end()) != png.end();
}

// A PNG with a gamma chunk followed by a BMP in one run: the BMP's output carries neither the
// PNG's chunk nor samples mapped through its gamma table.
TEST_F(ConvertRun, NoStateCarriesFromOneFileToTheNext) {
    const std::string png = dir.CopyIn(test::TestDataPath("png/g03n2c08.png"));
    WriteFileBytes(dir.File("b.bmp"), TinyBmp(3, 2, 1));
    EXPECT_TRUE(Run({png, dir.File("b.bmp")}, 2).empty());
    // Shows that the first output does carry the chunk; otherwise its absence from the second
    // would prove nothing.
    EXPECT_TRUE(HasChunk(ReadFileBytes(dir.File("g03n2c08.PNG")), "gAMA"));
    const auto second = ReadFileBytes(dir.File("b.PNG"));
    EXPECT_FALSE(HasChunk(second, "gAMA"));
    TPicture picture;
    picture.LoadFromFile(dir.File("b.PNG"));
    // A cast to a reference throws std::bad_cast if the loaded graphic is of another class, which
    // fails the test.
    auto& bitmap = dynamic_cast<TBitmap&>(*picture.Graphic());
    EXPECT_EQ(bitmap.Canvas().Pixel(0, 0), RGB(3, 2, 1));
}

// The summary's counts come from what happened to each file: one converted, one failed, one
// skipped because its output exists; Details... lists the two that did not convert, and the
// sizes are those of the converted file's source and output.
TEST_F(ConvertRun, TheSummaryCountsEachOutcomeAndTheSizes) {
    WriteFileBytes(dir.File("a.bmp"), TinyBmp(3, 2, 1));
    WriteFileBytes(dir.File("b.bmp"), {'X', 'Y', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    WriteFileBytes(dir.File("c.bmp"), TinyBmp(6, 5, 4));
    WriteFileBytes(dir.File("c.PNG"), {'o', 'l', 'd'});
    std::vector<TFileListEntry> files = {{dir.File("a.bmp"), 0}, {dir.File("b.bmp"), 0}, {dir.File("c.bmp"), 0}};
    TRunOptions options;
    options.Overwrite = TOverwritePolicy::Skip;
    ConvertFileList(progress, files, DestinationAt(2), boxes, options);

    const TRunSummary& summary = boxes.summary;
    EXPECT_EQ(summary.Converted, 1);
    EXPECT_EQ(summary.Failed, 1);
    EXPECT_EQ(summary.Skipped, 1);
    EXPECT_EQ(summary.Stopped, 0);
    EXPECT_FALSE(summary.StopAsked);
    // Just a.bmp counts here: the failed and the skipped source add nothing to either size.
    EXPECT_EQ(summary.BytesBefore, static_cast<int64_t>(TinyBmp(3, 2, 1).size()));
    EXPECT_EQ(summary.BytesAfter, static_cast<int64_t>(std::filesystem::file_size(dir.File("a.PNG"))));
    EXPECT_EQ(ReadFileBytes(dir.File("c.PNG")), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_EQ(StoppedLine(summary), "");
    EXPECT_EQ(ResultLines(summary), "Failed: 1. Skipped: 1.\rSize: " + SizeText(summary.BytesBefore) + " \u2192 " +
                                        SizeText(summary.BytesAfter));
    // Entries follow the list order, each a path and then its reason indented by four spaces.
    EXPECT_EQ(SummaryDetails(summary), "Not converted:\n" + dir.File("b.bmp") + "\n    failed: Bitmap image is not valid\n" +
                                           dir.File("c.bmp") + "\n    skipped: its output exists\n");
    // Only the run's own line reaches the default box, as the command line prints it.
    EXPECT_EQ(boxes.infos, std::vector<std::string>{"1 of 3 files successfully converted to PNG"});
}

// Units step by 1024: 14540 / 1024 is 14.199, shown as 14.2 KB, and 1023 still counts in bytes. TB
// is the last unit, so 2^50 bytes read 1024 TB. The larger values 412 and 1024 carry no decimal.
TEST(SummaryLines, SizesForPeople) {
    const std::pair<int64_t, const char*> cases[] = {
        {0, "0 bytes"},          {1023, "1023 bytes"},           {1024, "1.0 KB"},
        {14540, "14.2 KB"},      {432013312, "412 MB"},          {int64_t{2040109465}, "1.9 GB"},
        {int64_t{1} << 50, "1024 TB"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(SizeText(bytes), text) << bytes;
    TRunSummary stopped;
    stopped.StopAsked = true;
    stopped.Stopped = 5;
    EXPECT_EQ(StoppedLine(stopped), "Stopped: 5 files were not converted.");
    // Stopped files have their own line, so with no failures, skips or sizes nothing is left to
    // report here.
    EXPECT_EQ(ResultLines(stopped), "");
}

}  // namespace
}  // namespace varnel

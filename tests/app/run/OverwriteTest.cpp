// What the run does with an output path that already exists: it replaces, keeps (the file
// fails) or asks, one question at a time in list order, with Yes to All and No to All holding
// for the rest of the run; files sharing an output path act as if converted one after the
// other; and all of it looks the same with one worker or several.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <thread>

#include "app/run/ConvertRun.h"
#include "app/run/FormatUnits.h"
#include "platform/Exceptions.h"
#include "support/GatedBitmap.h"
#include "support/TestSupport.h"
#include "support/TinyBmp.h"

namespace varnel {
namespace {

using test::ReadFileBytes;
using test::TempDir;
using test::TinyBmp;
using test::WriteFileBytes;

const std::vector<uint8_t> kExisting = {42};
constexpr TMsgDlgButtons kReplaceButtons = ButtonSet(TMsgDlgBtn::mbYes) | ButtonSet(TMsgDlgBtn::mbYesToAll) |
                                           ButtonSet(TMsgDlgBtn::mbNo) | ButtonSet(TMsgDlgBtn::mbNoToAll);

// Everything the run shows, in one stream; questions are answered from a queue.
class TRecorder : public IProgressWindow, public IMessageBoxes {
public:
    void Show() override {}
    void SetStatusText(const std::string& text) override { Events.push_back("status " + text); }
    void SetProgress(int) override {}
    void RepaintNow() override {}
    void Close() override {}
    bool StopRequested() const override { return Stop.load(); }
    TModalResult MessageDlg(const std::string& text, TMsgDlgType kind, TMsgDlgButtons buttons) override {
        if (kind != TMsgDlgType::mtConfirmation) {
            EXPECT_EQ(buttons, mbOKOnly);
            Events.push_back((kind == TMsgDlgType::mtError ? "error " : "info ") + text);
            return TModalResult::mrOk;
        }
        EXPECT_EQ(buttons, kReplaceButtons);
        Events.push_back("confirm " + text);
        if (OnQuestion) OnQuestion();
        if (Answers.empty()) {
            ADD_FAILURE() << "unexpected question: " << text;
            return TModalResult::mrNo;
        }
        const TModalResult answer = Answers.front();
        Answers.pop_front();
        return answer;
    }
    std::vector<std::string> Events;
    std::deque<TModalResult> Answers;
    std::atomic<bool> Stop{false};
    std::function<void()> OnQuestion;
};

class Overwrite : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitializeFormatUnits(); }

    // Converts the named files of the folder to BMP.
    std::vector<TFileListEntry> Run(const std::vector<std::string>& names, TOverwritePolicy policy, int jobs) {
        std::vector<TFileListEntry> files;
        for (const std::string& name : names) files.push_back({dir.File(name), 0});
        const TFormatDescriptor& destination = DestinationAt(0);
        TRunOptions options;
        options.Jobs = jobs;
        options.Overwrite = policy;
        ConvertFileList(recorder, files, destination, recorder, options);
        return files;
    }
    std::string Question(const std::string& name) const {
        return "confirm File \"" + dir.File(name) + "\" already exists.\rDo you want to replace it?";
    }
    static std::vector<std::string> Paths(const std::vector<TFileListEntry>& entries) {
        std::vector<std::string> paths;
        for (const TFileListEntry& entry : entries) paths.push_back(std::filesystem::path(entry.Path).filename());
        return paths;
    }

    TempDir dir;
    TRecorder recorder;
};

struct TAnswerCase {
    const char* Name;
    std::vector<TModalResult> Answers;
    // Which of a, b, c get their existing output replaced.
    std::vector<bool> Replaced;
};

class OverwriteAnswers : public Overwrite, public ::testing::WithParamInterface<TAnswerCase> {};

// Three files whose outputs all exist: the questions come in list order, one per file until
// Yes to All or No to All answers the rest; No (or a box closed without an answer) keeps the
// file's output, shows no error and leaves the file in the list. One worker and three show
// and leave the same.
TEST_P(OverwriteAnswers, DecideEachFileOrTheRestOfTheRun) {
    const TAnswerCase& answerCase = GetParam();
    std::vector<std::string> firstEvents;
    for (const int jobs : {1, 3}) {
        SCOPED_TRACE("jobs " + std::to_string(jobs));
        recorder.Events.clear();
        recorder.Answers.assign(answerCase.Answers.begin(), answerCase.Answers.end());
        std::vector<std::string> kept;
        int replaced = 0;
        for (const char* name : {"a", "b", "c"}) {
            WriteFileBytes(dir.File(std::string(name) + ".bmp"), TinyBmp(1, 2, 3));
            WriteFileBytes(dir.File(std::string(name) + ".BMP"), kExisting);
        }
        const auto left = Run({"a.bmp", "b.bmp", "c.bmp"}, TOverwritePolicy::Ask, jobs);

        EXPECT_TRUE(recorder.Answers.empty()) << "questions left unasked";
        for (int i = 0; i < 3; ++i) {
            const std::string name = std::string(1, static_cast<char>('a' + i));
            const std::vector<uint8_t> expected = answerCase.Replaced[i] ? TinyBmp(1, 2, 3) : kExisting;
            EXPECT_EQ(ReadFileBytes(dir.File(name + ".BMP")), expected) << name;
            if (answerCase.Replaced[i])
                ++replaced;
            else
                kept.push_back(name + ".bmp");
        }
        EXPECT_EQ(Paths(left), kept);
        EXPECT_EQ(recorder.Events.back(), "info " + std::to_string(replaced) + " of 3 files successfully converted to BMP");
        for (const std::string& event : recorder.Events) EXPECT_FALSE(event.starts_with("error")) << event;
        // The first question follows the first file's status line.
        EXPECT_EQ(recorder.Events[1], Question("a.BMP"));
        if (firstEvents.empty())
            firstEvents = recorder.Events;
        else
            EXPECT_EQ(recorder.Events, firstEvents);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Run, OverwriteAnswers,
    ::testing::Values(
        TAnswerCase{"YesThenNo", {TModalResult::mrYes, TModalResult::mrNo, TModalResult::mrNo}, {true, false, false}},
        TAnswerCase{"YesToAll", {TModalResult::mrYesToAll}, {true, true, true}},
        TAnswerCase{"NoThenYes", {TModalResult::mrNo, TModalResult::mrYes, TModalResult::mrNo}, {false, true, false}},
        TAnswerCase{"NoToAll", {TModalResult::mrNoToAll}, {false, false, false}},
        TAnswerCase{"YesThenNoToAll", {TModalResult::mrYes, TModalResult::mrNoToAll}, {true, false, false}},
        TAnswerCase{"ClosedBoxes", {TModalResult::mrCancel, TModalResult::mrCancel, TModalResult::mrCancel},
                    {false, false, false}}),
    [](const ::testing::TestParamInfo<TAnswerCase>& info) { return info.param.Name; });

// Keeping fails the file with its own message and leaves the output alone; replacing asks
// nothing. Neither touches a file whose output did not exist.
TEST_F(Overwrite, KeepFailsTheFileAndReplaceAsksNothing) {
    WriteFileBytes(dir.File("IMG_1.bmp"), TinyBmp(1, 2, 3));
    WriteFileBytes(dir.File("IMG_1.BMP"), kExisting);
    WriteFileBytes(dir.File("new.bmp"), TinyBmp(4, 5, 6));
    auto left = Run({"IMG_1.bmp", "new.bmp"}, TOverwritePolicy::Keep, 2);
    EXPECT_EQ(Paths(left), std::vector<std::string>{"IMG_1.bmp"});
    EXPECT_EQ(ReadFileBytes(dir.File("IMG_1.BMP")), kExisting);
    EXPECT_EQ(ReadFileBytes(dir.File("new.BMP")), TinyBmp(4, 5, 6));
    EXPECT_EQ(recorder.Events[1], "error Sorry, could not convert file \"" + dir.File("IMG_1.bmp") +
                                      "\".\rError-message: \"File " + dir.File("IMG_1.BMP") +
                                      " already exists (use --overwrite to replace it)\"");

    recorder.Events.clear();
    left = Run({"IMG_1.bmp"}, TOverwritePolicy::Replace, 2);
    EXPECT_TRUE(left.empty());
    EXPECT_EQ(ReadFileBytes(dir.File("IMG_1.BMP")), TinyBmp(1, 2, 3));
    EXPECT_EQ(recorder.Events.size(), 2u);
}

// photo.gated and photo.bmp both become photo.BMP, which does not exist yet. However long the
// first takes, the second waits for it and then finds its output: keeping fails the second,
// asking asks about it, replacing replaces it; with one worker or two alike.
TEST_F(Overwrite, SameOutputPathTwiceActsOneAfterTheOther) {
    bool outputSeenEarly = false;
    test::TGatedFormat gated([&](const std::string&) {
        // Time for a second worker that does not wait to write photo.BMP first.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (std::filesystem::exists(dir.File("photo.BMP"))) outputSeenEarly = true;
    });
    struct TPolicyCase {
        TOverwritePolicy Policy;
        std::vector<TModalResult> Answers;
        std::vector<std::string> Left;
        std::vector<uint8_t> Output;
    };
    const std::vector<TPolicyCase> cases = {
        {TOverwritePolicy::Keep, {}, {"photo.bmp"}, TinyBmp(1, 2, 3)},
        {TOverwritePolicy::Ask, {TModalResult::mrNo}, {"photo.bmp"}, TinyBmp(1, 2, 3)},
        {TOverwritePolicy::Ask, {TModalResult::mrYes}, {}, TinyBmp(4, 5, 6)},
        {TOverwritePolicy::Replace, {}, {}, TinyBmp(4, 5, 6)},
    };
    WriteFileBytes(dir.File("photo.gated"), TinyBmp(1, 2, 3));
    WriteFileBytes(dir.File("photo.bmp"), TinyBmp(4, 5, 6));
    for (size_t c = 0; c < cases.size(); ++c) {
        std::vector<std::string> firstEvents;
        for (const int jobs : {1, 2}) {
            SCOPED_TRACE("case " + std::to_string(c) + ", jobs " + std::to_string(jobs));
            std::filesystem::remove(dir.File("photo.BMP"));
            recorder.Events.clear();
            recorder.Answers.assign(cases[c].Answers.begin(), cases[c].Answers.end());
            const auto left = Run({"photo.gated", "photo.bmp"}, cases[c].Policy, jobs);
            EXPECT_FALSE(outputSeenEarly);
            EXPECT_EQ(Paths(left), cases[c].Left);
            EXPECT_EQ(ReadFileBytes(dir.File("photo.BMP")), cases[c].Output);
            EXPECT_TRUE(recorder.Answers.empty());
            if (firstEvents.empty())
                firstEvents = recorder.Events;
            else
                EXPECT_EQ(recorder.Events, firstEvents);
        }
    }
}

// Questions wait for every earlier file: an error box of an earlier file comes first, as with
// one worker, though the later file's worker asked long before.
TEST_F(Overwrite, QuestionsKeepListOrderAmongErrorBoxes) {
    test::TGatedFormat gated([](const std::string&) { std::this_thread::sleep_for(std::chrono::milliseconds(100)); });
    WriteFileBytes(dir.File("slow.gated"), {'B', 'M', 'x'});
    WriteFileBytes(dir.File("b.bmp"), TinyBmp(1, 2, 3));
    WriteFileBytes(dir.File("b.BMP"), kExisting);
    recorder.Answers = {TModalResult::mrNo};
    Run({"slow.gated", "b.bmp"}, TOverwritePolicy::Ask, 2);
    ASSERT_EQ(recorder.Events.size(), 5u);
    EXPECT_TRUE(recorder.Events[1].starts_with("error Sorry, could not convert file \"" + dir.File("slow.gated")));
    EXPECT_TRUE(recorder.Events[2].starts_with("status Converting file \"" + dir.File("b.bmp")));
    EXPECT_EQ(recorder.Events[3], Question("b.BMP"));
}

// A stop during a question: the answer given holds for its file, later files that wait for a
// question keep their outputs unasked, and the run ends.
TEST_F(Overwrite, StopDuringAQuestionEndsTheRun) {
    for (const char* name : {"a", "b", "c"}) {
        WriteFileBytes(dir.File(std::string(name) + ".bmp"), TinyBmp(1, 2, 3));
        WriteFileBytes(dir.File(std::string(name) + ".BMP"), kExisting);
    }
    recorder.Answers = {TModalResult::mrYes};
    recorder.OnQuestion = [&] {
        // Lets the other workers reach their own questions first.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        recorder.Stop = true;
    };
    const auto left = Run({"a.bmp", "b.bmp", "c.bmp"}, TOverwritePolicy::Ask, 3);
    EXPECT_EQ(Paths(left), (std::vector<std::string>{"b.bmp", "c.bmp"}));
    EXPECT_EQ(ReadFileBytes(dir.File("a.BMP")), TinyBmp(1, 2, 3));
    EXPECT_EQ(ReadFileBytes(dir.File("b.BMP")), kExisting);
    EXPECT_EQ(ReadFileBytes(dir.File("c.BMP")), kExisting);
    EXPECT_EQ(recorder.Events.back(),
              "info 1 of 3 files successfully converted to BMP\rStopped: 2 files were not converted.");
}

// A box that raises while other workers wait for their own questions: the run ends with the
// error, and every waiting worker is let go without writing.
TEST_F(Overwrite, BoxRaisingReleasesTheWaitingWorkers) {
    for (const char* name : {"a", "b", "c"}) {
        WriteFileBytes(dir.File(std::string(name) + ".bmp"), TinyBmp(1, 2, 3));
        WriteFileBytes(dir.File(std::string(name) + ".BMP"), kExisting);
    }
    recorder.OnQuestion = [] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        throw EOutOfResources("Out of system resources");
    };
    EXPECT_THROW(Run({"a.bmp", "b.bmp", "c.bmp"}, TOverwritePolicy::Ask, 3), EOutOfResources);
    for (const char* name : {"a", "b", "c"}) EXPECT_EQ(ReadFileBytes(dir.File(std::string(name) + ".BMP")), kExisting);
}

}  // namespace
}  // namespace varnel

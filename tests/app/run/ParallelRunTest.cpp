// The run with several workers: whatever it shows, writes and leaves in the list is what one
// worker gives; at most N files are in hand at once; error boxes wait for every earlier file
// while the workers go on; a stop lets running files finish and starts no other.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>

#include "app/run/ConvertRun.h"
#include "app/run/FormatUnits.h"
#include "support/GatedBitmap.h"
#include "support/TestSupport.h"

namespace varnel {
namespace {

using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

std::vector<uint8_t> TinyBmp(uint8_t blue, uint8_t green, uint8_t red) {
    return {'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0,
            0,   0,   0,  0, 4, 0, 0, 0, 0, 0, 0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, blue, green, red, 0};
}

// Everything the run shows, in one stream, so that the order between window and boxes counts.
class TRecorder : public IProgressWindow, public IMessageBoxes {
public:
    void Show() override { Events.push_back("show"); }
    void SetStatusText(const std::string& text) override { Events.push_back("status " + text); }
    void SetProgress(int percent) override { Events.push_back("progress " + std::to_string(percent)); }
    void RepaintNow() override { Events.push_back("repaint"); }
    void Close() override { Events.push_back("close"); }
    bool StopRequested() const override { return Stop.load(); }
    TModalResult MessageDlg(const std::string& text, TMsgDlgType kind, TMsgDlgButtons) override {
        Events.push_back((kind == TMsgDlgType::mtError ? "error " : "info ") + text);
        if (OnBox) OnBox(text);
        return TModalResult::mrOk;
    }
    std::vector<std::string> Events;
    std::atomic<bool> Stop{false};
    std::function<void(const std::string&)> OnBox;
};

// Loads that the test watches: how many overlap, which have started, and a wait for either.
class TLoadWatch {
public:
    void Enter(const std::string& path) {
        std::lock_guard lock(mutex_);
        started_.insert(std::filesystem::path(path).filename().string());
        maxInFlight_ = std::max(maxInFlight_, ++inFlight_);
        changed_.notify_all();
    }
    void Leave() {
        std::lock_guard lock(mutex_);
        --inFlight_;
        changed_.notify_all();
    }
    // Waits at most five seconds for the condition; true when it came.
    template <typename Condition>
    bool WaitFor(Condition condition) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return condition(*this); });
    }
    bool Started(const std::string& name) const { return started_.count(name) != 0; }
    int InFlight() const { return inFlight_; }
    int StartedCount() const { return static_cast<int>(started_.size()); }
    int MaxInFlight() {
        std::lock_guard lock(mutex_);
        return maxInFlight_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::set<std::string> started_;
    int inFlight_ = 0;
    int maxInFlight_ = 0;
};

class ParallelRun : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitializeFormatUnits(); }

    struct TOutcome {
        int Index;
        TFileOutcome Outcome;
        std::string Error;
    };

    std::vector<TFileListEntry> Run(const std::vector<std::string>& names, int formatIndex, int jobs) {
        std::vector<TFileListEntry> files;
        for (const std::string& name : names) files.push_back({dir.File(name), 0});
        const TFormatDescriptor& destination = DestinationAt(formatIndex);
        TRunOptions options;
        options.Jobs = jobs;
        options.OnOutcome = [&](int index, const std::string&, TFileOutcome outcome, const std::string& error,
                                const std::vector<std::string>&) {
            outcomes.push_back({index, outcome, error});
        };
        ConvertFileList(recorder, files, destination, recorder, options);
        return files;
    }

    TempDir dir;
    TRecorder recorder;
    std::vector<TOutcome> outcomes;
};

// A mixed batch with failures at the start, in the middle and at the end, run by 1, 2 and 5
// workers into each destination: the same events, outputs and remaining entries every time.
TEST_F(ParallelRun, AnyNumberOfWorkersShowsAndWritesWhatOneDoes) {
    const std::vector<std::pair<std::string, std::string>> batch = {
        {"bad.bmp", ""},
        {"rocket.jpg", "jpeg/baseline-444_rocket_640x427.jpg"},
        {"basn2c08.png", "png/basn2c08.png"},
        {"earth.gif", "gif/real/earthris.gif"},
        {"truncated.jpg", "jpeg/truncated-in-tables_100x100.jpg"},
        {"rgb24.bmp", "bmp/g/rgb24.bmp"},
        {"cat.jpg", "jpeg/grey_cat_512x512.jpg"},
        {"vlc.ico", "ico/vlc.ico"},
        {"noextension", ""},
    };
    for (int formatIndex = 0; formatIndex < 4; ++formatIndex) {
        std::vector<std::string> firstEvents;
        std::vector<std::vector<uint8_t>> firstOutputs;
        std::vector<TFileListEntry> firstLeft;
        for (const int jobs : {1, 2, 5}) {
            SCOPED_TRACE("format " + std::to_string(formatIndex) + ", jobs " + std::to_string(jobs));
            TempDir folder;
            std::vector<std::string> names;
            for (const auto& [name, source] : batch) {
                if (source.empty())
                    WriteFileBytes(folder.File(name), {'B', 'M', 1, 2, 3});
                else
                    std::filesystem::copy_file(test::TestDataPath(source), folder.File(name));
                names.push_back(folder.File(name));
            }
            TRecorder shown;
            std::vector<TFileListEntry> files;
            for (const std::string& name : names) files.push_back({name, 0});
            const TFormatDescriptor& destination = DestinationAt(formatIndex);
            TRunOptions options;
            options.Jobs = jobs;
            ConvertFileList(shown, files, destination, shown, options);

            // Paths differ by folder only; compare them with the folder taken out.
            for (std::string& event : shown.Events)
                for (size_t at; (at = event.find(folder.Path().string())) != std::string::npos;)
                    event.replace(at, folder.Path().string().size(), "<dir>");
            for (TFileListEntry& entry : files) entry.Path = std::filesystem::path(entry.Path).filename().string();
            std::vector<std::vector<uint8_t>> outputs;
            for (const std::string& name : names) {
                const std::string output = OutputPathFor(name, DestinationAt(formatIndex).ExtensionText);
                outputs.push_back(std::filesystem::exists(output) ? ReadFileBytes(output) : std::vector<uint8_t>{});
            }
            if (jobs == 1) {
                firstEvents = shown.Events;
                firstOutputs = outputs;
                firstLeft = files;
                continue;
            }
            EXPECT_EQ(shown.Events, firstEvents);
            EXPECT_TRUE(outputs == firstOutputs);
            ASSERT_EQ(files.size(), firstLeft.size());
            for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(files[i].Path, firstLeft[i].Path);
        }
    }
}

TEST_F(ParallelRun, AtMostNFilesAreInHandAtOnce) {
    TLoadWatch watch;
    const int jobs = 3;
    const int total = 8;
    test::TGatedFormat gated([&](const std::string& path) {
        watch.Enter(path);
        // Held until as many loads overlap as may, so that too many would show.
        watch.WaitFor([&](TLoadWatch& w) { return w.InFlight() >= jobs || w.StartedCount() == total; });
        watch.Leave();
    });
    std::vector<std::string> names;
    for (int i = 0; i < total; ++i) {
        names.push_back("f" + std::to_string(i) + ".gated");
        WriteFileBytes(dir.File(names.back()), TinyBmp(1, 2, 3));
    }
    EXPECT_TRUE(Run(names, 0, jobs).empty());
    EXPECT_EQ(watch.MaxInFlight(), jobs);
}

// File 0 is slow and file 1 fails at once: file 1's box waits until file 0 is saved, and while
// that box is open the workers convert the files after it.
TEST_F(ParallelRun, ErrorBoxesWaitForEarlierFilesWhileWorkersGoOn) {
    TLoadWatch watch;
    test::TGatedFormat gated([&](const std::string& path) {
        watch.Enter(path);
        if (path.ends_with("a.gated")) watch.WaitFor([](TLoadWatch& w) { return w.Started("c.gated"); });
        watch.Leave();
    });
    WriteFileBytes(dir.File("a.gated"), TinyBmp(1, 2, 3));
    WriteFileBytes(dir.File("b.bmp"), {'B', 'M', 0});
    for (const char* name : {"c.gated", "d.gated", "e.gated"}) WriteFileBytes(dir.File(name), TinyBmp(4, 5, 6));
    bool earlierDone = false;
    bool laterConverted = false;
    recorder.OnBox = [&](const std::string& text) {
        if (text.find("b.bmp") == std::string::npos) return;
        earlierDone = std::filesystem::exists(dir.File("a.BMP"));
        laterConverted = watch.WaitFor([](TLoadWatch& w) { return w.Started("e.gated"); });
    };
    const auto left = Run({"a.gated", "b.bmp", "c.gated", "d.gated", "e.gated"}, 0, 2);
    EXPECT_TRUE(earlierDone);
    EXPECT_TRUE(laterConverted);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].Path, dir.File("b.bmp"));
    ASSERT_EQ(outcomes.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(outcomes[i].Index, i);
        EXPECT_EQ(outcomes[i].Outcome, i == 1 ? TFileOutcome::Failed : TFileOutcome::Converted);
    }
    EXPECT_EQ(outcomes[1].Error, "Stream read error");
}

// A stop asked for while file 2 loads: the files in hand give up without an output (file 2
// itself in its writing), none after them starts, every file not converted stays listed, and
// no temporary file is left.
TEST_F(ParallelRun, StopBreaksOffTheFilesInHandAndStartsNoOther) {
    TLoadWatch watch;
    test::TGatedFormat gated([&](const std::string& path) {
        watch.Enter(path);
        if (path.ends_with("f2.gated")) recorder.Stop = true;
        watch.Leave();
    });
    std::vector<std::string> names;
    for (int i = 0; i < 7; ++i) {
        names.push_back("f" + std::to_string(i) + ".gated");
        WriteFileBytes(dir.File(names.back()), TinyBmp(1, 2, 3));
    }
    const auto left = Run(names, 2, 2);

    ASSERT_EQ(outcomes.size(), 7u);
    int converted = 0;
    for (int i = 0; i < 7; ++i) {
        const bool output = std::filesystem::exists(dir.File("f" + std::to_string(i) + ".PNG"));
        EXPECT_EQ(outcomes[i].Index, i);
        EXPECT_EQ(output, outcomes[i].Outcome == TFileOutcome::Converted) << i;
        // Two workers: when file 2 starts, file 0 or 1 may still be in hand, and file 3 may
        // start (and even end) beside it; nothing later starts.
        EXPECT_TRUE((i != 2 && i < 4) || !output) << i;
        EXPECT_TRUE(i != 2 || outcomes[i].Outcome == TFileOutcome::Stopped);
        EXPECT_TRUE(i < 4 || outcomes[i].Outcome == TFileOutcome::NotStarted) << i;
        EXPECT_NE(outcomes[i].Outcome, TFileOutcome::Failed) << i;
        converted += output ? 1 : 0;
    }
    EXPECT_EQ(static_cast<int>(left.size()), 7 - converted);
    EXPECT_EQ(recorder.Events.back(), "info " + std::to_string(converted) +
                                          " of 7 files successfully converted to PNG\rStopped: " +
                                          std::to_string(7 - converted) + " files were not converted.");
    EXPECT_EQ(recorder.Events[recorder.Events.size() - 2], "close");
    for (const auto& item : std::filesystem::directory_iterator(dir.Path()))
        EXPECT_NE(item.path().filename().string().front(), '.') << item.path();
}

// A placeable metafile of 100 × 100 pixels whose records each fill the whole picture: far
// more drawing work than the limit allows, so that only a stop keeps it from failing.
std::vector<uint8_t> EndlessMetafile() {
    std::vector<uint8_t> records;
    const auto record = [&records](uint16_t function, std::vector<uint16_t> params) {
        test::Put32(records, static_cast<uint32_t>(3 + params.size()));
        test::Put16(records, function);
        for (const uint16_t p : params) test::Put16(records, p);
    };
    record(0x02FC, {2, 0x00FF, 0, 5});  // a hatched brush, selected
    record(0x012D, {0});
    for (int i = 0; i < 200'000; ++i) record(0x041B, {100, 100, 0, 0});
    record(0, {});
    std::vector<uint8_t> bytes;
    for (const uint16_t v : {0xCDD7, 0x9AC6, 0, 0, 0, 100, 100, 96, 0, 0}) test::Put16(bytes, v);
    uint16_t checksum = 0;
    for (size_t i = 0; i < 20; i += 2) checksum ^= static_cast<uint16_t>(bytes[i] | (bytes[i + 1] << 8));
    test::Put16(bytes, checksum);
    for (const uint16_t v : {1, 9, 0x300}) test::Put16(bytes, v);
    test::Put32(bytes, static_cast<uint32_t>(9 + records.size() / 2));
    test::Put16(bytes, 1);
    test::Put32(bytes, 16);
    test::Put16(bytes, 0);
    bytes.insert(bytes.end(), records.begin(), records.end());
    return bytes;
}

// Asks for the stop as soon as the worker has taken the first file, and lets the worker go on
// to read it only once the showing thread has looked at the request, so that the stop reaches
// the file's decode rather than keeping the file from starting.
class TStopOnceTheFirstFileStarts : public IRunWaiter {
public:
    explicit TStopOnceTheFirstFileStarts(std::atomic<bool>& stop) : stop_(stop) {}
    void WaitForChange(int) override {
        std::lock_guard lock(mutex_);
        if (stop_) ++looksSinceStop_;
        changed_.notify_all();
    }
    void Wake() override {
        std::unique_lock lock(mutex_);
        if (stop_) return;
        stop_ = true;
        // Between two waits the showing thread looks at the stop request once.
        changed_.wait(lock, [&] { return looksSinceStop_ >= 2; });
    }

private:
    std::atomic<bool>& stop_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int looksSinceStop_ = 0;
};

// A stop while a metafile plays ends its playback between two records: the file stays in the
// list as stopped, without an error box or an output, and no later file starts.
TEST_F(ParallelRun, StopDuringAMetafileLeavesItUnstarted) {
    WriteFileBytes(dir.File("endless.wmf"), EndlessMetafile());
    WriteFileBytes(dir.File("later.bmp"), TinyBmp(1, 2, 3));
    TStopOnceTheFirstFileStarts waiter(recorder.Stop);
    std::vector<TFileListEntry> files = {{dir.File("endless.wmf"), 0}, {dir.File("later.bmp"), 0}};
    TRunOptions options;
    options.Waiter = &waiter;
    options.OnOutcome = [&](int index, const std::string&, TFileOutcome outcome, const std::string& error,
                            const std::vector<std::string>&) { outcomes.push_back({index, outcome, error}); };
    ConvertFileList(recorder, files, DestinationAt(2), recorder, options);

    EXPECT_EQ(files.size(), 2u);
    ASSERT_EQ(outcomes.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(outcomes[i].Index, i);
        EXPECT_EQ(outcomes[i].Outcome, i == 0 ? TFileOutcome::Stopped : TFileOutcome::NotStarted);
        EXPECT_EQ(outcomes[i].Error, "");
    }
    for (const std::string& event : recorder.Events) EXPECT_FALSE(event.starts_with("error")) << event;
    EXPECT_EQ(recorder.Events.back(),
              "info 0 of 2 files successfully converted to PNG\rStopped: 2 files were not converted.");
    EXPECT_FALSE(std::filesystem::exists(dir.File("endless.PNG")));
}

TEST_F(ParallelRun, StopBeforeTheFirstFileConvertsNothing) {
    WriteFileBytes(dir.File("a.bmp"), TinyBmp(1, 2, 3));
    recorder.Stop = true;
    const auto left = Run({"a.bmp", "a.bmp"}, 0, 4);
    EXPECT_EQ(left.size(), 2u);
    EXPECT_EQ(recorder.Events, (std::vector<std::string>{
                                   "show", "close",
                                   "info 0 of 2 files successfully converted to BMP\rStopped: 2 files were not converted."}));
    EXPECT_FALSE(std::filesystem::exists(dir.File("a.BMP")));
}

}  // namespace
}  // namespace varnel

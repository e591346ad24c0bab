// The animation painter: frames composited with their disposal methods against the test suites'
// reference frames, delays and loops timed on a recorded clock, stopping and destroying
// images while painter threads run.
#include <gtest/gtest.h>
#include <png.h>

#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "gif/GIFExtensions.h"
#include "gif/GIFPainter.h"
#include "platform/Clock.h"
#include "platform/Exceptions.h"
#include "platform/Synchronize.h"
#include "support/TestSupport.h"

namespace varnel {
namespace {

// Time moves only by what is slept or waited for, and every wait is written down.
class TRecordedClock final : public TClock {
public:
    // The clock is read by painter threads and by the test's own thread, so each access to the
    // time or the list takes the mutex.
    int64_t Milliseconds() override {
        std::lock_guard lock(mutex_);
        return now_;
    }
    void Sleep(int64_t milliseconds) override {
        std::lock_guard lock(mutex_);
        // Sleeping moves the time but leaves no entry in the list, so Waits tells event waits from
        // plain sleeps.
        now_ += milliseconds;
    }
    // Stands in for a real wait without blocking. A set event returns true at once and costs no
    // time; otherwise the wait is noted, the time jumps ahead by its length and the call reports a
    // timeout.
    bool WaitFor(TEvent& event, int64_t milliseconds) override {
        if (event.WaitFor(0)) return true;
        std::lock_guard lock(mutex_);
        waits_.push_back(milliseconds);
        // A negative length means waiting without end. It is recorded, but the time stays put and
        // the call returns, so a test with such a wait can finish.
        if (milliseconds > 0) now_ += milliseconds;
        return false;
    }
    std::vector<int64_t> Waits() {
        // Returns a copy made under the lock, so the caller can read it while painters go on
        // adding waits.
        std::lock_guard lock(mutex_);
        return waits_;
    }

private:
    std::mutex mutex_;
    int64_t now_ = 1000;
    std::vector<int64_t> waits_;
};

class PainterTest : public ::testing::Test {
protected:
    void SetUp() override { SetClock(&clock_); }
    // The global clock points at a member of this fixture and has to be reset before the fixture
    // is destroyed.
    void TearDown() override { SetClock(nullptr); }
    TRecordedClock clock_;
};

struct FramePlan {
    TColor Color;
    // Right and Bottom lie just outside the frame: Rect(2, 0, 4, 1) is two pixels wide and one
    // high.
    TRect Bounds;
    int Delay = -1;  // hundredths; -1: no control extension
    uint8_t Disposal = 0;
};

// An image of solid frames; a loop extension on the first frame when loopCount >= 0.
std::unique_ptr<TGIFImage> Animation(int32_t width, int32_t height, const std::vector<FramePlan>& plans,
                                     int loopCount = -1) {
    auto image = std::make_unique<TGIFImage>();
    for (size_t i = 0; i < plans.size(); ++i) {
        const FramePlan& plan = plans[i];
        auto frame = std::make_unique<TGIFSubImage>(image.get());
        // The bounds come first because they give the pixel buffer its size; the fill below works
        // on what is there.
        frame->SetFrameBounds(plan.Bounds.Left, plan.Bounds.Top, plan.Bounds.Width(), plan.Bounds.Height());
        std::fill(frame->Pixels().begin(), frame->Pixels().end(), 0);
        // The pixels are all index 0, so the plan's colour has to be appended first. Black becomes
        // index 1, which no pixel uses.
        frame->LocalTable().AppendColor(plan.Color);
        frame->LocalTable().AppendColor(clBlack);
        if (i == 0 && loopCount >= 0) {
            auto loop = std::make_unique<TGIFAppExtNSLoop>(*frame);
            loop->LoopCount = static_cast<uint16_t>(loopCount);
            frame->ExtensionList().AppendItem(std::move(loop));
        }
        // A plan with neither a delay nor a disposal method gets no control extension at all,
        // which is a case of its own for the painter.
        if (plan.Delay >= 0 || plan.Disposal != 0) {
            auto control = std::make_unique<TGIFGraphicControlExtension>(*frame);
            // A plan may give a disposal method and no delay. Without the max, its -1 would turn
            // into 65535 when cast to 16 bits.
            control->SetDelayHundredths(static_cast<uint16_t>(std::max(plan.Delay, 0)));
            control->SetDisposalMethod(plan.Disposal);
            frame->ExtensionList().AppendItem(std::move(control));
        }
        image->AddFrame(std::move(frame));
    }
    // Set after the frames are added, so the size is checked against them and one too small for a
    // frame throws here.
    image->SetWidth(width);
    image->SetHeight(height);
    return image;
}

std::unique_ptr<TBitmap> FilledBitmap(int32_t width, int32_t height, TColor color) {
    auto bitmap = std::make_unique<TBitmap>();
    // With 32 bits per pixel the colours read back exactly as painted, so tests can compare them
    // for equality.
    bitmap->SetPixelFormat(TBitmapPixelFormat::px32Bit);
    bitmap->SetSize(width, height);
    bitmap->Canvas().Brush().Color = color;
    bitmap->Canvas().FillRect(bitmap->Canvas().ClipRect());
    return bitmap;
}

size_t PainterCount(TGIFImage& image) {
    // Painters enter and leave the list while they run on other threads, so even reading its size
    // needs the lock.
    std::lock_guard lock(PainterListLock());
    return image.PainterList().size();
}

// Starts a threaded painter and runs its UI-thread steps here until it has ended.
void PlayThreaded(TGIFImage& image, TGIFDrawFlags flags, TCanvas& canvas) {
    // With dfThreaded the painter is returned before it runs, and Launch starts it. Without that
    // flag StartPainter plays the whole animation before it returns.
    TGIFPainter* painter = image.StartPainter(nullptr, flags | dfThreaded, canvas.ClipRect(), canvas);
    ASSERT_NE(painter, nullptr);
    // The pointer is not used after this line, since the painter may end at any time. The loop
    // watches the image's list instead, and CheckSynchronize runs the steps the painter hands to
    // this thread; without it the painter could not go on.
    painter->Launch();
    while (PainterCount(image) != 0) CheckSynchronize(5);
}

// The clock time at which each frame began to be painted.
std::shared_ptr<std::vector<int64_t>> RecordPaintTimes(TGIFImage& image, TClock& clock) {
    // Shared ownership, because painters copy the handler when they start and the copy has to find
    // the same vector as the test.
    auto times = std::make_shared<std::vector<int64_t>>();
    image.OnFramePaint = [times, &clock](void*) { times->push_back(clock.Milliseconds()); };
    return times;
}

std::vector<int64_t> Gaps(const std::vector<int64_t>& times) {
    std::vector<int64_t> gaps;
    // The result has one entry fewer than the times: 1000, 1036, 1120 gives 36, 84. No times or a
    // single one gives an empty list.
    for (size_t i = 1; i < times.size(); ++i) gaps.push_back(times[i] - times[i - 1]);
    return gaps;
}

// Delay is in hundredths as stored in the file, with -1 for no control extension. Speed is a
// percentage, and ExpectedWait is in milliseconds of the recorded clock.
struct DelayCase {
    const char* Name;
    int Delay;
    bool Threaded;
    int32_t Speed;
    int64_t ExpectedWait;
};

// One unit lasts 12 ms here, so the minimum of 3 units is 36 ms and the default of 10 is 120 ms.
// Speed divides the wait: 10 units at 200 percent are 120 * 100 / 200 = 60 ms, at 50 percent 240
// ms.
TEST_F(PainterTest, waitsEachFrameDelayClampedAndScaledBySpeed) {
    const DelayCase cases[] = {
        {"1 unit plays as 3", 1, false, 100, 36},
        {"0 plays as the default 10", 0, false, 100, 120},
        {"no control extension plays the default", -1, false, 100, 120},
        {"unthreaded long delay is cut to 1000 units", 5000, false, 100, 12000},
        {"threaded long delay is waited in full", 5000, true, 100, 60000},
        {"threaded 1 unit plays as 3", 1, true, 100, 36},
        {"speed 200 halves", 10, false, 200, 60},
        {"speed 50 doubles", 10, false, 50, 240},
        {"threaded speed 200 halves", 10, true, 200, 60},
    };
    for (const DelayCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The first frame carries the delay under test. The second has a fixed 7, above the
        // minimum, and the third is there so that the wait after the second can be measured too.
        auto image = Animation(2, 2,
                               {{clRed, Rect(0, 0, 2, 2), c.Delay}, {clBlue, Rect(0, 0, 2, 2), 7},
                                {clRed, Rect(0, 0, 2, 2), 7}});
        image->SetAnimationPercent(c.Speed);
        auto times = RecordPaintTimes(*image, clock_);
        auto target = FilledBitmap(2, 2, clWhite);
        if (c.Threaded)
            PlayThreaded(*image, dfAnimate, target->Canvas());
        else
            image->StartPainter(nullptr, dfAnimate, target->Canvas().ClipRect(), target->Canvas());
        // The second wait shows that speed applies to each frame: 7 * 12 = 84 ms at 100 percent,
        // 42 ms at 200 and 168 ms at 50.
        const int64_t second = MulDiv(7 * DelayScale, 100, c.Speed);
        EXPECT_EQ(Gaps(*times), (std::vector<int64_t>{c.ExpectedWait, second}));
    }
}

TEST_F(PainterTest, firstFrameWaitsOnlyWhenUnthreadedAndSpeedZeroWaitsWithoutEnd) {
    auto image = Animation(2, 2, {{clRed, Rect(0, 0, 2, 2), 10}, {clBlue, Rect(0, 0, 2, 2), 10}});
    auto target = FilledBitmap(2, 2, clWhite);
    image->StartPainter(nullptr, dfAnimate, target->Canvas().ClipRect(), target->Canvas());
    // The clock starts at 1000. Unthreaded play spends 12 ms before the first frame and then that
    // frame's delay of 10 * 12 = 120 ms; the last frame's delay is not waited for.
    EXPECT_EQ(clock_.Milliseconds(), 1000 + 12 + 120);

    image->SetAnimationPercent(0);
    PlayThreaded(*image, dfAnimate, target->Canvas());
    // The list covers both plays on this clock. The unthreaded one slept and left no entry, and
    // the threaded one waited only between its two frames, without an end because the speed is 0.
    EXPECT_EQ(clock_.Waits(), (std::vector<int64_t>{-1}));
}

struct LoopCase {
    const char* Name;
    int LoopCount;  // -1: no loop extension
    TGIFDrawFlags Flags;
    // Two values are markers and not plain counts: 0 means that only the first frame is painted,
    // and 8 that the animation is endless and gets stopped by the test.
    int ExpectedPasses;
};

TEST_F(PainterTest, playsAsManyPassesAsTheLoopExtensionAndFlagsSay) {
    const LoopCase cases[] = {
        {"no loop extension plays once", -1, dfAnimate | dfRepeat, 1},
        {"count 3 plays three passes", 3, dfAnimate | dfRepeat, 3},
        {"count 0 unthreaded plays once", 0, dfAnimate | dfRepeat, 1},
        {"count 0 threaded loops until stopped", 0, dfAnimate | dfRepeat | dfThreaded, 8},
        {"loop forever unthreaded loops until stopped", -1, dfAnimate | dfRepeat | dfLoopForever, 8},
        {"without repeat one pass", 3, dfAnimate, 1},
        {"without animate only the first frame", 3, dfRepeat, 0},
    };
    for (const LoopCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto image = Animation(2, 2, {{clRed, Rect(0, 0, 2, 2), 5}, {clBlue, Rect(0, 0, 2, 2), 5}}, c.LoopCount);
        // The counters are shared with the handlers, which the painter copies at its start.
        auto painted = std::make_shared<int>(0);
        auto loops = std::make_shared<int>(0);
        auto ends = std::make_shared<int>(0);
        image->OnFramePainted = [painted](void*) { ++*painted; };
        // Fires between passes, so a run of n passes calls it n - 1 times. The sender is the
        // painter and not the image, which the cast relies on.
        image->OnAnimLoop = [loops](void* sender) {
            // Endless animations are stopped after the eighth pass began.
            if (++*loops == 7) static_cast<TGIFPainter*>(sender)->RequestStop();
        };
        image->OnAnimEnd = [ends](void*) { ++*ends; };
        auto target = FilledBitmap(2, 2, clWhite);
        if ((c.Flags & dfThreaded) != 0)
            PlayThreaded(*image, c.Flags, target->Canvas());
        else
            image->StartPainter(nullptr, c.Flags, target->Canvas().ClipRect(), target->Canvas());
        if (c.ExpectedPasses == 0) {
            EXPECT_EQ(*painted, 1);
        } else if (c.ExpectedPasses == 8) {
            EXPECT_EQ(*loops, 7);
            // The stop arrives at the seventh loop event, before the eighth pass paints anything,
            // so the count is 7 passes * 2 frames = 14.
            EXPECT_EQ(*painted, 14);
        } else {
            // For a loop count of 3 this means 6 painted frames and 2 loop events.
            EXPECT_EQ(*painted, 2 * c.ExpectedPasses);
            EXPECT_EQ(*loops, c.ExpectedPasses - 1);
        }
        // A stopped painter fires no more events; one that ran out says so.
        EXPECT_EQ(*ends, c.ExpectedPasses == 8 ? 0 : 1);
        // Whether it ran out or was stopped, a painter must have left the image's list by now.
        EXPECT_EQ(PainterCount(*image), 0u);
    }
}

TEST_F(PainterTest, singleFrameImageIsPaintedWithoutAPainter) {
    auto image = Animation(2, 2, {{clRed, Rect(0, 0, 2, 2), 5}});
    bool started = false;
    image->OnAnimStart = [&](void*) { started = true; };
    auto target = FilledBitmap(2, 2, clWhite);
    image->Draw(target->Canvas(), target->Canvas().ClipRect());
    // One frame has nothing to animate, so Draw paints it straight to the target. No start event
    // fires and no image bitmap is kept.
    EXPECT_FALSE(started);
    EXPECT_EQ(image->ImageBitmapCache(), nullptr);
    EXPECT_EQ(target->Canvas().Pixel(1, 1), clRed);
}

// Pixels of one composited frame, red, green, blue and alpha, row by row.
struct ReferenceFrame {
    std::string Name;
    int32_t Width = 0;
    int32_t Height = 0;
    // Four bytes per pixel without padding between rows, so the size is Width * Height * 4.
    std::vector<uint8_t> Rgba;
    int DelayHundredths = -1;  // -1: not given
};

ReferenceFrame ReadReferencePng(const std::string& path) {
    png_image image{};
    // libpng checks this field before it reads the file, so it has to be set first.
    image.version = PNG_IMAGE_VERSION;
    ReferenceFrame frame;
    frame.Name = path;
    if (!png_image_begin_read_from_file(&image, path.c_str())) throw std::runtime_error("cannot read " + path);
    // The format is chosen between the two read calls: the first fills in what the file holds, and
    // this line asks for conversion to 8-bit RGBA. The buffer size depends on it, so the resize
    // must come after.
    image.format = PNG_FORMAT_RGBA;
    frame.Rgba.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 asks for tightly packed rows, top row first, which is the layout the pixel
    // comparison indexes.
    if (!png_image_finish_read(&image, nullptr, frame.Rgba.data(), 0, nullptr))
        throw std::runtime_error("cannot decode " + path);
    frame.Width = static_cast<int32_t>(image.width);
    frame.Height = static_cast<int32_t>(image.height);
    return frame;
}

// The frames of the peterdn suite: <name>-<n>.png.
std::vector<ReferenceFrame> PeterdnFrames(const std::string& name) {
    std::vector<ReferenceFrame> frames;
    for (int n = 0;; ++n) {
        const auto path =
            test::TestDataRoot() / "gif/peterdn-gif-test-suite/gifs/frames" / (name + "-" + std::to_string(n) + ".png");
        // Numbering starts at 0 and ends at the first missing file. A name without any files gives
        // an empty list, which later fails the comparison of frame counts.
        if (!std::filesystem::exists(path)) break;
        frames.push_back(ReadReferencePng(path.string()));
    }
    return frames;
}

// The frames a pygif .conf lists, with their delays; .rgba files hold the screen's pixels raw.
std::vector<ReferenceFrame> PygifFrames(const std::string& confPath) {
    std::ifstream in(confPath);
    std::map<std::string, std::map<std::string, std::string>> sections;
    std::string line, section;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            // For the line [config] the bracket is found at 7, so 6 characters from position 1 are
            // taken: config.
            section = line.substr(1, line.find(']') - 1);
            continue;
        }
        // The separator includes its spaces. In "delay = 10" it is found at 5, which gives the key
        // "delay" and, from position 8, the value "10". Lines without it are skipped.
        const auto eq = line.find(" = ");
        if (eq != std::string::npos) sections[section][line.substr(0, eq)] = line.substr(eq + 3);
    }
    // This reference stays valid while the loop below adds sections, because inserting into a
    // std::map does not move its elements.
    auto& config = sections["config"];
    // A file without a width or height yields an empty string here, and std::stoi throws on it.
    const int32_t width = std::stoi(config["width"]);
    const int32_t height = std::stoi(config["height"]);
    std::vector<ReferenceFrame> frames;
    std::stringstream names(config["frames"]);
    const std::filesystem::path folder = std::filesystem::path(confPath).parent_path();
    for (std::string name; std::getline(names, name, ',');) {
        auto& entry = sections[name];
        const std::string pixels = (folder / entry["pixels"]).string();
        ReferenceFrame frame;
        if (pixels.ends_with(".png")) {
            frame = ReadReferencePng(pixels);
        } else {
            frame.Name = pixels;
            // Raw pixel files carry no size of their own, so the one from the config section is
            // used. A PNG brings its own size, which is compared with the image later.
            frame.Width = width;
            frame.Height = height;
            frame.Rgba = test::ReadFileBytes(pixels);
        }
        // An entry without a delay keeps -1, which turns off the timing check for that frame.
        if (entry.count("delay")) frame.DelayHundredths = std::stoi(entry["delay"]);
        frames.push_back(std::move(frame));
    }
    return frames;
}

// The images after which the suites show a frame: each one when the counts agree, else those
// with a delay and the last one (an image without a delay is shown together with the ones
// that follow it).
std::vector<size_t> ShownFrameEnds(const TGIFImage& image, size_t painted, size_t shown) {
    // Example: three images with delays 10, 0 and 5 and two shown frames give 0 and 2, since image
    // 1 is seen only together with image 2.
    std::vector<size_t> ends;
    if (painted == shown) {
        for (size_t i = 0; i < painted; ++i) ends.push_back(i);
        return ends;
    }
    for (size_t i = 0; i < painted; ++i) {
        const TGIFGraphicControlExtension* control = image.FrameAt(static_cast<int>(i))->ControlExtension();
        // The last image counts even without a delay, as no other image follows that it could be
        // shown with.
        if (i + 1 == painted || (control != nullptr && control->DelayHundredths() > 0)) ends.push_back(i);
    }
    return ends;
}

// Plays the file once, unthreaded, through Draw into the image bitmap, and compares the
// composite after each shown frame with the reference wherever the reference is opaque.
void ExpectFramesMatch(const std::string& gifPath, const std::vector<ReferenceFrame>& references,
                       TRecordedClock& clock) {
    SCOPED_TRACE(gifPath);
    TGIFImage image;
    image.LoadFromFile(gifPath);
    // Without dfRepeat the file plays once, and without dfThreaded Draw returns only after the
    // last frame, so the handler may capture locals by reference.
    image.SetDrawFlags(dfAnimate | dfTransparent);
    struct Shot {
        std::vector<TColor> Pixels;
        int64_t Time;
    };
    std::vector<Shot> shots;
    image.OnFramePainted = [&](void*) {
        // The composite is read while the animation is running, since the image bitmap belongs to
        // the play in progress.
        TBitmap* bitmap = image.ImageBitmapCache();
        ASSERT_NE(bitmap, nullptr);
        // The time is taken as soon as the frame is painted, so the difference between two
        // neighbouring shots is the wait between them.
        Shot shot{{}, clock.Milliseconds()};
        for (int32_t y = 0; y < bitmap->Height(); ++y)
            for (int32_t x = 0; x < bitmap->Width(); ++x) shot.Pixels.push_back(bitmap->Canvas().Pixel(x, y));
        shots.push_back(std::move(shot));
    };
    auto target = FilledBitmap(image.Width(), image.Height(), RGB(1, 2, 3));
    image.Draw(target->Canvas(), target->Canvas().ClipRect());

    const std::vector<size_t> ends = ShownFrameEnds(image, shots.size(), references.size());
    // Has to hold before the loop, which uses the same index for both lists.
    ASSERT_EQ(ends.size(), references.size());
    int compared = 0;
    for (size_t n = 0; n < references.size(); ++n) {
        const ReferenceFrame& reference = references[n];
        SCOPED_TRACE(reference.Name);
        ASSERT_EQ(reference.Width, image.Width());
        ASSERT_EQ(reference.Height, image.Height());
        const Shot& shot = shots[ends[n]];
        int wrong = 0;
        for (int32_t y = 0; y < reference.Height; ++y)
            for (int32_t x = 0; x < reference.Width; ++x) {
                // Rows follow each other and each pixel takes 4 bytes: in a picture 4 wide, the
                // pixel at x 1, y 2 starts at (2 * 4 + 1) * 4 = 36.
                const uint8_t* rgba = &reference.Rgba[(static_cast<size_t>(y) * reference.Width + x) * 4];
                // Where the reference is not fully opaque, the expected colour depends on what
                // lies behind the animation, so the pixel is left out.
                if (rgba[3] != 255) continue;
                ++compared;
                const TColor got = shot.Pixels[static_cast<size_t>(y) * reference.Width + x];
                // Counts each wrong pixel but describes just the first three of a frame, which
                // keeps the output of a broken frame readable.
                if (got != RGB(rgba[0], rgba[1], rgba[2]) && wrong++ < 3)
                    ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << got;
            }
        EXPECT_EQ(wrong, 0);
        // The wait before the next image is this one's delay.
        if (n + 1 < references.size() && ends[n + 1] == ends[n] + 1 && reference.DelayHundredths >= 0) {
            // The painter's own rules are applied to the reference delay: 0 becomes the default
            // and 1 is raised to the minimum. Only neighbouring images are checked, because the
            // gap across skipped images would include their waits too.
            const int units = reference.DelayHundredths == 0 ? DefaultDelay
                                                             : std::max(reference.DelayHundredths, MinimumDelay);
            EXPECT_EQ(shots[ends[n + 1]].Time - shot.Time, int64_t{units} * DelayScale);
        }
    }
    // A set of references without an opaque pixel would otherwise pass with nothing compared.
    EXPECT_GT(compared, 0);
}

TEST_F(PainterTest, everyAnimationOfTheSuitesCompositesLikeItsReferenceFrames) {
    int animations = 0;
    for (const auto& path : test::TestDataFiles("gif/peterdn-gif-test-suite/gifs", "gif")) {
        const std::string name = path.stem().string();
        // Files with this prefix are not animations and have no place in the count below.
        if (name.starts_with("static")) continue;
        ExpectFramesMatch(path.string(), PeterdnFrames(name), clock_);
        ++animations;
    }
    for (const auto& path : test::TestDataFiles("gif/pygif-test-suite", "conf")) {
        auto frames = PygifFrames(path.string());
        // A single frame is drawn without a painter, so it would not exercise the compositing.
        if (frames.size() < 2) continue;
        auto gif = path;
        ExpectFramesMatch(gif.replace_extension(".gif").string(), frames, clock_);
        ++animations;
    }
    // Eleven animations from each suite. The fixed sum makes the test fail when data files are
    // missing and the loops find too little to play.
    EXPECT_EQ(animations, 11 + 11);
}

TEST_F(PainterTest, realAnimationsPlayEveryFrame) {
    for (const char* name : {"gif/real/spinner.gif", "gif/real/loading-balls.gif"}) {
        SCOPED_TRACE(name);
        TGIFImage image;
        image.LoadFromFile(test::TestDataPath(name));
        ASSERT_GT(image.FrameCount(), 1);
        // Extensions after the last image are held by a frame without pixels, where playing ends.
        int images = 0;
        while (images < image.FrameCount() && !image.FrameAt(images)->IsEmpty()) ++images;
        int painted = 0;
        image.OnFramePainted = [&](void*) { ++painted; };
        auto target = FilledBitmap(image.Width(), image.Height(), clWhite);
        image.StartPainter(nullptr, dfAnimate | dfTransparent, target->Canvas().ClipRect(), target->Canvas());
        // Each image is painted exactly once, and the trailing frame without pixels adds no event.
        EXPECT_EQ(painted, images);
    }
}

// Frame 0 keeps with a reserved method (5), frame 1 restores the previous picture, frame 2
// keeps: frame 1 is shown on the target only and gone once frame 2 is copied from the composite.
TEST_F(PainterTest, reservedDisposalIsPaintedAsKeep) {
    auto image = Animation(4, 1,
                           {{clRed, Rect(0, 0, 2, 1), 1, 5}, {clBlue, Rect(2, 0, 4, 1), 1, 3},
                            {RGB(0, 255, 0), Rect(0, 0, 1, 1), 1, 1}});
    auto target = FilledBitmap(4, 1, clWhite);
    std::vector<std::vector<TColor>> shots;
    image->OnFramePainted = [&](void*) {
        std::vector<TColor> row;
        // Read from the target and not from the composite, because the picture of frame 1 appears
        // only there.
        for (int32_t x = 0; x < 4; ++x) row.push_back(target->Canvas().Pixel(x, 0));
        shots.push_back(row);
    };
    image->StartPainter(nullptr, dfAnimate, target->Canvas().ClipRect(), target->Canvas());
    const TColor bg = clWhite, green = RGB(0, 255, 0);
    // After the third frame the blue pixels are white again, while the red one at x 1 survives
    // from frame 0. With method 5 taken as a restore, that pixel would have been lost.
    EXPECT_EQ(shots, (std::vector<std::vector<TColor>>{
                         {clRed, clRed, bg, bg}, {clRed, clRed, clBlue, clBlue}, {green, clRed, bg, bg}}));
}

// The frame's area is restored in the composite's own coordinates, also when the target
// rectangle does not start at the canvas's origin.
TEST_F(PainterTest, restoreToBackgroundUsesTheCompositeCoordinates) {
    // Disposal method 2 clears the area of frame 0 to the background before frame 1 is painted.
    auto image = Animation(4, 4, {{clRed, Rect(0, 0, 2, 2), 1, 2}, {clBlue, Rect(2, 2, 4, 4), 1, 1}});
    const TColor background = RGB(0, 200, 0), canvasColor = RGB(90, 90, 90);
    image->SetDrawBackground(background);
    image->SetDrawFlags(dfAnimate | dfPaintDirect);
    auto target = FilledBitmap(30, 30, canvasColor);
    // The target rectangle has the image's size, so each image pixel moves by 10: frame 0 covers
    // 10 to 11 and frame 1 covers 12 to 13 in both directions.
    image->Draw(target->Canvas(), Rect(10, 10, 14, 14));
    TCanvas& canvas = target->Canvas();
    EXPECT_EQ(canvas.Pixel(10, 10), background);
    EXPECT_EQ(canvas.Pixel(11, 11), background);
    EXPECT_EQ(canvas.Pixel(13, 13), clBlue);
    // This pixel lies inside the image but in neither frame, so the canvas must show through. The
    // two checks after it look just outside the rectangle, where nothing may be painted.
    EXPECT_EQ(canvas.Pixel(12, 10), canvasColor);
    EXPECT_EQ(canvas.Pixel(9, 9), canvasColor);
    EXPECT_EQ(canvas.Pixel(14, 14), canvasColor);
}

TEST_F(PainterTest, painterCheckingItsCanvasStopsOnceTheContextIsReleased) {
    auto image = Animation(2, 2, {{clRed, Rect(0, 0, 2, 2), 1}, {clBlue, Rect(0, 0, 2, 2), 1}, {clRed, Rect(0, 0, 2, 2), 1}});
    auto target = FilledBitmap(2, 2, clWhite);
    int painted = 0;
    image->OnFramePainted = [&](void*) {
        // Releases the context after the first frame. With dfCheckCanvas the painter notices
        // before the next one and stops, so two of the three frames are never painted.
        if (++painted == 1) target->Canvas().ReleaseHandle();
    };
    image->StartPainter(nullptr, dfAnimate | dfCheckCanvas | dfResetOnLoop, target->Canvas().ClipRect(),
                        target->Canvas());
    EXPECT_EQ(painted, 1);
    EXPECT_EQ(target->Canvas().Pixel(0, 0), clRed);
}

TEST_F(PainterTest, errorInAnUnthreadedAnimationReachesTheCallerAndThePainterIsGone) {
    auto image = Animation(2, 2, {{clRed, Rect(0, 0, 2, 2), 1}, {clBlue, Rect(0, 0, 2, 2), 1}});
    image->SetDrawFlags(dfAnimate);
    int ends = 0;
    // Thrown from the handler that runs before a frame is painted, so it passes through the
    // painter's own code on its way to the caller of Draw.
    image->OnFramePaint = [](void*) { throw EInvalidGraphic("broken frame"); };
    image->OnAnimEnd = [&](void*) { ++ends; };
    auto target = FilledBitmap(2, 2, clWhite);
    try {
        image->Draw(target->Canvas(), target->Canvas().ClipRect());
        FAIL() << "no error";
    } catch (const EInvalidGraphic& error) {
        EXPECT_STREQ(error.what(), "broken frame");
    }
    // The end event belongs to animations that ran out, not to those broken off by an error.
    EXPECT_EQ(ends, 0);
    EXPECT_EQ(PainterCount(*image), 0u);
    // The image must also forget its draw painter; otherwise the next Draw would use a pointer to
    // one that no longer exists.
    EXPECT_EQ(image->DrawPainter(), nullptr);
}

TEST_F(PainterTest, threadedDrawShowsTheFirstFrameAndBlitsTheRunningAnimation) {
    auto image = Animation(2, 2, {{clRed, Rect(0, 0, 2, 2), 10}, {clBlue, Rect(0, 0, 2, 2), 10}}, 0);
    auto target = FilledBitmap(2, 2, clWhite);
    image->Draw(target->Canvas(), target->Canvas().ClipRect());
    // The first frame is visible as soon as Draw returns, before any step of the painter has been
    // run by CheckSynchronize.
    EXPECT_EQ(target->Canvas().Pixel(0, 0), clRed);
    ASSERT_NE(image->DrawPainter(), nullptr);
    // Later calls blit what the painter shows meanwhile.
    std::vector<TColor> seen;
    // The limit of 200 rounds lets a stalled animation fail the comparison below instead of
    // hanging the test.
    for (int i = 0; i < 200 && seen.size() < 3; ++i) {
        CheckSynchronize(5);
        image->Draw(target->Canvas(), target->Canvas().ClipRect());
        const TColor now = target->Canvas().Pixel(1, 1);
        // Only changes are noted, since many calls may blit the same frame.
        if (seen.empty() || seen.back() != now) seen.push_back(now);
    }
    // The second red shows that the animation went round: there are just two frames, and a loop
    // count of 0 plays without end when threaded.
    EXPECT_EQ(seen, (std::vector<TColor>{clRed, clBlue, clRed}));
    image->StopDrawPainter();
    EXPECT_EQ(image->DrawPainter(), nullptr);
    // Stopping the draw painter also drops the bitmap it composited into.
    EXPECT_EQ(image->ImageBitmapCache(), nullptr);
}

// Threaded painters run the whole time (the recorded clock never makes them wait) while the
// image is destroyed, reloaded, or cleared or destroyed by a painter's own event handler.
TEST_F(PainterTest, destroyingOrReloadingAnImageWhilePaintersRunIsSafe) {
    const std::string path =
        test::TestDataPath("gif/peterdn-gif-test-suite/gifs/animated_transparent_frame_restoreprev_loop.gif");
    const std::vector<uint8_t> bytes = test::ReadFileBytes(path);
    auto target = FilledBitmap(100, 100, clWhite);
    // The remainder by 4 picks the way the image ends and the remainder by 7 the number of UI
    // steps run before that. As 4 and 7 share no factor, 28 rounds cover each pairing, and 80
    // rounds repeat them.
    for (int round = 0; round < 80; ++round) {
        SCOPED_TRACE(round);
        auto image = std::make_unique<TGIFImage>();
        image->LoadFromFile(path);
        image->Draw(target->Canvas(), target->Canvas().ClipRect());
        ASSERT_NE(image->DrawPainter(), nullptr);

        // A second painter, whose handlers (copied at its start) act on the image.
        bool acted = false;
        // The clearing handler needs only the object, so it takes a plain pointer. The destroying
        // one captures the unique_ptr itself, because resetting it has to leave the test's
        // variable null.
        TGIFImage* raw = image.get();
        if (round % 4 == 2)
            image->OnFramePainted = [raw, &acted](void*) {
                if (!acted) raw->ClearImage();
                acted = true;
            };
        if (round % 4 == 3)
            image->OnFramePaint = [&image, &acted](void*) {
                // The image goes away in the middle of its painter's event. The line after it
                // still writes through a captured reference, so the painter's copy of the handler
                // must outlive the image.
                if (!acted) image.reset();
                acted = true;
            };
        // Started after the handlers are set, so this painter has them, while the one started by
        // Draw copied its handlers earlier.
        TGIFPainter* extra = image->StartPainter(nullptr, image->DrawFlags(), Rect(0, 0, 50, 50), target->Canvas());
        ASSERT_NE(extra, nullptr);
        extra->Launch();
        for (int pump = 0; pump < round % 7; ++pump) CheckSynchronize(1);

        switch (round % 4) {
            case 0:
                // Destroys the image while both of its painters may be in the middle of a frame;
                // the destructor has to end them first.
                image.reset();
                break;
            case 1: {
                TMemoryStream stream;
                stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
                // Writing leaves the position at the end, so without this the load would find no
                // data.
                stream.SetPosition(0);
                image->LoadFromStream(stream);
                // Loading has to stop the painters first, as they work on the frames that it
                // replaces.
                EXPECT_EQ(PainterCount(*image), 0u);
                EXPECT_EQ(image->DrawPainter(), nullptr);
                image.reset();
                break;
            }
            case 2:
                while (!acted) CheckSynchronize(1);
                // Clearing from inside the handler empties the image at once and ends both
                // painters, including the one whose event is being handled.
                EXPECT_TRUE(image->Empty());
                EXPECT_EQ(PainterCount(*image), 0u);
                image.reset();
                break;
            case 3:
                while (!acted) CheckSynchronize(1);
                // The reset inside the handler has already set the pointer to null, so nothing is
                // destroyed a second time when the round ends.
                EXPECT_EQ(image, nullptr);
                break;
        }
    }
}

}  // namespace
}  // namespace varnel

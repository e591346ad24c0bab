#include "app/run/BatchWorkers.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <new>
#include <system_error>
#include <thread>

#include "app/run/ConversionJob.h"
#include "app/run/ConvertRun.h"
#include "app/run/SandboxOption.h"
#include "app/run/SourceSnapshot.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "sandbox/DecodeSandbox.h"

namespace varnel {

namespace {

constexpr const char* kOutputExists = "File %s already exists (use --overwrite to replace it)";

// Anything at all under that name counts, a dangling link included: replacing it would lose it.
bool PathTaken(const std::string& path) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::symlink_status(path, error);
    return !error && status.type() != std::filesystem::file_type::not_found;
}

// The size of a file (a source, which a conversion holds in memory while it reads it, or an
// output); 0 when unknown.
int64_t SizeOfFile(const std::string& path) {
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(path, error);
    return error ? 0 : static_cast<int64_t>(size);
}

// A worker's decoding helper may map the whole budget (one file may take all of it) and what a
// process needs besides pictures; none when the budget is unbounded, or the option says so.
std::unique_ptr<TDecodeSandbox> WorkerSandbox(const TConversionSettings& settings, int64_t budget) {
    if (settings.Options.Flag(NoSandboxOption())) return nullptr;
    TDecodeSandboxSettings sandbox;
    if (budget < INT64_MAX - kDecoderAddressSpaceMargin) sandbox.MemoryLimit = budget + kDecoderAddressSpaceMargin;
    return std::make_unique<TDecodeSandbox>(sandbox);
}

// One per file at most, and no more than the address space leaves room for.
int WorkerCountToStart(const TBatchWorkers::TSettings& settings) {
    return WorkersThatFit(std::clamp(settings.Jobs, 1, std::max(1, settings.Total)));
}

}  // namespace

TBatchWorkers::TState ConvertOneFile(const std::string& path, const TConversionSettings& settings,
                                     const TDecodeContext& context, const std::string& outputPath,
                                     const TReplaceQuestion& mayReplace, std::string& failure,
                                     const std::string& outputFolder, TOutputWriter* writer,
                                     TDecodeSandbox* sandbox) {
    TBatchWorkers::TState outcome = TBatchWorkers::TState::Failed;
    TOutputWriter ownWriter;
    try {
        TImage picture;
        {
            const TSourceSnapshot source(path);
            picture = ReadPicture(path, context, sandbox, DrawingsReadInProgram(settings));
            source.CheckUnchanged();
        }
        // Between the stages as well as inside them: a reader or writer without row loops of
        // its own (BMP) still gives up before the next stage.
        PollStop();
        ApplyConversionSteps(picture, settings, context);
        FitToDestination(picture, settings, context);
        PollStop();
        if (!outputFolder.empty()) {
            // A folder that cannot be made shows as the save's own "Cannot create file" error.
            std::error_code ignored;
            std::filesystem::create_directories(outputFolder, ignored);
        }
        // Asked only once the file has converted, so that a file that cannot convert fails
        // without a question first.
        const bool taken = PathTaken(outputPath);
        if (taken && !mayReplace(outputPath)) {
            outcome = TBatchWorkers::TState::Declined;
        } else {
            const auto write = [&](TStream& stream) {
                settings.Destination->Write(picture, stream, TWriteRequest{settings.Options, context});
            };
            const bool saved = (writer != nullptr ? *writer : ownWriter).Save(write, outputPath, taken, mayReplace);
            outcome = saved ? TBatchWorkers::TState::Converted : TBatchWorkers::TState::Declined;
        }
    } catch (const EDecodeStopped&) {
        outcome = TBatchWorkers::TState::Stopped;
    } catch (const Exception& error) {
        failure = error.Message();
    } catch (const std::bad_alloc&) {
        failure = SOutOfMemory;
    } catch (const std::exception& error) {
        failure = error.what();
    }
    return outcome;
}

TBatchWorkers::TBatchWorkers(TSettings settings)
    : settings_(std::move(settings)),
      sources_(settings_.Total, settings_.PathOf),
      budget_(settings_.MemoryLimit > 0 ? settings_.MemoryLimit : DefaultMemoryBudget(WorkerCountToStart(settings_))) {
    const int jobs = WorkerCountToStart(settings_);
    threads_.reserve(static_cast<size_t>(jobs));
    for (int i = 0; i < jobs; ++i) {
        {
            std::lock_guard lock(mutex_);
            ++workersLeft_;
        }
        try {
            threads_.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {
            std::lock_guard lock(mutex_);
            --workersLeft_;
            // The system makes no more threads (its limit, or no memory for their stacks): the
            // run goes on with those it has.
            if (!threads_.empty()) break;
            throw EOutOfResources(SOutOfResources);
        }
    }
}

TBatchWorkers::~TBatchWorkers() {
    Stop();
    for (std::thread& thread : threads_) thread.join();
    writer_.Finish();
}

bool TBatchWorkers::StoppedLocked() {
    // Latched, so that the showing thread and the workers agree on which files never start.
    if (!stopped_ && settings_.StopRequested && settings_.StopRequested()) stopped_ = true;
    if (stopped_) stopSeen_.store(true, std::memory_order_relaxed);
    return stopped_;
}

void TBatchWorkers::Stop() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        abandoned_ = true;
        stopSeen_.store(true, std::memory_order_relaxed);
    }
    slotChanged_.notify_all();
}

TBatchWorkers::TState TBatchWorkers::FirstState() {
    std::lock_guard lock(mutex_);
    // Looked at even while files are in hand, so that their decodes learn of a stop.
    const bool stopped = StoppedLocked();
    if (first_ < next_) return slots_.front().State;
    if (first_ >= settings_.Total || stopped) return TState::NotStarted;
    return TState::Waiting;
}

std::string TBatchWorkers::FirstQuestion() {
    std::lock_guard lock(mutex_);
    return slots_.front().Question;
}

TModalResult TBatchWorkers::StandingAnswer() {
    std::lock_guard lock(mutex_);
    return standingAnswer_;
}

void TBatchWorkers::Answer(TModalResult answer) {
    {
        std::lock_guard lock(mutex_);
        TSlot& slot = slots_.front();
        if (slot.State != TState::Asking) return;
        slot.Answered = true;
        slot.Replace = answer == TModalResult::mrYes || answer == TModalResult::mrYesToAll;
        slot.State = TState::Converting;
        if (answer == TModalResult::mrYesToAll || answer == TModalResult::mrNoToAll) standingAnswer_ = answer;
    }
    slotChanged_.notify_all();
}

std::string TBatchWorkers::TakeFirst(std::vector<std::string>* warnings, TFileBytes* bytes) {
    std::lock_guard lock(mutex_);
    if (warnings != nullptr) *warnings = std::move(slots_.front().Warnings);
    if (bytes != nullptr) *bytes = slots_.front().Bytes;
    std::string error = std::move(slots_.front().Error);
    slots_.pop_front();
    ++first_;
    return error;
}

bool TBatchWorkers::WaitForEarlierFilesOnTheSamePaths(int index, const std::string& sourcePath,
                                                      const std::string& outputPath) {
    std::string sourceKey = keys_.KeyOf(sourcePath);
    std::string outputKey = keys_.KeyOf(outputPath);
    std::unique_lock lock(mutex_);
    TSlot& mine = SlotLocked(index);
    mine.SourceKey = std::move(sourceKey);
    mine.OutputKey = std::move(outputKey);
    mine.PathsKnown = true;
    slotChanged_.notify_all();
    const auto earlierFileInTheWay = [&] {
        const TSlot& self = SlotLocked(index);
        for (int earlier = first_; earlier < index; ++earlier) {
            const TSlot& other = SlotLocked(earlier);
            const bool inHand = other.State == TState::Converting || other.State == TState::Asking;
            if (!inHand) continue;
            if (!other.PathsKnown || other.OutputKey == self.OutputKey || other.OutputKey == self.SourceKey ||
                other.SourceKey == self.OutputKey)
                return true;
        }
        return false;
    };
    if (!abandoned_ && earlierFileInTheWay() && settings_.Changed) {
        // Reported like a start or a question: the file waits from here on.
        lock.unlock();
        settings_.Changed();
        lock.lock();
    }
    slotChanged_.wait(lock, [&] { return abandoned_ || !earlierFileInTheWay(); });
    return !abandoned_;
}

bool TBatchWorkers::MayReplace(int index, const std::string& outputPath) {
    if (sources_.LaterSourceIs(outputPath, index)) throw Exception(Format(SAlsoAPicture, outputPath.c_str()));
    switch (settings_.Overwrite) {
        case TOverwritePolicy::Replace: return true;
        case TOverwritePolicy::Keep: throw Exception(Format(kOutputExists, outputPath.c_str()));
        case TOverwritePolicy::Skip: return false;
        case TOverwritePolicy::Ask: break;
    }
    {
        std::lock_guard lock(mutex_);
        if (standingAnswer_ != TModalResult::mrNone) return standingAnswer_ == TModalResult::mrYesToAll;
        TSlot& slot = SlotLocked(index);
        // A file that starts over after giving its memory back is not asked twice.
        if (slot.Answered) return slot.Replace;
        slot.Question = outputPath;
        slot.State = TState::Asking;
    }
    if (settings_.Changed) settings_.Changed();
    std::unique_lock lock(mutex_);
    slotChanged_.wait(lock, [&] { return abandoned_ || SlotLocked(index).Answered; });
    TSlot& slot = SlotLocked(index);
    slot.State = TState::Converting;
    return slot.Answered && slot.Replace;
}

void TBatchWorkers::Work() {
    // Without memory for its decoding helper's handle the worker takes no file, rather than
    // read one outside the helper.
    std::unique_ptr<TDecodeSandbox> sandbox;
    bool ready = true;
    try {
        sandbox = WorkerSandbox(settings_.Conversion, budget_.Limit());
    } catch (const std::bad_alloc&) {
        ready = false;
    }
    while (ready) {
        int index = 0;
        {
            std::lock_guard lock(mutex_);
            if (next_ >= settings_.Total || StoppedLocked()) break;
            // With no memory for the file's slot this worker ends, and the file is left to the
            // others; the last worker's end stops the run.
            try {
                slots_.emplace_back();
            } catch (const std::bad_alloc&) {
                break;
            }
            index = next_++;
        }
        if (settings_.Changed) settings_.Changed();
        std::string failure;
        TWarningList warnings;
        TDecodeContext context;
        context.Limits = settings_.Limits;
        context.Warnings = &warnings;
        context.Stop = &stopSeen_;
        PrepareReading(context, settings_.Conversion);
        // A batch of fewer files than cores lends the rest to each picture's own work.
        context.Threads = std::max(1, static_cast<int>(std::thread::hardware_concurrency()) /
                                             std::clamp(settings_.Jobs, 1, std::max(1, settings_.Total)));
        TState outcome = TState::Failed;
        TFileBytes bytes;
        // The codecs' row loops and the colour engine see the stop through this thread, the
        // user's request itself as well as the run's latched one.
        const TStopScope stopScope(context, [this] { return settings_.StopRequested && settings_.StopRequested(); });
        try {
            const std::string path = settings_.PathOf(index);
            const std::string outputFolder = settings_.OutputFolderOf ? settings_.OutputFolderOf(index) : std::string();
            const std::string outputPath = OutputPathFor(path, settings_.ExtensionText, outputFolder);
            bytes.Source = SizeOfFile(path);
            if (!WaitForEarlierFilesOnTheSamePaths(index, path, outputPath))
                outcome = TState::Declined;
            else
                outcome = budget_.Run(index, bytes.Source, [&] {
                    // A file that starts over after giving its memory back reports only its last
                    // reading.
                    failure.clear();
                    warnings.Clear();
                    return ConvertOneFile(path, settings_.Conversion, context, outputPath,
                                          [&](const std::string& taken) { return MayReplace(index, taken); }, failure,
                                          outputFolder, &writer_, sandbox.get());
                });
            if (outcome == TState::Converted) bytes.Output = SizeOfFile(outputPath);
        } catch (const std::bad_alloc&) {
            failure = SOutOfMemory;
        }
        {
            std::lock_guard lock(mutex_);
            TSlot& slot = SlotLocked(index);
            slot.State = outcome;
            slot.Error = std::move(failure);
            // Out of memory, the outcome is kept and its warnings are not.
            try {
                slot.Warnings = warnings.Texts();
            } catch (const std::bad_alloc&) {
            }
            slot.Bytes = bytes;
        }
        slotChanged_.notify_all();
        if (settings_.Changed) settings_.Changed();
    }
    {
        std::lock_guard lock(mutex_);
        if (--workersLeft_ == 0 && next_ < settings_.Total) {
            stopped_ = true;
            stopSeen_.store(true, std::memory_order_relaxed);
        }
    }
    slotChanged_.notify_all();
    if (settings_.Changed) settings_.Changed();
}

}  // namespace varnel

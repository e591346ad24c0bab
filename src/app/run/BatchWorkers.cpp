#include "app/run/BatchWorkers.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <new>

#include "app/run/ConvertRun.h"
#include "graphics/Graphic.h"
#include "graphics/Picture.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"

namespace varnel {

namespace {

constexpr const char* kOutputExists = "File %s already exists (use --overwrite to replace it)";

// Anything at all under that name counts, a dangling link included: replacing it would lose it.
bool PathTaken(const std::string& path) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::symlink_status(path, error);
    return !error && status.type() != std::filesystem::file_type::not_found;
}

// One spelling of a path, so that "./a.png", "a.png" and a path through a linked folder meet.
std::string PathKey(const std::string& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error) return path;
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(absolute, error);
    return (error ? absolute.lexically_normal() : canonical).string();
}

}  // namespace

TBatchWorkers::TState ConvertOneFile(TPicture& picture, const std::string& path, const TGraphicClass& destinationClass,
                                     const std::string& outputPath, const TReplaceQuestion& mayReplace,
                                     std::string& failure, const std::string& outputFolder, const TOutputOptions& output) {
    TBatchWorkers::TState outcome = TBatchWorkers::TState::Failed;
    try {
        picture.LoadFromFile(path);
        // Each file goes into a fresh object of the destination's class: a destination
        // reused across files would carry one file's state into the next (a PNG destination
        // keeps the previous source's chunks, whose gamma table then maps an unrelated
        // bitmap's samples and loses some of them).
        const std::unique_ptr<TGraphic> target = destinationClass.Create();
        ApplyOutputOptions(output, *target);
        target->Assign(picture.Graphic());
        // The destination holds what it needs of the source now: the source's pixels and file
        // bytes go before the output is encoded, so that the two are never in memory together.
        picture.SetGraphic(nullptr);
        FinishOutput(output, *target);
        if (!outputFolder.empty()) {
            // A folder that cannot be made shows as the save's own "Cannot create file" error.
            std::error_code ignored;
            std::filesystem::create_directories(outputFolder, ignored);
        }
        // Asked only once the file has converted, so that a file that cannot convert fails
        // without a question first.
        if (PathTaken(outputPath) && !mayReplace(outputPath)) {
            outcome = TBatchWorkers::TState::Declined;
        } else {
            target->SaveToFile(outputPath);
            outcome = TBatchWorkers::TState::Converted;
        }
    } catch (const Exception& error) {
        failure = error.Message();
    } catch (const std::bad_alloc&) {
        failure = SOutOfMemory;
    } catch (const std::exception& error) {
        failure = error.what();
    }
    picture.SetGraphic(nullptr);
    return outcome;
}

TBatchWorkers::TBatchWorkers(TSettings settings) : settings_(std::move(settings)) {
    const int jobs = std::clamp(settings_.Jobs, 1, std::max(1, settings_.Total));
    threads_.reserve(static_cast<size_t>(jobs));
    try {
        for (int i = 0; i < jobs; ++i) threads_.emplace_back([this] { Work(); });
    } catch (...) {
        Stop();
        for (std::thread& thread : threads_) thread.join();
        throw;
    }
}

TBatchWorkers::~TBatchWorkers() {
    Stop();
    for (std::thread& thread : threads_) thread.join();
}

bool TBatchWorkers::StoppedLocked() {
    // Latched, so that the showing thread and the workers agree on which files never start.
    if (!stopped_ && settings_.StopRequested && settings_.StopRequested()) stopped_ = true;
    return stopped_;
}

void TBatchWorkers::Stop() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        abandoned_ = true;
    }
    slotChanged_.notify_all();
}

TBatchWorkers::TState TBatchWorkers::FirstState() {
    std::lock_guard lock(mutex_);
    if (first_ < next_) return slots_.front().State;
    if (first_ >= settings_.Total || StoppedLocked()) return TState::NotStarted;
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

std::string TBatchWorkers::TakeFirst() {
    std::lock_guard lock(mutex_);
    std::string error = std::move(slots_.front().Error);
    slots_.pop_front();
    ++first_;
    return error;
}

bool TBatchWorkers::WaitForEarlierFilesOnTheSamePaths(int index, const std::string& sourcePath,
                                                      const std::string& outputPath) {
    std::string sourceKey = PathKey(sourcePath);
    std::string outputKey = PathKey(outputPath);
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
    slotChanged_.wait(lock, [&] { return abandoned_ || !earlierFileInTheWay(); });
    return !abandoned_;
}

bool TBatchWorkers::MayReplace(int index, const std::string& outputPath) {
    switch (settings_.Overwrite) {
        case TOverwritePolicy::Replace: return true;
        case TOverwritePolicy::Keep: throw Exception(Format(kOutputExists, outputPath.c_str()));
        case TOverwritePolicy::Ask: break;
    }
    {
        std::lock_guard lock(mutex_);
        if (standingAnswer_ != TModalResult::mrNone) return standingAnswer_ == TModalResult::mrYesToAll;
        TSlot& slot = SlotLocked(index);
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
    TPicture picture;
    for (;;) {
        int index = 0;
        {
            std::lock_guard lock(mutex_);
            if (next_ >= settings_.Total || StoppedLocked()) break;
            index = next_++;
            slots_.emplace_back();
        }
        if (settings_.Changed) settings_.Changed();
        std::string failure;
        TState outcome = TState::Failed;
        try {
            const std::string path = settings_.PathOf(index);
            const std::string outputFolder = settings_.OutputFolderOf ? settings_.OutputFolderOf(index) : std::string();
            const std::string outputPath = OutputPathFor(path, settings_.ExtensionText, outputFolder);
            if (!WaitForEarlierFilesOnTheSamePaths(index, path, outputPath))
                outcome = TState::Declined;
            else
                outcome = ConvertOneFile(picture, path, *settings_.DestinationClass, outputPath,
                                         [&](const std::string& taken) { return MayReplace(index, taken); }, failure,
                                         outputFolder, settings_.Output);
        } catch (const std::bad_alloc&) {
            failure = SOutOfMemory;
        }
        {
            std::lock_guard lock(mutex_);
            TSlot& slot = SlotLocked(index);
            slot.State = outcome;
            slot.Error = std::move(failure);
        }
        slotChanged_.notify_all();
        if (settings_.Changed) settings_.Changed();
    }
    if (settings_.Changed) settings_.Changed();
}

}  // namespace varnel

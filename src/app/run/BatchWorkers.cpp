#include "app/run/BatchWorkers.h"

#include <algorithm>
#include <exception>
#include <new>

#include "app/run/ConvertRun.h"
#include "graphics/Graphic.h"
#include "graphics/Picture.h"
#include "platform/Exceptions.h"

namespace varnel {

bool ConvertOneFile(TPicture& picture, const std::string& path, const TGraphicClass& destinationClass,
                    const std::string& extensionText, std::string& failure, const TOutputOptions& output) {
    bool converted = false;
    try {
        picture.LoadFromFile(path);
        // Each file goes into a fresh object of the destination's class: a destination
        // reused across files would carry one file's state into the next (a PNG destination
        // keeps the previous source's chunks, whose gamma table then maps an unrelated
        // bitmap's samples and loses some of them).
        const std::unique_ptr<TGraphic> target = destinationClass.Create();
        ApplyOutputOptions(output, *target);
        target->Assign(picture.Graphic());
        target->SaveToFile(OutputPathFor(path, extensionText));
        converted = true;
    } catch (const Exception& error) {
        failure = error.Message();
    } catch (const std::bad_alloc&) {
        failure = SOutOfMemory;
    } catch (const std::exception& error) {
        failure = error.what();
    }
    picture.SetGraphic(nullptr);
    return converted;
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
    std::lock_guard lock(mutex_);
    stopped_ = true;
}

TBatchWorkers::TState TBatchWorkers::FirstState() {
    std::lock_guard lock(mutex_);
    if (first_ < next_) return slots_.front().State;
    if (first_ >= settings_.Total || StoppedLocked()) return TState::NotStarted;
    return TState::Waiting;
}

std::string TBatchWorkers::TakeFirst() {
    std::lock_guard lock(mutex_);
    std::string error = std::move(slots_.front().Error);
    slots_.pop_front();
    ++first_;
    return error;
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
        bool converted = false;
        try {
            converted = ConvertOneFile(picture, settings_.PathOf(index), *settings_.DestinationClass,
                                       settings_.ExtensionText, failure, settings_.Output);
        } catch (const std::bad_alloc&) {
            failure = SOutOfMemory;
        }
        {
            std::lock_guard lock(mutex_);
            TSlot& slot = slots_[static_cast<size_t>(index - first_)];
            slot.State = converted ? TState::Converted : TState::Failed;
            slot.Error = std::move(failure);
        }
        if (settings_.Changed) settings_.Changed();
    }
    if (settings_.Changed) settings_.Changed();
}

}  // namespace varnel

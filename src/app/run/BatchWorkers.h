// The worker threads of a conversion run: up to N files convert at once, taken in list order,
// each worker with its own picture holder and a fresh destination object per file. The
// outcomes wait, in list order, until the run's showing thread takes them; only the outcomes
// not yet taken are kept, so memory grows with N and the waiting error texts, not the batch.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/run/OutputOptions.h"
#include "graphics/GraphicClass.h"

namespace varnel {

class TPicture;

class TBatchWorkers {
public:
    enum class TState { Waiting, Converting, Converted, Failed, NotStarted };

    struct TSettings {
        int Total = 0;
        int Jobs = 1;
        // The source path of an entry; called on the workers.
        std::function<std::string(int index)> PathOf;
        // Each file is converted by a fresh object of this class (borrowed).
        const TGraphicClass* DestinationClass = nullptr;
        std::string ExtensionText;
        // Given to each fresh destination object.
        TOutputOptions Output;
        // Polled before each new file; true keeps every file not yet started from starting.
        std::function<bool()> StopRequested;
        // Called on a worker each time a file starts or ends.
        std::function<void()> Changed;
    };

    // Starts the workers at once.
    explicit TBatchWorkers(TSettings settings);
    // No new file starts; waits for the files being converted.
    ~TBatchWorkers();
    TBatchWorkers(const TBatchWorkers&) = delete;
    TBatchWorkers& operator=(const TBatchWorkers&) = delete;

    // The state of the first entry not yet taken, without waiting: Waiting before a worker has
    // taken it, NotStarted once a stop means none ever will.
    TState FirstState();
    // Takes the first entry's outcome, which must be Converted or Failed, and moves on to the
    // next entry; the error text of a failure.
    std::string TakeFirst();
    // Keeps every file not yet started from starting.
    void Stop();

private:
    struct TSlot {
        TState State = TState::Converting;
        std::string Error;
    };

    void Work();
    bool StoppedLocked();

    TSettings settings_;
    std::mutex mutex_;
    // Outcomes of the entries first_ .. next_ - 1.
    std::deque<TSlot> slots_;
    int first_ = 0;
    int next_ = 0;
    bool stopped_ = false;
    std::vector<std::thread> threads_;
};

// Converts one file: loads it into the picture holder, lets a fresh object of the destination
// class take it over and saves that next to the source. Empty on success, else the error's
// text. True when the file converted, else false with the error's text in failure. The holder
// is emptied afterwards, so that an idle worker holds no picture. The destination object gets
// the output options before it takes the file over.
bool ConvertOneFile(TPicture& picture, const std::string& path, const TGraphicClass& destinationClass,
                    const std::string& extensionText, std::string& failure, const TOutputOptions& output = {});

}  // namespace varnel

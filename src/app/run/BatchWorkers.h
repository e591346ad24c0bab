// The worker threads of a conversion run: up to N files convert at once, taken in list order,
// each worker with its own picture holder and a fresh destination object per file. The
// outcomes wait, in list order, until the run's showing thread takes them; only the outcomes
// not yet taken are kept, so memory grows with N and the waiting error texts, not the batch.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/run/MemoryBudget.h"
#include "app/run/MessageBoxes.h"
#include "app/run/ConversionJob.h"
#include "app/run/OutputWriter.h"
#include "app/run/PathIdentity.h"
#include "app/run/RunOptions.h"
#include "app/run/RunSources.h"
#include "image/DecodeContext.h"

namespace varnel {

// The size of a file's source when it started, and of its output once written.
struct TFileBytes {
    int64_t Source = 0;
    int64_t Output = 0;
};

class TBatchWorkers {
public:
    // Asking: the file's output exists and its worker waits for the showing thread's answer.
    // Declined: the existing output was kept, so the file was not converted. Stopped: a stop
    // request made the file's reading give up (EDecodeStopped); it counts as never started.
    enum class TState { Waiting, Converting, Asking, Converted, Failed, Declined, NotStarted, Stopped };

    struct TSettings {
        int Total = 0;
        int Jobs = 1;
        // The source path of an entry; called on the workers.
        std::function<std::string(int index)> PathOf;
        // The destination format, its options and the background of pictures with alpha.
        TConversionSettings Conversion;
        // The limits of each file's decode.
        TDecodeLimits Limits;
        std::string ExtensionText;
        // The folder of an entry's output, empty for next to its source; may be unset.
        std::function<std::string(int index)> OutputFolderOf;
        // What happens to an output path that exists when the file's output is about to be
        // written.
        TOverwritePolicy Overwrite = TOverwritePolicy::Ask;
        // Polled before each new file; true keeps every file not yet started from starting.
        std::function<bool()> StopRequested;
        // Called on a worker each time a file starts, asks or ends.
        std::function<void()> Changed;
        // The memory budget of the run in bytes; 0: DefaultMemoryBudget.
        int64_t MemoryLimit = 0;
    };

    // Starts the workers at once: as many as asked for, or as many as the system lets be made
    // when that is fewer (at least one, else EOutOfResources "Out of system resources").
    explicit TBatchWorkers(TSettings settings);
    // No new file starts, no question is answered any more; waits for the files in hand, then
    // flushes the outputs to the disk (TOutputWriter::Finish).
    ~TBatchWorkers();
    TBatchWorkers(const TBatchWorkers&) = delete;
    TBatchWorkers& operator=(const TBatchWorkers&) = delete;

    // The state of the first entry not yet taken, without waiting: Waiting before a worker has
    // taken it, NotStarted once a stop means none ever will.
    TState FirstState();
    // While the first entry is Asking: the existing output path it asks about.
    std::string FirstQuestion();
    // mrYesToAll or mrNoToAll once either was answered in this run, else mrNone.
    TModalResult StandingAnswer();
    // The number of worker threads.
    int WorkerCount() const { return static_cast<int>(threads_.size()); }
    // Answers the first entry's question: Yes and Yes to All replace the existing output, any
    // other answer keeps it. Yes to All and No to All also answer every later question.
    void Answer(TModalResult answer);
    // Takes the first entry's outcome, which must be Converted, Failed, Declined or Stopped, and
    // moves on to the next entry; the error text of a failure, the warnings of its reading and
    // the sizes of its files.
    std::string TakeFirst(std::vector<std::string>* warnings = nullptr, TFileBytes* bytes = nullptr);
    // Keeps every file not yet started from starting, and leaves the files that wait for an
    // answer or for an earlier file unconverted.
    void Stop();

private:
    struct TSlot {
        TState State = TState::Converting;
        std::string Error;
        std::vector<std::string> Warnings;
        TFileBytes Bytes;
        std::string Question;
        bool Answered = false;
        bool Replace = false;
        // The source and output paths in one spelling per file, once the worker knows them.
        bool PathsKnown = false;
        std::string SourceKey;
        std::string OutputKey;
    };

    void Work();
    bool StoppedLocked();
    TSlot& SlotLocked(int index) { return slots_[static_cast<size_t>(index - first_)]; }
    // Waits until no earlier file that is still in hand writes what this file reads or writes,
    // or reads what it writes, so that such files act as if converted one after the other.
    // False when the run was stopped meanwhile.
    bool WaitForEarlierFilesOnTheSamePaths(int index, const std::string& sourcePath, const std::string& outputPath);
    // The overwrite policy's answer for an existing output path of the file at index; an
    // output that is a later file's source fails the file (SAlsoAPicture), whatever the policy.
    bool MayReplace(int index, const std::string& outputPath);

    TSettings settings_;
    const TRunSources sources_;
    TPathKeys keys_;
    TOutputWriter writer_;
    TMemoryBudget budget_;
    std::mutex mutex_;
    // Told whenever a file ends, asks, is answered or knows its paths, and on Stop.
    std::condition_variable slotChanged_;
    // Outcomes of the entries first_ .. next_ - 1.
    std::deque<TSlot> slots_;
    int first_ = 0;
    int next_ = 0;
    bool stopped_ = false;
    // stopped_ for the decodes in hand, which look at it without the lock (TDecodeContext::Stop).
    std::atomic<bool> stopSeen_{false};
    bool abandoned_ = false;
    TModalResult standingAnswer_ = TModalResult::mrNone;
    std::vector<std::thread> threads_;
};

// Converts one file: reads it, fits the picture to the destination and writes it at the output
// path through the writer (its output folder, when one is given, made first with its parents),
// asking mayReplace first when the output path exists, or when it comes to exist while the file
// is written. A source that changes while it is read fails (SFileChanged). Converted, Declined,
// Stopped when the reading gave up on the context's stop request, or Failed with the error's
// text in failure; the problems met while reading go to the context's warning sink. With a
// sandbox (borrowed), the file is read as ReadPicture reads it with one.
TBatchWorkers::TState ConvertOneFile(const std::string& path, const TConversionSettings& settings,
                                     const TDecodeContext& context, const std::string& outputPath,
                                     const TReplaceQuestion& mayReplace, std::string& failure,
                                     const std::string& outputFolder = {}, TOutputWriter* writer = nullptr,
                                     TDecodeSandbox* sandbox = nullptr);

}  // namespace varnel

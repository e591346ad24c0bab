/*
 * Runs a whole conversion from one thread: it shows each file's progress, puts questions and
 * errors in boxes, and adds up the summary while worker threads read and write the pictures. The
 * worker pool and the run share the file list by index, and the run takes outcomes strictly in
 * list order, one per loop pass, so both count along together. The list keeps its length until the
 * workers are gone; then the converted entries are deleted and the rest stay with the caller. The
 * smaller functions supply what a run starts from: the destinations, their options, and output
 * paths.
 */
#include "app/run/ConvertRun.h"

#include <algorithm>
#include <cmath>

#include "app/run/BatchWorkers.h"
#include "app/run/FormatUnits.h"
#include "app/run/SandboxOption.h"
#include "image/FormatDescriptor.h"
#include "graphics/FileFormats.h"
#include "graphics/Metafile.h"
#include "graphics/MetafilePlayer.h"
#include "platform/Event.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"

namespace varnel {

namespace {

constexpr const char* kUndefinedDestination = "Programm error: undefined destination graphic format!";
// The arguments must come in this order: path, extension text, the file's number counted from one,
// total. Format takes them as C strings and ints, so a changed placeholder needs a changed call.
constexpr const char* kStatusText = "Converting file \"%s\" to %s...\r(File %d of %d)";
constexpr const char* kFailureText = "Sorry, could not convert file \"%s\".\rError-message: \"%s\"";
constexpr const char* kSummaryText = "%d of %d files successfully converted to %s";
constexpr const char* kReplaceText = "File \"%s\" already exists.\rDo you want to replace it?";
constexpr TMsgDlgButtons kReplaceButtons = ButtonSet(TMsgDlgBtn::mbYes) | ButtonSet(TMsgDlgBtn::mbYesToAll) |
                                           ButtonSet(TMsgDlgBtn::mbNo) | ButtonSet(TMsgDlgBtn::mbNoToAll);

}  // namespace

std::vector<const TFormatDescriptor*> DestinationFormats() { return ProgramFormats().Destinations(); }

// Lists each option name once, formats first and the shared pages after them; where a name occurs
// twice, the descriptor met first is the one kept. The pointers lead into the formats' and pages'
// own option lists, which therefore have to outlive the result.
std::vector<const TOptionDescriptor*> ProgramOptions() {
    std::vector<const TOptionDescriptor*> options;
    const auto add = [&](const TOptionDescriptor& option) {
        if (std::none_of(options.begin(), options.end(),
                         [&](const TOptionDescriptor* known) { return known->Name == option.Name; }))
            options.push_back(&option);
    };
    for (const TFormatDescriptor* format : DestinationFormats())
        for (const TOptionDescriptor& option : format->Options) add(option);
    for (const TOptionPage& page : ProgramOptionPages())
        for (const TOptionDescriptor& option : page.Options) add(option);
    return options;
}

// The index counts along DestinationFormats(), so it holds only while that order does. The
// reference leads to the descriptor itself, not into the local table, and stays good after the
// return.
const TFormatDescriptor& DestinationAt(int index) {
    const auto table = DestinationFormats();
    if (index < 0 || static_cast<size_t>(index) >= table.size()) throw Exception(kUndefinedDestination);
    return *table[static_cast<size_t>(index)];
}

// Looking for separators as well as the dot keeps a dot in a folder name from being taken for the
// extension: "a.b/c" becomes "a.b/c.png", while "a/c.tar.gz" becomes "a/c.tar.png".
std::string OutputPathFor(const std::string& sourcePath, const std::string& extensionText) {
    const size_t last = sourcePath.find_last_of(".\\/:");
    if (last != std::string::npos && sourcePath[last] == '.') return sourcePath.substr(0, last) + "." + extensionText;
    return sourcePath + "." + extensionText;
}

std::string OutputPathFor(const std::string& sourcePath, const std::string& extensionText,
                          const std::string& outputFolder) {
    // The extension is changed first, then everything up to the last "/" gives way to the folder:
    // "in/a.gif" with the folder "out" or "out/" gives "out/a.png". Sources of the same name from
    // different folders therefore share one output path here.
    std::string path = OutputPathFor(sourcePath, extensionText);
    if (outputFolder.empty()) return path;
    const size_t slash = path.find_last_of('/');
    if (slash != std::string::npos) path.erase(0, slash + 1);
    return outputFolder.back() == '/' ? outputFolder + path : outputFolder + "/" + path;
}

// Counts the file at position as done, so the last one gives 100; total must not be zero. With 8
// files, position 0 is 12.5 and gives 12, position 2 is 37.5 and gives 38.
int ProgressPercent(int position, int total) {
    const double exact = static_cast<double>(position + 1) / total * 100.0;
    // Rounded without touching the floating-point rounding mode: an exact half goes to the
    // even neighbour.
    const double below = std::floor(exact);
    const double fraction = exact - below;
    double rounded = below;
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(below, 2.0) != 0.0)) rounded = below + 1.0;
    return static_cast<int>(rounded);
}

namespace {

// How often a waiting run looks at a stop request that no worker has reported yet.
constexpr int kStopPollMilliseconds = 50;

// The command line's and the tests' way of waiting: the thread sleeps until a worker reports.
class TBlockingWaiter : public IRunWaiter {
public:
    // Returns on a wake or when the time is up without saying which, so the caller reads the state
    // again either way.
    void WaitForChange(int timeoutMilliseconds) override { changed_.WaitFor(timeoutMilliseconds); }
    void Wake() override { changed_.SetEvent(); }

private:
    TEvent changed_;
};

// Metafile playback makes its text support on first use, which must happen on this thread
// rather than on a worker.
void PrepareMetafilesOf(const IFileList& files, int total) {
    // Goes by the extension alone and opens no file. The first metafile ends the search, since one
    // preparation serves the whole run.
    const TFileFormatsList& formats = TFileFormatsList::Instance();
    for (int index = 0; index < total; ++index) {
        const TGraphicClass* graphicClass = formats.FindExt(ExtractExtension(files.Path(index)));
        if (graphicClass != nullptr && graphicClass->InheritsFrom(TMetafile::StaticClass())) {
            PrepareMetafilePlayer();
            return;
        }
    }
}

}  // namespace

void ConvertFileList(IProgressWindow& progress, IFileList& files, const TFormatDescriptor& destination,
                     IMessageBoxes& boxes, const TRunOptions& options) {
    const std::string& extensionText = destination.ExtensionText;
    TRunSummary summary;
    // Counts one outcome and passes it on; each file comes through here once, in list order. It
    // looks the path up by index, so it has to run before the converted entries are deleted.
    const auto report = [&](int index, TFileOutcome outcome, const std::string& error,
                            const std::vector<std::string>& warnings) {
        const std::string path = files.Path(index);
        switch (outcome) {
            case TFileOutcome::Converted:
                ++summary.Converted;
                // Only a converted file's warnings reach the summary; those of a declined file go
                // to OnOutcome alone.
                if (!warnings.empty()) summary.Warned.push_back({path, warnings});
                break;
            case TFileOutcome::Failed:
                ++summary.Failed;
                summary.NotConverted.push_back({path, "failed: " + error});
                break;
            case TFileOutcome::Declined:
                ++summary.Skipped;
                summary.NotConverted.push_back({path, "skipped: its output exists"});
                break;
            case TFileOutcome::NotStarted:
            // Both count as stopped in the summary, while OnOutcome still learns whether the file
            // had been started.
            case TFileOutcome::Stopped:
                ++summary.Stopped;
                summary.NotConverted.push_back({path, "stopped"});
                break;
        }
        if (options.OnOutcome) options.OnOutcome(index, files.Path(index), outcome, error, warnings);
    };
    const TConversionSettings conversion{.Destination = &destination, .Options = options.Options};
    progress.Show();
    // Taken once, before anything is deleted: the workers, the percentages and the final count all
    // rest on the original length.
    const int total = files.Count();
    // With the sandbox, metafiles are drawn in their decoding helper, which prepares itself,
    // unless the destination draws them its own way.
    if (options.Options.Flag(NoSandboxOption()) || DrawingsReadInProgram(conversion)) PrepareMetafilesOf(files, total);
    int position = 0;
    {
        // Declared before the workers, who call Wake through the reference until they are joined,
        // and so destroyed after them.
        TBlockingWaiter blocking;
        IRunWaiter& waiter = options.Waiter != nullptr ? *options.Waiter : blocking;
        struct CloseOnExit {
            IProgressWindow& window;
            ~CloseOnExit() { window.Close(); }
        } closeOnExit{progress};

        // Declared after the window's guard, so that the workers have finished before the
        // window closes, however the loop ends.
        TBatchWorkers workers({.Total = total,
                               .Jobs = options.Jobs,
                               .PathOf = [&files](int index) { return files.Path(index); },
                               .Conversion = conversion,
                               .Limits = options.Limits,
                               .ExtensionText = extensionText,
                               .OutputFolderOf = options.OutputFolderOf,
                               .Overwrite = options.Overwrite,
                               .StopRequested = [&progress] { return progress.StopRequested(); },
                               .Changed = [&waiter] { waiter.Wake(); },
                               .MemoryLimit = options.MemoryLimit});
        // Waits until the first untaken file leaves the given state. The timeout matters because a
        // stop may come without any worker waking this thread; FirstState is then asked again
        // within about 50 ms.
        const auto firstStateOnceNot = [&](TBatchWorkers::TState passing) {
            TBatchWorkers::TState state = workers.FirstState();
            while (state == passing) {
                waiter.WaitForChange(kStopPollMilliseconds);
                state = workers.FirstState();
            }
            return state;
        };

        for (; position < total; ++position) {
            // Leaves position at the first file that never started, which is where the loop after
            // this block picks up. With 5 files and a stop before the fourth, position stays 3 and
            // files 3 and 4 are reported there.
            if (firstStateOnceNot(TBatchWorkers::TState::Waiting) == TBatchWorkers::TState::NotStarted) break;
            const std::string path = files.Path(position);
            progress.SetStatusText(Format(kStatusText, path.c_str(), extensionText.c_str(), position + 1, total));
            progress.SetProgress(ProgressPercent(position, total));
            progress.RepaintNow();
            TBatchWorkers::TState outcome = firstStateOnceNot(TBatchWorkers::TState::Converting);
            // Tells an output kept because of the stop from one the user or the policy kept: both
            // end as Declined, but the first is reported as stopped, the second as skipped.
            bool keptByTheStop = false;
            // Questions come up here only, for the first file not yet done, so that one box
            // is open at a time and they come in list order among the other boxes, whatever
            // the number of workers. After a stop, an existing output is kept unasked.
            while (outcome == TBatchWorkers::TState::Asking) {
                // A standing Yes to All or No to All goes before the stop, so a file kept by No to
                // All still counts as skipped after a stop was asked for.
                TModalResult answer = workers.StandingAnswer();
                if (answer == TModalResult::mrNone && progress.StopRequested()) keptByTheStop = true;
                if (answer == TModalResult::mrNone)
                    answer = keptByTheStop
                                 ? TModalResult::mrNo
                                 : boxes.MessageDlg(Format(kReplaceText, workers.FirstQuestion().c_str()),
                                                    TMsgDlgType::mtConfirmation, kReplaceButtons);
                workers.Answer(answer);
                // Yes only lets the worker go on, so the outcome has to be waited for afresh; it
                // may be a failure, or Asking again.
                outcome = firstStateOnceNot(TBatchWorkers::TState::Converting);
            }
            std::vector<std::string> warnings;
            TFileBytes bytes;
            // Moves the workers' first entry on to position + 1. Each pass must take exactly one
            // outcome, or the states read next would belong to another file than position.
            const std::string failure = workers.TakeFirst(&warnings, &bytes);
            if (outcome == TBatchWorkers::TState::Stopped || (keptByTheStop && outcome == TBatchWorkers::TState::Declined)) {
                // Given up half-way on the stop: kept in the list, unconverted.
                files.SetConvertedMark(position, 0);
                report(position, TFileOutcome::Stopped, {}, {});
                continue;
            }
            if (outcome == TBatchWorkers::TState::Converted) {
                summary.BytesBefore += bytes.Source;
                summary.BytesAfter += bytes.Output;
            }
            if (outcome == TBatchWorkers::TState::Converted || outcome == TBatchWorkers::TState::Declined) {
                const bool converted = outcome == TBatchWorkers::TState::Converted;
                files.SetConvertedMark(position, converted ? 1 : 0);
                report(position, converted ? TFileOutcome::Converted : TFileOutcome::Declined, {}, warnings);
                continue;
            }
            // Only Failed gets this far, the other outcomes having continued above.
            boxes.MessageDlg(Format(kFailureText, path.c_str(), failure.c_str()), TMsgDlgType::mtError, mbOKOnly);
            files.SetConvertedMark(position, 0);
            // A file that failed has its error; what reading it met on the way says no more.
            report(position, TFileOutcome::Failed, failure, {});
        }
    }
    for (int index = position; index < total; ++index) {
        files.SetConvertedMark(index, 0);
        report(index, TFileOutcome::NotStarted, {}, {});
    }

    // The workers look paths up by index, so entries may go only now that the block above has
    // joined them.
    files.DeleteConverted();

    summary.StopAsked = progress.StopRequested();
    // Counted by how much the list shrank, so it must follow the deletion: 5 files with 2 left
    // gives "3 of 5".
    const int converted = total - files.Count();
    boxes.ShowSummary(Format(kSummaryText, converted, total, extensionText.c_str()), summary);
}

void ConvertFileList(IProgressWindow& progress, std::vector<TFileListEntry>& files, const TFormatDescriptor& destination,
                     IMessageBoxes& boxes, const TRunOptions& options) {
    // The wrapper can be a local, as the call below returns only after its workers have ended.
    TVectorFileList list(files);
    ConvertFileList(progress, list, destination, boxes, options);
}

}  // namespace varnel

// Modal message boxes as the program shows them: kinds with their titles, buttons with their
// captions, and the interface through which the run and the windows show them (the Qt program,
// the command line and the tests each answer it).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace varnel {

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

enum class TMsgDlgBtn { mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbHelp };

// A set of buttons: bit n stands for the button with value n.
using TMsgDlgButtons = uint16_t;
constexpr TMsgDlgButtons ButtonSet(TMsgDlgBtn button) { return static_cast<TMsgDlgButtons>(1u << static_cast<int>(button)); }
inline constexpr TMsgDlgButtons mbOKOnly = ButtonSet(TMsgDlgBtn::mbOK);
inline constexpr TMsgDlgButtons mbYesNo = ButtonSet(TMsgDlgBtn::mbYes) | ButtonSet(TMsgDlgBtn::mbNo);

enum class TModalResult { mrNone, mrOk, mrCancel, mrAbort, mrRetry, mrIgnore, mrYes, mrNo, mrAll, mrNoToAll, mrYesToAll };

inline constexpr const char* ApplicationTitle = "Varnel";

// "Warning", "Error", "Information", "Confirm", or the application title for the custom kind.
std::string MessageBoxTitle(TMsgDlgType kind);
// "&Yes", "&No", "OK", "Cancel", "&Abort", "&Retry", "&Ignore", "&All", "N&o to All",
// "Yes to &All", "&Help"; "&" marks the access key.
std::string ButtonCaption(TMsgDlgBtn button);
// The answer a button gives.
TModalResult ButtonResult(TMsgDlgBtn button);
// The text of the top-level error display: the message with a full stop appended when its last
// character sorts after ".".
std::string TopLevelErrorText(const std::string& message);

// A file that converted with problems, and what they were.
struct TFileWarnings {
    std::string Path;
    std::vector<std::string> Texts;
};

// A file that did not convert, and why, in a few words: "failed: the error's text", "skipped:
// its output exists", "stopped".
struct TFileProblem {
    std::string Path;
    std::string Reason;
};

// What a run came to, for its summary. Stopped counts the files that a stop left unconverted,
// those it kept from starting and those it broke off; the sizes are those of the files that
// converted, their sources before and their outputs after.
struct TRunSummary {
    int Converted = 0;
    int Failed = 0;
    int Skipped = 0;
    int Stopped = 0;
    bool StopAsked = false;
    std::vector<TFileWarnings> Warned;
    std::vector<TFileProblem> NotConverted;
    int64_t BytesBefore = 0;
    int64_t BytesAfter = 0;
};

// The summary's second line when files converted with warnings: "%d files converted with
// warnings."; empty when none did.
std::string WarningsLine(const std::vector<TFileWarnings>& warned);
// The list behind the summary's Details... button: each file's path, then its warnings.
std::string WarningDetails(const std::vector<TFileWarnings>& warned);
// The summary's second line after a stop: "Stopped: %d files were not converted."; empty
// when the run was not stopped.
std::string StoppedLine(const TRunSummary& summary);
// The lines after it: the other outcomes that occurred ("Failed: 2. Skipped: 1.") and the total
// size before and after ("Size: 1.9 GB → 412 MB"), each on its own line, "\r" between them.
std::string ResultLines(const TRunSummary& summary);
// A size for people: "512 bytes", "14.2 KB", "1.9 GB" (powers of 1024, three digits at most).
std::string SizeText(int64_t bytes);
// What Details... lists: the files that did not convert, each with its reason, then the files
// that converted with warnings.
std::string SummaryDetails(const TRunSummary& summary);

class IMessageBoxes {
public:
    virtual ~IMessageBoxes() = default;
    // Shows a modal box and returns the button chosen.
    virtual TModalResult MessageDlg(const std::string& text, TMsgDlgType kind, TMsgDlgButtons buttons) = 0;
    // The run's summary box. By default the summary text and, after a stop, its second line,
    // in an information box: the command line tells each warning and failure as it comes; the
    // desktop program adds the other outcomes, the sizes and a Details... button.
    virtual void ShowSummary(const std::string& text, const TRunSummary& summary) {
        const std::string stopped = StoppedLine(summary);
        MessageDlg(stopped.empty() ? text : text + "\r" + stopped, TMsgDlgType::mtInformation, mbOKOnly);
    }
};

}  // namespace varnel

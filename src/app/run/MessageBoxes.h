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

// The summary's second line when files converted with warnings: "%d files converted with
// warnings."; empty when none did.
std::string WarningsLine(const std::vector<TFileWarnings>& warned);
// The list behind the summary's Details... button: each file's path, then its warnings.
std::string WarningDetails(const std::vector<TFileWarnings>& warned);

class IMessageBoxes {
public:
    virtual ~IMessageBoxes() = default;
    // Shows a modal box and returns the button chosen.
    virtual TModalResult MessageDlg(const std::string& text, TMsgDlgType kind, TMsgDlgButtons buttons) = 0;
    // The run's summary box, with the files that converted with warnings. By default the
    // summary text alone in an information box: the command line tells each warning as it
    // comes; the desktop program adds the count and a Details... button.
    virtual void ShowSummary(const std::string& text, const std::vector<TFileWarnings>& warned) {
        (void)warned;
        MessageDlg(text, TMsgDlgType::mtInformation, mbOKOnly);
    }
};

}  // namespace varnel

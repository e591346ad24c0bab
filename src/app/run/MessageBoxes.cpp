/*
 * Supplies the titles, captions and results of message boxes and the wording of a run's summary.
 * The short lines come from the counts in the summary, the details from its lists of files, with
 * paths and reasons. The functions keep no state, and the summary texts are empty when there is
 * nothing to tell, which the joining code relies on to leave out lines and separators.
 */
#include "app/run/MessageBoxes.h"

#include <iterator>

#include "platform/Format.h"

namespace varnel {

std::string MessageBoxTitle(TMsgDlgType kind) {
    switch (kind) {
        case TMsgDlgType::mtWarning: return "Warning";
        case TMsgDlgType::mtError: return "Error";
        case TMsgDlgType::mtInformation: return "Information";
        case TMsgDlgType::mtConfirmation: return "Confirm";
        // Leaves the switch, so that a custom box gets the application's title like any value
        // outside the enumeration.
        case TMsgDlgType::mtCustom: break;
    }
    return ApplicationTitle;
}

std::string ButtonCaption(TMsgDlgBtn button) {
    switch (button) {
        case TMsgDlgBtn::mbYes: return "&Yes";
        case TMsgDlgBtn::mbNo: return "&No";
        case TMsgDlgBtn::mbOK: return "OK";
        case TMsgDlgBtn::mbCancel: return "Cancel";
        case TMsgDlgBtn::mbAbort: return "&Abort";
        case TMsgDlgBtn::mbRetry: return "&Retry";
        case TMsgDlgBtn::mbIgnore: return "&Ignore";
        case TMsgDlgBtn::mbAll: return "&All";
        // The mark stands before the o, since "&No" already takes the n.
        case TMsgDlgBtn::mbNoToAll: return "N&o to All";
        case TMsgDlgBtn::mbYesToAll: return "Yes to &All";
        case TMsgDlgBtn::mbHelp: return "&Help";
    }
    return "";
}

TModalResult ButtonResult(TMsgDlgBtn button) {
    switch (button) {
        case TMsgDlgBtn::mbYes: return TModalResult::mrYes;
        case TMsgDlgBtn::mbNo: return TModalResult::mrNo;
        case TMsgDlgBtn::mbOK: return TModalResult::mrOk;
        case TMsgDlgBtn::mbCancel: return TModalResult::mrCancel;
        case TMsgDlgBtn::mbAbort: return TModalResult::mrAbort;
        case TMsgDlgBtn::mbRetry: return TModalResult::mrRetry;
        case TMsgDlgBtn::mbIgnore: return TModalResult::mrIgnore;
        case TMsgDlgBtn::mbAll: return TModalResult::mrAll;
        case TMsgDlgBtn::mbNoToAll: return TModalResult::mrNoToAll;
        case TMsgDlgBtn::mbYesToAll: return TModalResult::mrYesToAll;
        // Help has no result of its own and falls through to mrNone.
        case TMsgDlgBtn::mbHelp: break;
    }
    return TModalResult::mrNone;
}

std::string TopLevelErrorText(const std::string& message) {
    // Compares byte values: "abc" becomes "abc.", while "abc." and "abc!" stay as they are. The
    // casts make the bytes of a non-ASCII UTF-8 letter count as above the full stop even where
    // char is signed.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > static_cast<unsigned char>('.'))
        return message + ".";
    return message;
}

std::string WarningsLine(const std::vector<TFileWarnings>& warned) {
    if (warned.empty()) return {};
    return Format("%d files converted with warnings.", static_cast<int>(warned.size()));
}

std::string StoppedLine(const TRunSummary& summary) {
    // Decided by the request, not by the count: a stop that left no file over still gives a line,
    // with 0.
    if (!summary.StopAsked) return {};
    return Format("Stopped: %d files were not converted.", summary.Stopped);
}

std::string ResultLines(const TRunSummary& summary) {
    std::vector<std::string> lines;
    std::string outcomes;
    // A zero count adds nothing, and the space comes only before a second entry: 2 failed and 1
    // skipped give "Failed: 2. Skipped: 1.", 0 and 1 just "Skipped: 1.".
    const auto add = [&](const char* word, int count) {
        if (count == 0) return;
        if (!outcomes.empty()) outcomes += " ";
        outcomes += Format("%s: %d.", word, count);
    };
    add("Failed", summary.Failed);
    add("Skipped", summary.Skipped);
    if (!outcomes.empty()) lines.push_back(outcomes);
    const std::string warnings = WarningsLine(summary.Warned);
    if (!warnings.empty()) lines.push_back(warnings);
    if (summary.Converted > 0)
        lines.push_back("Size: " + SizeText(summary.BytesBefore) + " \u2192 " + SizeText(summary.BytesAfter));
    std::string joined;
    // The carriage return goes between lines only, as joined is still empty at the first one; the
    // details use line feeds instead.
    for (const std::string& line : lines) joined += (joined.empty() ? "" : "\r") + line;
    return joined;
}

std::string SizeText(int64_t bytes) {
    if (bytes < 1024) return Format("%d bytes", static_cast<int>(bytes));
    static constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes);
    size_t unit = 0;
    // Moves on at 1000 rather than 1024: 1024000 bytes are 1000 KB, so they are divided once more
    // to about 0.98 and shown as "1.0 MB". The check on unit stops at the last entry, so still
    // larger sizes get more digits in TB.
    for (value /= 1024; value >= 1000 && unit + 1 < std::size(kUnits); value /= 1024) ++unit;
    // Three significant digits: "14.2 KB", "412 MB".
    return Format(value < 100 ? "%.1f %s" : "%.0f %s", value, kUnits[unit]);
}

std::string SummaryDetails(const TRunSummary& summary) {
    std::string details;
    if (!summary.NotConverted.empty()) {
        details += "Not converted:\n";
        for (const TFileProblem& file : summary.NotConverted) details += file.Path + "\n    " + file.Reason + "\n";
    }
    if (!summary.Warned.empty()) {
        // The blank line separates two sections, so it is left out when no file failed to convert.
        if (!details.empty()) details += "\n";
        details += "Converted with warnings:\n" + WarningDetails(summary.Warned);
    }
    return details;
}

std::string WarningDetails(const std::vector<TFileWarnings>& warned) {
    std::string details;
    for (const TFileWarnings& file : warned) {
        details += file.Path + "\n";
        for (const std::string& text : file.Texts) details += "    " + text + "\n";
    }
    return details;
}

}  // namespace varnel

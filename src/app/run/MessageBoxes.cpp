#include "app/run/MessageBoxes.h"

#include "platform/Format.h"

namespace varnel {

std::string MessageBoxTitle(TMsgDlgType kind) {
    switch (kind) {
        case TMsgDlgType::mtWarning: return "Warning";
        case TMsgDlgType::mtError: return "Error";
        case TMsgDlgType::mtInformation: return "Information";
        case TMsgDlgType::mtConfirmation: return "Confirm";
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
        case TMsgDlgBtn::mbHelp: break;
    }
    return TModalResult::mrNone;
}

std::string TopLevelErrorText(const std::string& message) {
    if (!message.empty() && static_cast<unsigned char>(message.back()) > static_cast<unsigned char>('.'))
        return message + ".";
    return message;
}

std::string WarningsLine(const std::vector<TFileWarnings>& warned) {
    if (warned.empty()) return {};
    return Format("%d files converted with warnings.", static_cast<int>(warned.size()));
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

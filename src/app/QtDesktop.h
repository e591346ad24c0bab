// The desktop as the program meets it: Qt message boxes with Varnel's titles, icons and button
// captions, modal windows run with their own event loop, and URLs opened by the desktop's
// handler.
#pragma once

#include <QDialog>
#include <QString>
#include <memory>

#include "app/Desktop.h"

class QMessageBox;

namespace varnel {

class TQtDesktop : public IDesktop {
public:
    TModalResult MessageDlg(const std::string& text, TMsgDlgType kind, TMsgDlgButtons buttons) override;
    // The summary, with the count of files that converted with warnings and a "&Details..."
    // button that lists them.
    void ShowSummary(const std::string& text, const TRunSummary& summary) override;
    void ShowTopLevelError(const std::string& message) override;
    int ExecuteModal(QDialog& dialog) override;
    bool OpenUrl(const std::string& url) override;
};

// A message text as a box or label shows it: a carriage return, alone or before a line feed,
// breaks the line like a line feed.
QString DisplayText(const std::string& text);
// The summary box's text: the run's own line, then the stop's line and the results, when any.
std::string SummaryText(const std::string& text, const TRunSummary& summary);
// The window behind the summary's Details... button: the run's line over a scrolling list of
// the files that did not convert and of those that converted with warnings.
std::unique_ptr<QDialog> MakeDetailsWindow(QWidget* parent, const std::string& text, const std::string& details);

// Sets up a box for a text, kind and button set: title, icon, plain text (file names are never
// read as markup), buttons in their fixed order (Yes, Yes to All, No, No to All, OK, Cancel,
// Abort, Retry, Ignore, All, Help) with the first one as default; Escape answers Cancel, else
// No, and OK in a box with OK alone.
void PrepareMessageBox(QMessageBox& box, const std::string& text, TMsgDlgType kind, TMsgDlgButtons buttons);
// Sets up the top-level error display's box for an error message.
void PrepareTopLevelErrorBox(QMessageBox& box, const std::string& message);
// The answer of a prepared box after it closed.
TModalResult MessageBoxAnswer(const QMessageBox& box);

}  // namespace varnel

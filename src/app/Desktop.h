// What Varnel's windows ask of the desktop beyond their own controls: modal message boxes, the
// top-level error display, modal windows and the shell's URL handler. The program answers
// with real Qt boxes and windows; tests answer in their place.
#pragma once

#include <exception>
#include <string>
#include <utility>

#include "app/run/MessageBoxes.h"

class QDialog;

namespace varnel {

class IDesktop : public IMessageBoxes {
public:
    // A modal box titled with the application title, error icon and "OK", showing
    // TopLevelErrorText(message).
    virtual void ShowTopLevelError(const std::string& message) = 0;
    // Runs a window modally and returns its result (QDialog::Accepted or QDialog::Rejected).
    virtual int ExecuteModal(QDialog& dialog) = 0;
    // Hands a URL to the desktop's handler ("open" it); false when no handler could be started.
    virtual bool OpenUrl(const std::string& url) = 0;
};

// The text an error carries; EAbort and other silent errors give no text at all.
bool MessageOfError(std::exception_ptr error, std::string& message);

// Shows an error that escaped an event handler on the top-level error display.
void ReportEscapedError(IDesktop& desktop, std::exception_ptr error);

// Runs an event handler so that any error escaping it reaches the top-level error display
// instead of unwinding through the toolkit.
template <typename Handler>
void RunHandler(IDesktop& desktop, Handler&& handler) {
    try {
        std::forward<Handler>(handler)();
    } catch (...) {
        ReportEscapedError(desktop, std::current_exception());
    }
}

}  // namespace varnel

// What the conversion run needs of its progress window; the Qt window, the command line and
// the tests each implement it.
#pragma once

#include <string>

namespace varnel {

class IProgressWindow {
public:
    virtual ~IProgressWindow() = default;
    // Makes the window visible and brings it to the front, not modal.
    virtual void Show() = 0;
    // The status label's caption; "\r" starts a second line.
    virtual void SetStatusText(const std::string& text) = 0;
    // The gauge's percentage; the gauge clamps to 0..100.
    virtual void SetProgress(int percent) = 0;
    // Paints the window now, without handling any other pending event.
    virtual void RepaintNow() = 0;
    // Hides the window; it stays allocated for the next run.
    virtual void Close() = 0;
};

}  // namespace varnel

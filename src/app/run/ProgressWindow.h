// What the conversion run needs of its progress window; the Qt window, the command line and
// the tests each implement it.
#pragma once

#include <string>

namespace varnel {

class IProgressWindow {
public:
    virtual ~IProgressWindow() = default;
    // Makes the window visible and brings it to the front, not modal. A stop asked for in an
    // earlier run is forgotten.
    virtual void Show() = 0;
    // The status label's caption; "\r" starts a second line.
    virtual void SetStatusText(const std::string& text) = 0;
    // The gauge's percentage; the gauge clamps to 0..100.
    virtual void SetProgress(int percent) = 0;
    // Paints the window now, without handling any other pending event.
    virtual void RepaintNow() = 0;
    // Hides the window; it stays allocated for the next run.
    virtual void Close() = 0;
    // True once the user asked the run to stop (the Stop button, Escape, an interrupt signal):
    // files already converting give up at their next row or chunk, no other file starts. Called from the run's worker
    // threads as well, so it must be safe on any thread.
    virtual bool StopRequested() const { return false; }
};

}  // namespace varnel

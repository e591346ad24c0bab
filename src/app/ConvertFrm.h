// TfrmConvert, the progress window of a conversion run: the program picture, a status label of
// up to two lines and a percentage gauge. Shown without blocking the main window and painted
// on demand, since a run does not let the event loop turn between files.
#pragma once

#include <QLabel>
#include <QWidget>

#include "app/Gauge.h"
#include "app/PictureControl.h"
#include "app/run/ProgressWindow.h"

namespace varnel {

class TfrmConvert : public QWidget, public IProgressWindow {
    Q_OBJECT

public:
    explicit TfrmConvert(QWidget* parent = nullptr);

    void Show() override;
    void SetStatusText(const std::string& text) override;
    void SetProgress(int percent) override;
    void RepaintNow() override;
    void Close() override;

    TPictureControl* Image1;
    QLabel* lblStatus;
    TGauge* gauStatus;

protected:
    // The user cannot close the window; only the run hides it.
    void closeEvent(QCloseEvent* event) override;

private:
    void WaitUntilExposed();
};

}  // namespace varnel

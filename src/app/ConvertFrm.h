// TfrmConvert, the progress window of a conversion run: the program picture, a status label of
// up to two lines, a percentage gauge and a Stop button (Escape does the same). Shown without
// blocking the main window; the run converts on worker threads while the window answers.
#pragma once

#include <QLabel>
#include <QString>
#include <QPushButton>
#include <QWidget>
#include <atomic>

#include "app/Gauge.h"
#include "app/PictureControl.h"
#include "app/run/ProgressWindow.h"

class QFontMetrics;

namespace varnel {

// The status text fitted to a width, line by line: a line too long loses the middle of the
// quoted path it holds, its folders before its file name, so that the file name and the words
// around the quotes ("to GIF...") stay readable; a line without a quoted path loses its middle.
QString ElideStatusText(const QString& text, const QFontMetrics& metrics, int width);

// The status once Stop was pressed.
inline constexpr const char* SStopping = "Stopping...";

class TfrmConvert : public QWidget, public IProgressWindow {
    Q_OBJECT

public:
    explicit TfrmConvert(QWidget* parent = nullptr);

    void Show() override;
    void SetStatusText(const std::string& text) override;
    void SetProgress(int percent) override;
    void RepaintNow() override;
    void Close() override;
    bool StopRequested() const override { return stopRequested_.load(); }

    // The Stop button's handler: the files being converted give up at their next row, no other
    // starts; the status says "Stopping..." at once.
    void btnStopClick();

    TPictureControl* Image1;
    QLabel* lblStatus;
    TGauge* gauStatus;
    QPushButton* btnStop;

protected:
    // The user cannot close the window; only the run hides it.
    void closeEvent(QCloseEvent* event) override;
    // Escape presses Stop.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void WaitUntilExposed();

    // Read by the run's worker threads.
    std::atomic<bool> stopRequested_{false};
};

}  // namespace varnel

#include "app/ConvertFrm.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QWindow>

#include "app/DesignFont.h"
#include "app/QtDesktop.h"
#include "app/WindowPlacement.h"

namespace varnel {

namespace {

// How long Show waits for the window system to put the window on the screen.
constexpr int kExposeTimeoutMs = 500;

}  // namespace

TfrmConvert::TfrmConvert(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("frmConvert"));
    setWindowTitle(QStringLiteral("Converting graphic - please wait..."));
    setFont(DesignFont(8));
    // Taller than the label and gauge alone need by a row for the Stop button.
    resize(ClientSizeOfSizingWindow(401, 137));

    Image1 = new TPictureControl(QStringLiteral(":/varnel.svg"), this);
    Image1->setGeometry(8, 16, 49, 49);

    lblStatus = new QLabel(QStringLiteral("Preaparing..."), this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setTextFormat(Qt::PlainText);
    lblStatus->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblStatus->setGeometry(72, 8, 313, 25);

    gauStatus = new TGauge(this);
    gauStatus->setObjectName(QStringLiteral("gauStatus"));
    gauStatus->setGeometry(72, 40, 313, 25);

    // Under the gauge, flush with its right edge.
    btnStop = new QPushButton(QStringLiteral("Stop"), this);
    btnStop->setObjectName(QStringLiteral("btnStop"));
    btnStop->setGeometry(310, 75, 75, 25);
    connect(btnStop, &QPushButton::clicked, this, &TfrmConvert::btnStopClick);
}

void TfrmConvert::btnStopClick() {
    stopRequested_.store(true);
    btnStop->setEnabled(false);
}

void TfrmConvert::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (btnStop->isEnabled()) btnStop->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TfrmConvert::Show() {
    stopRequested_.store(false);
    btnStop->setEnabled(true);
    if (!isVisible()) CentreOnScreen(this);
    show();
    raise();
    activateWindow();
    WaitUntilExposed();
}

void TfrmConvert::SetStatusText(const std::string& text) { lblStatus->setText(DisplayText(text)); }

void TfrmConvert::SetProgress(int percent) { gauStatus->SetProgress(percent); }

void TfrmConvert::RepaintNow() {
    // repaint() paints the window and its children at once and hands the result to the window
    // system, without turning the event loop.
    repaint();
}

void TfrmConvert::Close() { hide(); }

void TfrmConvert::closeEvent(QCloseEvent* event) {
    if (event->spontaneous())
        event->ignore();
    else
        QWidget::closeEvent(event);
}

void TfrmConvert::WaitUntilExposed() {
    // A window system may map a new window asynchronously; until it is exposed nothing painted
    // reaches the screen. User input stays queued meanwhile, as during the rest of the run.
    QWindow* window = windowHandle();
    if (window == nullptr) return;
    QElapsedTimer timer;
    timer.start();
    while (!window->isExposed() && timer.elapsed() < kExposeTimeoutMs)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers, 10);
}

}  // namespace varnel

#include "app/ConvertFrm.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QWindow>

#include "app/DesignFont.h"
#include "app/QtDesktop.h"
#include "app/WindowPlacement.h"

namespace varnel {

namespace {

// How long Show waits for the window system to put the window on the screen.
constexpr int kExposeTimeoutMs = 500;

QString ElideLine(const QString& line, const QFontMetrics& metrics, int width) {
    if (metrics.horizontalAdvance(line) <= width) return line;
    const qsizetype open = line.indexOf(QLatin1Char('"'));
    const qsizetype close = line.lastIndexOf(QLatin1Char('"'));
    if (open >= 0 && close > open + 1) {
        const QString before = line.left(open + 1);
        const QString after = line.mid(close);
        const QString path = line.mid(open + 1, close - open - 1);
        const int room = width - metrics.horizontalAdvance(before) - metrics.horizontalAdvance(after);
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        const QString name = path.mid(slash + 1);
        const QString folder = path.left(slash + 1);
        QString shortened;
        if (!folder.isEmpty() && metrics.horizontalAdvance(name) < room)
            shortened = before + metrics.elidedText(folder, Qt::ElideMiddle, room - metrics.horizontalAdvance(name)) +
                        name + after;
        else if (room > 0)
            shortened = before + metrics.elidedText(path, Qt::ElideMiddle, room) + after;
        // Widths of pieces need not add up to the width of the whole (kerning).
        if (!shortened.isEmpty() && metrics.horizontalAdvance(shortened) <= width) return shortened;
    }
    return metrics.elidedText(line, Qt::ElideMiddle, width);
}

}  // namespace

QString ElideStatusText(const QString& text, const QFontMetrics& metrics, int width) {
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines) line = ElideLine(line, metrics, width);
    return lines.join(QLatin1Char('\n'));
}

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
    // Said at once: the files in hand give up within moments, the run then ends.
    lblStatus->setText(QString::fromLatin1(SStopping));
    lblStatus->setToolTip(QString());
    lblStatus->repaint();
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

void TfrmConvert::SetStatusText(const std::string& text) {
    // The files that give up after a stop are passed without a word: the label keeps saying
    // that the run stops.
    if (stopRequested_.load()) return;
    const QString full = DisplayText(text);
    lblStatus->setText(ElideStatusText(full, lblStatus->fontMetrics(), lblStatus->width()));
    lblStatus->setToolTip(full);
}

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

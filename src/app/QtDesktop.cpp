/*
 * Shows messages, run summaries and modal dialogs through Qt widgets. The message methods create a
 * QMessageBox over the active window, have a Prepare function fill it, then run it. The answer
 * travels on the buttons themselves: PrepareMessageBox stores a result in a property of each one,
 * and MessageBoxAnswer reads it from the clicked button after exec(). A summary with details gets
 * an extra button that leads to a second, scrolling window.
 */
#include "app/QtDesktop.h"

#include <QApplication>
#include <QDesktopServices>
#include <QBoxLayout>
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>
#include <QVariant>
#include <iterator>

namespace varnel {

namespace {

// The order buttons stand in: each "to All" answer beside its single answer, as the question
// before replacing a file lists them (Yes, Yes to All, No, No to All), then the others.
constexpr TMsgDlgBtn kButtonOrder[] = {TMsgDlgBtn::mbYes,    TMsgDlgBtn::mbYesToAll, TMsgDlgBtn::mbNo,
                                       TMsgDlgBtn::mbNoToAll, TMsgDlgBtn::mbOK,       TMsgDlgBtn::mbCancel,
                                       TMsgDlgBtn::mbAbort,   TMsgDlgBtn::mbRetry,    TMsgDlgBtn::mbIgnore,
                                       TMsgDlgBtn::mbAll,     TMsgDlgBtn::mbHelp};
// With 11 entries this holds only while mbHelp has the value 10, so a button added before it stops
// the build until the order lists it too.
static_assert(std::size(kButtonOrder) == static_cast<size_t>(TMsgDlgBtn::mbHelp) + 1, "every button has its place");
constexpr const char* kResultProperty = "varnelModalResult";

// There is no default label, so a compiler that checks enum switches can point out a kind without
// a case.
QMessageBox::Icon IconOf(TMsgDlgType kind) {
    switch (kind) {
        case TMsgDlgType::mtWarning: return QMessageBox::Warning;
        case TMsgDlgType::mtError: return QMessageBox::Critical;
        case TMsgDlgType::mtInformation: return QMessageBox::Information;
        case TMsgDlgType::mtConfirmation: return QMessageBox::Question;
        case TMsgDlgType::mtCustom: break;
    }
    return QMessageBox::NoIcon;
}

bool Has(TMsgDlgButtons buttons, TMsgDlgBtn button) { return (buttons & ButtonSet(button)) != 0; }

}  // namespace

QString DisplayText(const std::string& text) {
    QString shown = QString::fromStdString(text);
    // The pair has to be replaced before the lone carriage return, or "a\r\nb" would end up with
    // two line breaks instead of one.
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return shown;
}

void PrepareMessageBox(QMessageBox& box, const std::string& text, TMsgDlgType kind, TMsgDlgButtons buttons) {
    box.setWindowTitle(QString::fromStdString(MessageBoxTitle(kind)));
    box.setIcon(IconOf(kind));
    // Left to detect the format, Qt could take a message containing tags for rich text and not
    // show it literally.
    box.setTextFormat(Qt::PlainText);
    box.setText(DisplayText(text));
    // An empty set would give a box with no button of its own, so it is treated as OK alone.
    if (buttons == 0) buttons = mbOKOnly;
    QPushButton* first = nullptr;
    QPushButton* escape = nullptr;
    for (const TMsgDlgBtn button : kButtonOrder) {
        if (!Has(buttons, button)) continue;
        // Action buttons keep the order they are added in on every style.
        QPushButton* push = box.addButton(QString::fromStdString(ButtonCaption(button)), QMessageBox::ActionRole);
        push->setProperty(kResultProperty, static_cast<int>(ButtonResult(button)));
        if (first == nullptr) first = push;
        // Cancel takes the Escape key whenever it is present, and No only while nothing else has
        // it. Yes, No and Cancel first picks No and then replaces it with Cancel; Yes and No keeps
        // No.
        if (button == TMsgDlgBtn::mbCancel || (escape == nullptr && button == TMsgDlgBtn::mbNo)) escape = push;
    }
    box.setDefaultButton(first);
    // OK has to be named here because ShowSummary adds a second button later, after which Qt would
    // no longer find the escape button by itself. A set such as Abort, Retry and Ignore gets none,
    // so one of them must be clicked.
    if (escape == nullptr && buttons == mbOKOnly) escape = first;
    if (escape != nullptr) box.setEscapeButton(escape);
}

void PrepareTopLevelErrorBox(QMessageBox& box, const std::string& message) {
    PrepareMessageBox(box, TopLevelErrorText(message), TMsgDlgType::mtError, mbOKOnly);
    // Must follow PrepareMessageBox, which sets the title that belongs to the message kind.
    box.setWindowTitle(QString::fromLatin1(ApplicationTitle));
}

TModalResult MessageBoxAnswer(const QMessageBox& box) {
    const QAbstractButton* clicked = box.clickedButton();
    // A box closed without a clicked button counts as cancelled.
    if (clicked == nullptr) return TModalResult::mrCancel;
    return static_cast<TModalResult>(clicked->property(kResultProperty).toInt());
}

TModalResult TQtDesktop::MessageDlg(const std::string& text, TMsgDlgType kind, TMsgDlgButtons buttons) {
    QMessageBox box(QApplication::activeWindow());
    PrepareMessageBox(box, text, kind, buttons);
    box.exec();
    return MessageBoxAnswer(box);
}

// Appends the stopped line and then the result lines, skipping empty ones. They are joined with a
// carriage return, which DisplayText later turns into a line break: "A" with only a result line
// "B" gives "A\rB".
std::string SummaryText(const std::string& text, const TRunSummary& summary) {
    std::string shown = text;
    for (const std::string& line : {StoppedLine(summary), ResultLines(summary)})
        if (!line.empty()) shown += "\r" + line;
    return shown;
}

void TQtDesktop::ShowSummary(const std::string& text, const TRunSummary& summary) {
    const std::string shown = SummaryText(text, summary);
    const std::string details = SummaryDetails(summary);
    if (details.empty()) {
        MessageDlg(shown, TMsgDlgType::mtInformation, mbOKOnly);
        return;
    }
    QMessageBox box(QApplication::activeWindow());
    PrepareMessageBox(box, shown, TMsgDlgType::mtInformation, mbOKOnly);
    // Added after the preparation, so OK remains both the default and the escape button. It
    // carries no result property, which is why the click is recognised by comparing pointers.
    QPushButton* more = box.addButton(QStringLiteral("&Details..."), QMessageBox::ActionRole);
    box.exec();
    if (box.clickedButton() != more) return;
    // The heading is the original text, without the stopped and result lines that the first box
    // showed.
    const std::unique_ptr<QDialog> list = MakeDetailsWindow(QApplication::activeWindow(), text, details);
    list->exec();
}

// The child widgets belong to the window, and the window to the returned pointer. A parent would
// delete it as well, so the caller must release it before the parent goes.
std::unique_ptr<QDialog> MakeDetailsWindow(QWidget* parent, const std::string& text, const std::string& details) {
    auto window = std::make_unique<QDialog>(parent);
    window->setObjectName(QStringLiteral("frmDetails"));
    window->setWindowTitle(QString::fromStdString(MessageBoxTitle(TMsgDlgType::mtInformation)));
    auto* heading = new QLabel(DisplayText(text), window.get());
    heading->setTextFormat(Qt::PlainText);
    // However many files there are, the list scrolls inside a window that fits the screen.
    auto* list = new QPlainTextEdit(QString::fromStdString(details), window.get());
    list->setObjectName(QStringLiteral("edtDetails"));
    list->setReadOnly(true);
    // Each line of the details stays on one row, with long ones reached by scrolling sideways.
    list->setLineWrapMode(QPlainTextEdit::NoWrap);
    auto* ok = new QPushButton(QStringLiteral("OK"), window.get());
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, window.get(), &QDialog::accept);
    auto* layout = new QVBoxLayout(window.get());
    layout->addWidget(heading);
    // The stretch factor gives the list the extra height when the window grows.
    layout->addWidget(list, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    window->resize(520, 320);
    return window;
}

void TQtDesktop::ShowTopLevelError(const std::string& message) {
    QMessageBox box(QApplication::activeWindow());
    PrepareTopLevelErrorBox(box, message);
    box.exec();
}

int TQtDesktop::ExecuteModal(QDialog& dialog) { return dialog.exec(); }

// The result tells whether the desktop accepted the address, not whether the page could be loaded.
bool TQtDesktop::OpenUrl(const std::string& url) {
    return QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
}

}  // namespace varnel

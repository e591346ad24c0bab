// The Qt message boxes: titles and icons of the kinds, button captions in their order, the
// answers, plain text, and the top-level error display's box.
#include <QApplication>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTimer>
#include <QPushButton>
#include <QTest>

#include "TestRegistry.h"
#include "app/Desktop.h"
#include "app/QtDesktop.h"
#include "platform/Exceptions.h"

using namespace varnel;

// The macro makes the enum usable as the type of a test data column, which addColumn and QFETCH
// need below. It has to stand outside every namespace, hence the qualified name.
Q_DECLARE_METATYPE(varnel::TMsgDlgType)

namespace {

// Collects the captions in the order in which QMessageBox::buttons() lists them, so a comparison
// with a fixed list checks the order as well as the texts. The ampersands that mark the shortcut
// letters stay in: "&Yes", not "Yes".
QStringList Captions(const QMessageBox& box) {
    QStringList captions;
    for (const QAbstractButton* button : box.buttons()) captions << button->text();
    return captions;
}

}  // namespace

// QTest calls the private slots one by one. A slot whose name ends in _data fills the table for
// the slot of the same name, which then runs once for each row.
class MessageBoxTest : public QObject {
    Q_OBJECT

private slots:
    void kindsGiveTitleAndIcon_data() {
        QTest::addColumn<TMsgDlgType>("kind");
        QTest::addColumn<QString>("title");
        // The icon travels as an int, so QMessageBox::Icon needs no meta type declaration of its
        // own.
        QTest::addColumn<int>("icon");
        QTest::newRow("warning") << TMsgDlgType::mtWarning << "Warning" << int(QMessageBox::Warning);
        QTest::newRow("error") << TMsgDlgType::mtError << "Error" << int(QMessageBox::Critical);
        QTest::newRow("information") << TMsgDlgType::mtInformation << "Information" << int(QMessageBox::Information);
        QTest::newRow("confirmation") << TMsgDlgType::mtConfirmation << "Confirm" << int(QMessageBox::Question);
        // A custom box has no kind to name, so it carries the program's name and no icon.
        QTest::newRow("custom") << TMsgDlgType::mtCustom << "Varnel" << int(QMessageBox::NoIcon);
    }
    void kindsGiveTitleAndIcon() {
        QFETCH(TMsgDlgType, kind);
        QFETCH(QString, title);
        QFETCH(int, icon);
        QMessageBox box;
        // Text and buttons are the same in each row, so a difference in title or icon can only
        // come from the kind.
        PrepareMessageBox(box, "text", kind, mbOKOnly);
        QCOMPARE(box.windowTitle(), title);
        QCOMPARE(int(box.icon()), icon);
        QCOMPARE(Captions(box), QStringList{"OK"});
    }

    void buttonsKeepTheirOrderAndAnswer() {
        QMessageBox box;
        // The set is put together with Cancel first and Yes third. The captions below still come
        // out as Yes, No, No to All, Cancel: the order belongs to the box, not to the caller.
        const TMsgDlgButtons buttons = ButtonSet(TMsgDlgBtn::mbCancel) | ButtonSet(TMsgDlgBtn::mbNo) |
                                       ButtonSet(TMsgDlgBtn::mbYes) | ButtonSet(TMsgDlgBtn::mbNoToAll);
        PrepareMessageBox(box, "Really?", TMsgDlgType::mtConfirmation, buttons);
        // The list stands in parentheses because the preprocessor would otherwise take its commas
        // for separators of QCOMPARE's arguments.
        QCOMPARE(Captions(box), (QStringList{"&Yes", "&No", "N&o to All", "Cancel"}));
        QCOMPARE(box.defaultButton()->text(), QStringLiteral("&Yes"));
        QCOMPARE(box.escapeButton()->text(), QStringLiteral("Cancel"));
        // show() returns at once, unlike exec(), so the test itself can send the key and read the
        // answer afterwards.
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QTest::keyClick(&box, Qt::Key_Escape);
        // Escape works through the escape button checked above, so the answer is that of Cancel.
        // MessageBoxAnswer is asked after the box has closed.
        QCOMPARE(MessageBoxAnswer(box), TModalResult::mrCancel);
        QVERIFY(!box.isVisible());

        // The first box already holds an answer, so the click on a button gets a fresh one.
        QMessageBox second;
        PrepareMessageBox(second, "Really?", TMsgDlgType::mtConfirmation, buttons);
        second.show();
        QVERIFY(QTest::qWaitForWindowExposed(&second));
        for (QAbstractButton* button : second.buttons())
            if (button->text() == QStringLiteral("N&o to All")) button->click();
        QCOMPARE(MessageBoxAnswer(second), TModalResult::mrNoToAll);
        QVERIFY(!second.isVisible());
    }

    // The question before an existing output is replaced: its title, text and buttons, Yes as
    // default, and what each button and Escape answer.
    void replaceQuestionAnswers_data() {
        // Each row fills either key or button and leaves the other empty; the test presses the key
        // or clicks the button accordingly.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("answer");
        QTest::newRow("Yes") << "" << "&Yes" << int(TModalResult::mrYes);
        QTest::newRow("Yes to All") << "" << "Yes to &All" << int(TModalResult::mrYesToAll);
        QTest::newRow("No") << "" << "&No" << int(TModalResult::mrNo);
        QTest::newRow("No to All") << "" << "N&o to All" << int(TModalResult::mrNoToAll);
        // This question has no Cancel button, so Escape answers No. In the test above, where
        // Cancel is present, it answers Cancel.
        QTest::newRow("Escape") << "Escape" << "" << int(TModalResult::mrNo);
        QTest::newRow("Enter") << "Enter" << "" << int(TModalResult::mrYes);
    }
    void replaceQuestionAnswers() {
        QFETCH(QString, key);
        QFETCH(QString, button);
        QFETCH(int, answer);
        const TMsgDlgButtons buttons = ButtonSet(TMsgDlgBtn::mbYes) | ButtonSet(TMsgDlgBtn::mbYesToAll) |
                                       ButtonSet(TMsgDlgBtn::mbNo) | ButtonSet(TMsgDlgBtn::mbNoToAll);
        QMessageBox box;
        // The message separates its lines with a carriage return; the comparison of box.text()
        // below expects a line feed in its place.
        PrepareMessageBox(box, "File \"/photos/IMG_1.JPG\" already exists.\rDo you want to replace it?",
                          TMsgDlgType::mtConfirmation, buttons);
        QCOMPARE(box.windowTitle(), QStringLiteral("Confirm"));
        QCOMPARE(box.icon(), QMessageBox::Question);
        QCOMPARE(box.text(), QStringLiteral("File \"/photos/IMG_1.JPG\" already exists.\nDo you want to replace it?"));
        QCOMPARE(Captions(box), (QStringList{"&Yes", "Yes to &All", "&No", "N&o to All"}));
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        if (key == QStringLiteral("Escape")) {
            QTest::keyClick(&box, Qt::Key_Escape);
        } else if (key == QStringLiteral("Enter")) {
            // The key goes to the default button itself, so the answer shows both which button is
            // the default and that Return presses it.
            QTest::keyClick(box.defaultButton(), Qt::Key_Return);
        } else {
            // The whole caption is compared, ampersand included, so "&No" does not also match "N&o
            // to All".
            for (QAbstractButton* push : box.buttons())
                if (push->text() == button) push->click();
        }
        QCOMPARE(int(MessageBoxAnswer(box)), answer);
        QVERIFY(!box.isVisible());
    }

    // The summary of a stopped run with a failure: its lines under the run's own, and
    // Details... opening the scrolling list of the files that did not convert.
    void summaryTellsTheResultAndDetailsListTheFiles() {
        TRunSummary summary;
        summary.Converted = 1;
        summary.Failed = 1;
        summary.Stopped = 1;
        summary.StopAsked = true;
        // The sizes are shown in units of 1024: 2040109465 / 1024³ is just under 1.9 and gives
        // "1.9 GB", while 432013312 / 1024² is exactly 412 and gives "412 MB".
        summary.BytesBefore = 2040109465;
        summary.BytesAfter = 432013312;
        summary.NotConverted = {{"/pics/b.bmp", "failed: Bitmap image is not valid"}, {"/pics/c.bmp", "stopped"}};
        QString shown, listed;
        // ShowSummary does not come back until its box is closed, so the work on the box is queued
        // beforehand and runs from the event loop of that box. The captured locals are still alive
        // then.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // Without a box the strings stay empty and the comparisons at the end fail, instead of
            // a null pointer being used here.
            if (box == nullptr) return;
            shown = box->text();
            for (QAbstractButton* button : box->buttons())
                if (button->text() == QStringLiteral("&Details...")) {
                    // Queued before the click for the same reason: the list is modal too, and only
                    // a timer already waiting can reach it.
                    QTimer::singleShot(0, [&] {
                        QWidget* details = QApplication::activeModalWidget();
                        if (details == nullptr) return;
                        if (auto* text = details->findChild<QPlainTextEdit*>(QStringLiteral("edtDetails")))
                            listed = text->toPlainText();
                        // Nobody else closes the list, so without this its event loop would go on
                        // and ShowSummary would never return.
                        static_cast<QDialog*>(details)->accept();
                    });
                    button->click();
                }
        });
        TQtDesktop desktop;
        desktop.ShowSummary("1 of 3 files successfully converted to PNG", summary);
        QCOMPARE(shown, QString::fromUtf8("1 of 3 files successfully converted to PNG\nStopped: 1 files were not "
                                          "converted.\nFailed: 1.\nSize: 1.9 GB \u2192 412 MB"));
        // Each file takes two lines, its path and then the reason indented by four spaces, in the
        // order of NotConverted.
        QCOMPARE(listed, QStringLiteral("Not converted:\n/pics/b.bmp\n    failed: Bitmap image is not valid\n"
                                        "/pics/c.bmp\n    stopped\n"));
    }

    void textIsPlainWithLineBreaks() {
        QMessageBox box;
        // The file name contains markup on purpose. Under Qt's default text format the box could
        // take it for rich text and show a bold x instead of the real name.
        PrepareMessageBox(box, "Sorry, could not convert file \"<b>x</b>.png\".\rError-message: \"Stream read error\"",
                          TMsgDlgType::mtError, mbOKOnly);
        QCOMPARE(box.textFormat(), Qt::PlainText);
        QCOMPARE(box.text(), QStringLiteral("Sorry, could not convert file \"<b>x</b>.png\".\nError-message: \"Stream read error\""));
        // A carriage return followed by a line feed counts as one break, not two, so four letters
        // with three different breaks give exactly four lines.
        QCOMPARE(DisplayText("a\r\nb\rc\nd"), QStringLiteral("a\nb\nc\nd"));
    }

    void topLevelErrorDisplay_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        // Only this message ends in a letter and gets a full stop. The other rows end in a full
        // stop, an exclamation mark or a closing parenthesis and must come through unchanged.
        QTest::newRow("full stop added") << "Cannot open file x" << "Cannot open file x.";
        QTest::newRow("ends in a full stop") << "Out of memory." << "Out of memory.";
        QTest::newRow("ends in an exclamation mark") << "Programm error: undefined destination graphic format!"
                                                     << "Programm error: undefined destination graphic format!";
        QTest::newRow("ends in a closing parenthesis") << "Unknown picture file extension (.)"
                                                       << "Unknown picture file extension (.)";
    }
    void topLevelErrorDisplay() {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QMessageBox box;
        PrepareTopLevelErrorBox(box, message.toStdString());
        // The title is the program's name here, although the icon is the one that mtError gives
        // under the title "Error".
        QCOMPARE(box.windowTitle(), QStringLiteral("Varnel"));
        QCOMPARE(box.icon(), QMessageBox::Critical);
        QCOMPARE(box.text(), shown);
        QCOMPARE(Captions(box), QStringList{"OK"});
    }

    // MessageOfError turns a caught exception into text through its second argument, and its
    // result tells whether there is anything to show.
    void escapedErrorsCarryTheirText() {
        std::string message;
        QVERIFY(MessageOfError(std::make_exception_ptr(EFOpenError("Cannot open file a")), message));
        QCOMPARE(message, std::string("Cannot open file a"));
        // The text for a failed allocation is fixed, because what() of std::bad_alloc differs
        // between standard libraries. It has no full stop; the table above shows one being kept
        // where the message brings it.
        QVERIFY(MessageOfError(std::make_exception_ptr(std::bad_alloc()), message));
        QCOMPARE(message, std::string("Out of memory"));
        // EAbort ends an operation silently, so the result is false and the message is not looked
        // at.
        QVERIFY(!MessageOfError(std::make_exception_ptr(EAbort("")), message));
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the code that moc generates for it has to
// be included below, after the full definition.
VARNEL_REGISTER_QTEST(MessageBoxTest);
#include "MessageBoxTest.moc"

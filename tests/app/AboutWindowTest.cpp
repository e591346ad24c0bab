// The About window: Escape and Enter, the two boxes of "I don't like it.", the mail link and the
// box with the address when no mail program starts.
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>

#include "TestDesktop.h"
#include "TestRegistry.h"
#include "app/AboutFrm.h"
#include "app/AppSettings.h"

using namespace varnel;
using namespace varnel::test;

// Each test makes its own TTestDesktop and declares it before the window that borrows it, so the
// desktop is destroyed last. Message boxes, opened addresses and modal dialogs are then read from
// its records.
class AboutWindowTest : public QObject {
    Q_OBJECT

private slots:
    void keysCloseThroughTheirButtons_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("button");
        QTest::newRow("Escape") << int(Qt::Key_Escape) << "Cool!!";
        QTest::newRow("Enter") << int(Qt::Key_Return) << "Great!";
    }
    // Checks which button a key reaches, not only that the window closes, since both keys end with
    // the same result.
    void keysCloseThroughTheirButtons() {
        QFETCH(int, key);
        QFETCH(QString, button);
        TTestDesktop desktop;
        TfrmAbout about(desktop);
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        QPushButton* pressed = nullptr;
        // Watches four buttons, so a key that lands on the wrong one fails with that button's text
        // rather than with a null pointer.
        for (QPushButton* candidate : {about.BitBtn1, about.BitBtn2, about.BitBtn3, about.btnDontLike})
            connect(candidate, &QPushButton::clicked, this, [&pressed, candidate] { pressed = candidate; });
        // Sent to the control with the focus, as a real key press would be; the window must be
        // exposed before that.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        QVERIFY(pressed != nullptr);
        QCOMPARE(pressed->text(), button);
        QVERIFY(!about.isVisible());
        QCOMPARE(about.result(), int(QDialog::Accepted));
        QVERIFY(desktop.Boxes.empty());
    }

    void dontLikeShowsTwoBoxesThenCloses_data() {
        QTest::addColumn<int>("firstAnswer");
        QTest::newRow("No") << int(TModalResult::mrNo);
        QTest::newRow("Cancel") << int(TModalResult::mrCancel);
    }
    // Both answers to the first box must lead to the same second box and the same end.
    void dontLikeShowsTwoBoxesThenCloses() {
        QFETCH(int, firstAnswer);
        TTestDesktop desktop;
        // One answer is enough for two boxes: the second offers nothing but OK.
        desktop.Answers = {TModalResult(firstAnswer)};
        TfrmAbout about(desktop);
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        QCOMPARE(about.btnDontLike->cursor().shape(), Qt::ForbiddenCursor);
        about.btnDontLike->click();
        // A failed QCOMPARE leaves the function, so the indexing below is reached only when both
        // boxes are there.
        QCOMPARE(desktop.Boxes.size(), size_t{2});
        QCOMPARE(desktop.Boxes[0].Kind, TMsgDlgType::mtWarning);
        QCOMPARE(desktop.Boxes[0].Text,
                 std::string("Arrrrg, how can you do this?!?\nGrmpf....\n\nDo you really think so?"));
        QCOMPARE(desktop.Boxes[0].Buttons, TMsgDlgButtons(ButtonSet(TMsgDlgBtn::mbNo) | ButtonSet(TMsgDlgBtn::mbCancel)));
        QCOMPARE(desktop.Boxes[1].Kind, TMsgDlgType::mtCustom);
        // The title is derived from the kind, so the custom kind is checked to give the program's
        // name.
        QCOMPARE(MessageBoxTitle(desktop.Boxes[1].Kind), std::string("Varnel"));
        QCOMPARE(desktop.Boxes[1].Text, std::string("Ok, this sound's better... *g*"));
        QCOMPARE(desktop.Boxes[1].Buttons, mbOKOnly);
        QVERIFY(!about.isVisible());
        QCOMPARE(about.result(), int(QDialog::Accepted));
    }

    void addressOpensAsMailLink_data() {
        QTest::addColumn<bool>("mailProgram");
        QTest::newRow("mail program starts") << true;
        QTest::newRow("no mail program") << false;
    }
    // The click must try the mail address in both rows; only the row where that fails may bring up
    // a box.
    void addressOpensAsMailLink() {
        QFETCH(bool, mailProgram);
        TTestDesktop desktop;
        desktop.UrlsOpen = mailProgram;
        // What is checked of a box, copied while it is open, so that the checks after the click do
        // not touch the dialog itself.
        struct TShownBox {
            QString Title, Text;
            Qt::TextInteractionFlags Interaction;
            QStringList Buttons;
        };
        std::vector<TShownBox> shown;
        // Takes the user's place for modal dialogs. A message box is noted and accepted, any other
        // dialog is rejected and leaves no entry in shown, which the size check below would
        // reveal.
        desktop.OnModal = [&](QDialog& dialog) {
            auto* box = qobject_cast<QMessageBox*>(&dialog);
            if (box == nullptr) return int(QDialog::Rejected);
            QStringList buttons;
            for (QAbstractButton* button : box->buttons()) buttons << button->text();
            shown.push_back({box->windowTitle(), box->text(), box->textInteractionFlags(), buttons});
            return int(QDialog::Accepted);
        };
        TfrmAbout about(desktop);
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        QCOMPARE(about.edtEMail->text(), QString::fromUtf8(ContactAddress));
        QVERIFY(about.edtEMail->isReadOnly());
        // The field looks and acts like a link, so Tab passes over it.
        QVERIFY(!(about.edtEMail->focusPolicy() & Qt::TabFocus));
        QCOMPARE(about.edtEMail->cursor().shape(), Qt::PointingHandCursor);
        QTest::mouseClick(about.edtEMail, Qt::LeftButton);
        QCOMPARE(desktop.Urls, (std::vector<std::string>{std::string("mailto:") + ContactAddress}));
        if (mailProgram) {
            QVERIFY(desktop.Modals.empty());
        } else {
            // The address in a box the user can select it in and copy from.
            QCOMPARE(shown.size(), size_t{1});
            QCOMPARE(shown[0].Title, QStringLiteral("Information"));
            QCOMPARE(shown[0].Text, QStringLiteral("No e-mail program could be started. Write to: ") +
                                        QString::fromUtf8(ContactAddress));
            QVERIFY(shown[0].Interaction & Qt::TextSelectableByMouse);
            QCOMPARE(shown[0].Buttons, QStringList{QStringLiteral("OK")});
        }
        // The address box arrives as a modal dialog, not through the plain message boxes, so this
        // list stays empty in both rows.
        QVERIFY(desktop.Boxes.empty());
        QVERIFY(desktop.Errors.empty());
        // Unlike the buttons, the link leaves the window open.
        QVERIFY(about.isVisible());
    }

    // Compares the layout without showing the window, so the positions must already be set by its
    // constructor.
    void textsFitTheirPlaces() {
        TTestDesktop desktop;
        TfrmAbout about(desktop);
        QCOMPARE(about.size(), QSize(523, 361));
        // QRect's right() is x + width - 1, so neighbours may touch: x 10 and width 20 give 29,
        // which passes for a neighbour at 30. bottom() works the same way below.
        QVERIFY(about.ProductName->geometry().right() < about.Version->x());
        QVERIFY(about.lblDateAndAuthor->geometry().right() < about.Comments->x());
        QVERIFY(about.Comments->geometry().right() < about.edtEMail->x());
        // Measured with the field's own font, so a longer address or a wider font fails here
        // before it is cut off on screen.
        QVERIFY(about.edtEMail->fontMetrics().horizontalAdvance(about.edtEMail->text()) <= about.edtEMail->width());
        // Each wrapping text ends above the next one.
        QVERIFY(about.Label2->geometry().bottom() < about.Label3->y());
        QVERIFY(about.Label3->geometry().bottom() < about.Label5->y());
        QVERIFY(about.Label5->geometry().bottom() < about.Label4->y());
        QVERIFY(about.Label4->geometry().bottom() < about.BitBtn1->y());
        // sizeHint is the width the button wants for its caption, including its margins.
        QVERIFY(about.btnDontLike->sizeHint().width() <= about.btnDontLike->width());
    }
};

VARNEL_REGISTER_QTEST(AboutWindowTest);
#include "AboutWindowTest.moc"

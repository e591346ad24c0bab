// The main window: the sorted file list and its counter, drops, Add, Remove, a conversion run
// through the real progress window (metafiles drawn in their decoding helper), the default button, the anchors and the error display.
#include <QDir>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QTest>
#include <QUrl>

#include "FindControl.h"
#include "Fixtures.h"
#include "ListedPaths.h"
#include "TestDesktop.h"
#include "TestRegistry.h"
#include "app/AboutFrm.h"
#include "app/ConvertFrm.h"
#include "app/MainFrm.h"
#include "app/OpenPictureDialog.h"
#include "cli/CommandLine.h"
#include "support/FaultyFormat.h"

#include <sstream>

using namespace varnel;
using namespace varnel::test;

namespace {

// The main window's controls, found by their object names.
struct MainWindowControls {
    // FindControl ends the program when a name is missing, so once this constructor returns none
    // of the pointers is null and the tests use them without checking. The price is that one
    // renamed control stops the whole test program instead of failing a single test.
    explicit MainWindowControls(const TfrmMain& window)
        : Label1(FindControl<QLabel>(window, "Label1")),
          Label2(FindControl<QLabel>(window, "Label2")),
          lstFiles(FindControl<QListWidget>(window, "lstFiles")),
          btnAddFiles(FindControl<QPushButton>(window, "btnAddFiles")),
          btnRemoveFiles(FindControl<QPushButton>(window, "btnRemoveFiles")),
          lblFileCount(FindControl<QLabel>(window, "lblFileCount")),
          Label3(FindControl<QLabel>(window, "Label3")),
          cmbGraphicFormat(FindControl<QComboBox>(window, "cmbGraphicFormat")),
          btnOptions(FindControl<QPushButton>(window, "btnOptions")),
          btnConvert(FindControl<QPushButton>(window, "btnConvert")),
          btnInfo(FindControl<QPushButton>(window, "btnInfo")),
          btnQuit(FindControl<QPushButton>(window, "btnQuit")) {}
    // The pointers are borrowed: the controls are children of the window and go with it. The tests
    // declare this struct after the window, so it is gone before the controls are.
    QLabel* Label1;
    QLabel* Label2;
    QListWidget* lstFiles;
    QPushButton* btnAddFiles;
    QPushButton* btnRemoveFiles;
    QLabel* lblFileCount;
    QLabel* Label3;
    QComboBox* cmbGraphicFormat;
    QPushButton* btnOptions;
    QPushButton* btnConvert;
    QPushButton* btnInfo;
    QPushButton* btnQuit;
};

// The caller owns the result. Qt's drag and drop events keep just a pointer to the data and do not
// delete it, so the tests hold it in a unique_ptr that outlives the events.
QMimeData* DropOf(const QList<QUrl>& urls) {
    auto* drop = new QMimeData;
    drop->setUrls(urls);
    return drop;
}

}  // namespace

// Each test builds its own TTestDesktop and its own window, so no list entry or recorded box
// passes from one test to the next. The desktop is declared first and therefore outlives the
// window that was given it. Message boxes, errors and modal dialogs end up in the desktop's Boxes,
// Errors and Modals, which is why a click that raises one returns and the test can read what was
// said. Answers and OnModal supply the user's side and must be set before the click.
class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    void startsEmptyWithBmpChosen() {
        TTestDesktop desktop;
        TfrmMain window(desktop);
        const MainWindowControls controls(window);
        QCOMPARE(window.windowTitle(), QStringLiteral("Varnel - The graphic converter"));
        QCOMPARE(controls.lblFileCount->text(), QStringLiteral("No files to convert."));
        QVERIFY(!controls.btnRemoveFiles->isEnabled());
        QVERIFY(!controls.btnConvert->isEnabled());
        QCOMPARE(controls.cmbGraphicFormat->currentIndex(), 0);
        // The texts are compared exactly, including the space after "(*.gif)". The order counts as
        // well, since the test looks at each item by its index.
        const QStringList items = {"BMP image (*.bmp)", "JPEG image (*.jpg)", "PNG image (*.png)",
                                   "GIF image (*.gif) ", "WebP image (*.webp)", "AVIF image (*.avif)", "TIFF image (*.tif)", "JPEG XL image (*.jxl)"};
        // The count is compared before the loop: a missing format stops the test here, and an
        // extra one, which the loop would never look at, fails too.
        QCOMPARE(controls.cmbGraphicFormat->count(), items.size());
        for (int i = 0; i < items.size(); ++i) QCOMPARE(controls.cmbGraphicFormat->itemText(i), items[i]);
        QCOMPARE(controls.lstFiles->selectionMode(), QAbstractItemView::ExtendedSelection);
        QVERIFY(window.acceptDrops());
    }

    void panelsAndLinesCarryTheirKnownNames() {
        TTestDesktop desktop;
        TfrmMain window(desktop);
        const MainWindowControls controls(window);
        // FindControl searches through all levels of children, so it would also find a control
        // that sits in the wrong panel. The parent comparisons below pin the nesting: Panel3 lies
        // inside Panel1, while Panel1 and Panel2 lie directly in the window.
        QWidget* panel1 = FindControl<QWidget>(window, "Panel1");
        QWidget* panel2 = FindControl<QWidget>(window, "Panel2");
        QWidget* panel3 = FindControl<QWidget>(window, "Panel3");
        // QCOMPARE wants both sides to have the same type, hence the cast of the window's pointer
        // to QWidget.
        QCOMPARE(panel1->parentWidget(), static_cast<QWidget*>(&window));
        QCOMPARE(panel2->parentWidget(), static_cast<QWidget*>(&window));
        QCOMPARE(panel3->parentWidget(), panel1);
        QCOMPARE(FindControl<QFrame>(window, "Bevel2")->parentWidget(), panel1);
        QCOMPARE(FindControl<QFrame>(window, "Bevel1")->parentWidget(), panel3);
        QCOMPARE(controls.lstFiles->parentWidget(), panel2);
        QCOMPARE(controls.cmbGraphicFormat->parentWidget(), panel1);
        QCOMPARE(controls.btnConvert->parentWidget(), panel3);
    }

    void tabOrderFollowsTheLayout() {
        TTestDesktop desktop;
        TfrmMain window(desktop);
        const MainWindowControls controls(window);
        const QList<QWidget*> expected = {controls.lstFiles,         controls.btnAddFiles, controls.btnRemoveFiles,
                                          controls.cmbGraphicFormat, controls.btnOptions,  controls.btnConvert,
                                          controls.btnInfo,          controls.btnQuit};
        // The walk starts on the list, which is expected[0], so the loop begins its comparisons at
        // index 1.
        QWidget* current = controls.lstFiles;
        for (int i = 1; i < expected.size(); ++i) {
            // Qt's focus chain also holds widgets that Tab passes over, such as labels and panels.
            // The inner loop steps on until a widget's policy has the TabFocus bit, so the
            // comparison sees the stops a user would make. At least one step is taken per round,
            // otherwise the walk would stay on the control it just checked.
            do {
                current = current->nextInFocusChain();
            } while (!(current->focusPolicy() & Qt::TabFocus));
            QCOMPARE(current, expected[i]);
        }
    }

    void accessKeysReachTheirControls() {
        TTestDesktop desktop;
        TfrmMain window(desktop);
        const MainWindowControls controls(window);
        window.show();
        // Shortcuts and focusWidget depend on the window being the active one, so the test waits
        // for that before it sends a key.
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // The focus starts on the Add button although the tab order begins at the list. This also
        // makes the key presses below meaningful, since neither of their targets has the focus
        // yet.
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(controls.btnAddFiles));
        // "&Files to convert:" and "Choose a destination graphic &format:" share their key; it
        // goes to one and then the other.
        QTest::keyClick(&window, Qt::Key_F, Qt::AltModifier);
        QWidget* first = QApplication::focusWidget();
        QTest::keyClick(&window, Qt::Key_F, Qt::AltModifier);
        QWidget* second = QApplication::focusWidget();
        // Which of the two is reached first is left open, so sets are compared. If both presses
        // led to the same control, the left set would have one member and the test would fail.
        QCOMPARE(QSet<QWidget*>({first, second}), QSet<QWidget*>({controls.lstFiles, controls.cmbGraphicFormat}));
    }

    // "&Options..." opens the options with a key that no other control of the window uses.
    void optionsHasAnAccessKeyOfItsOwn() {
        TTestDesktop desktop;
        TfrmMain window(desktop);
        // Counts how many controls use each access key, in lower case, because the keys work
        // without regard to case.
        QMap<QChar, int> keys;
        // Takes the character after the first "&" that is not followed by another "&". For
        // "&Options..." the match is at 0, so the character at 1, "O", is counted under "o". A
        // text without such a match adds nothing.
        const auto count = [&](const QString& text) {
            const qsizetype at = text.indexOf(QRegularExpression(QStringLiteral("&[^&]")));
            if (at >= 0) ++keys[text.at(at + 1).toLower()];
        };
        // Labels are counted along with the buttons because a label can hand its key to a
        // neighbouring control, as the two that share Alt+F do.
        for (const QLabel* label : window.findChildren<QLabel*>()) count(label->text());
        for (const QAbstractButton* button : window.findChildren<QAbstractButton*>()) count(button->text());
        QCOMPARE(FindControl<QPushButton>(window, "btnOptions")->text(), QStringLiteral("&Options..."));
        QCOMPARE(keys.value(QLatin1Char('o')), 1);
        int opened = 0;
        // Counts the dialogs opened and turns each away as if cancelled. The cast gives the lambda
        // a plain int result in place of the enum.
        desktop.OnModal = [&](QDialog&) { return ++opened, int(QDialog::Rejected); };
        window.show();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTest::keyClick(&window, Qt::Key_O, Qt::AltModifier);
        // A button pressed by its key clicks a moment later.
        QTRY_COMPARE(opened, 1);
    }

    // A long entry loses its middle, so that its file name shows; its tooltip is its whole path.
    void longEntriesKeepTheirFileNameInSight() {
        TTestDesktop desktop;
        TfrmMain window(desktop);
        const MainWindowControls controls(window);
        const std::string path = "/home/me/Pictures/Holidays 2026/Italy, the long trip/Day 3/camera/IMG_20260714.jpg";
        window.AddFile(path);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The two settings belong together: without a horizontal scroll bar there is no way to
        // bring a cut-off end into view, so the middle is given up and the file name stays
        // readable.
        QCOMPARE(controls.lstFiles->textElideMode(), Qt::ElideMiddle);
        QCOMPARE(controls.lstFiles->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(controls.lstFiles->item(0)->toolTip(), QString::fromStdString(path));
        // The list's own tooltip is for the space between the entries.
        QCOMPARE(controls.lstFiles->toolTip(), QStringLiteral("List of all files to convert"));
    }

    void dropListsPathsSortedIgnoringCase() {
        TTestDesktop desktop;
        TfrmMain window(desktop);
        const MainWindowControls controls(window);
        const QString folder = QStringLiteral("/pics");
        // Nothing is created under /pics: the drop has to list these paths whether or not the
        // files are there. They arrive as b, A, c and are expected as A, b, c.
        std::unique_ptr<QMimeData> drop(DropOf({QUrl::fromLocalFile(folder + "/b.png"), QUrl::fromLocalFile(folder + "/A.jpg"),
                                                QUrl::fromLocalFile(folder + "/c.gif")}));
        // No UpdateFileCount follows, unlike after AddFile in the other tests, so handling the
        // drop must itself bring the counter and the buttons up to date.
        window.HandleFileDrop(*drop);
        QCOMPARE(Paths(window), (std::vector<std::string>{"/pics/A.jpg", "/pics/b.png", "/pics/c.gif"}));
        QCOMPARE(controls.lblFileCount->text(), QStringLiteral("3 files to convert."));
        QVERIFY(controls.btnRemoveFiles->isEnabled());
        QVERIFY(controls.btnConvert->isEnabled());
        for (const TFileListEntry& entry : window.Entries()) QCOMPARE(entry.ConvertedMark, 0);
    }

    // A dropped folder gives the pictures under it, not itself.
    void dropKeepsLocalFilesAndFoldersOnly() {
        TTestDesktop desktop;
        TfrmMain window(desktop);
        const MainWindowControls controls(window);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("sub/.hidden")));
        // Two of the five are expected in the list. a.png and sub/B.GIF show that subfolders are
        // searched and that the extension's case does not matter; a hidden file, a file in a
        // hidden folder and a text file are left out. The content is a single "x", so the choice
        // cannot depend on what is inside the files.
        for (const char* name : {"a.png", "sub/B.GIF", "sub/.h.bmp", "sub/.hidden/c.bmp", "notes.txt"})
            QVERIFY(WriteBytes(folder.filePath(QString::fromLatin1(name)), QByteArray("x")));
        // One local folder between two remote addresses: the remote ones are skipped without the
        // whole drop being refused.
        std::unique_ptr<QMimeData> drop(DropOf({QUrl(QStringLiteral("https://example.org/x.png")),
                                                QUrl::fromLocalFile(folder.path()),
                                                QUrl(QStringLiteral("sftp://host/y.png"))}));
        // Through the window's own drag and drop handling, as a file manager delivers it.
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, drop.get(), Qt::LeftButton, Qt::NoModifier);
        // Qt creates drag and drop events as ignored, so an accepted event here shows that the
        // window took it.
        QApplication::sendEvent(&window, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent event(QPointF(20, 20), Qt::CopyAction, drop.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&window, &event);
        QVERIFY(event.isAccepted());
        QCOMPARE(Paths(window), (std::vector<std::string>{Join(folder.path(), "a.png"), Join(folder.path(), "sub/B.GIF")}));
        QCOMPARE(controls.lblFileCount->text(), QStringLiteral("2 files to convert."));

        // With nothing local in it the drag is refused on entering, so the user can see beforehand
        // that a drop would do nothing.
        std::unique_ptr<QMimeData> remoteOnly(DropOf({QUrl(QStringLiteral("https://example.org/z.png"))}));
        QDragEnterEvent remoteEnter(QPoint(20, 20), Qt::CopyAction, remoteOnly.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&window, &remoteEnter);
        QVERIFY(!remoteEnter.isAccepted());
    }

    void samePathTwiceGivesTwoEntries() {
        TTestDesktop desktop;
        TfrmMain window(desktop);
        const MainWindowControls controls(window);
        window.AddFile("/pics/a.png");
        window.AddFile("/pics/a.png");
        // The tests call this after their AddFile calls and before they read the counter or the
        // buttons.
        window.UpdateFileCount();
        QCOMPARE(controls.lstFiles->count(), 2);
        QCOMPARE(controls.lblFileCount->text(), QStringLiteral("2 files to convert."));
    }

    // Qt Test runs the test of the same name once for each row here. The "one" row fixes the
    // wording "1 files": the counter has no singular form.
    void counterAndButtonsFollowTheList_data() {
        QTest::addColumn<int>("entries");
        QTest::addColumn<QString>("counter");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("none") << 0 << "No files to convert." << false;
        QTest::newRow("one") << 1 << "1 files to convert." << true;
        QTest::newRow("twelve") << 12 << "12 files to convert." << true;
    }
    void counterAndButtonsFollowTheList() {
        // The names and types have to match the columns added in the data function, since QFETCH
        // looks the values up by name.
        QFETCH(int, entries);
        QFETCH(QString, counter);
        QFETCH(bool, enabled);
        TTestDesktop desktop;
        TfrmMain window(desktop);
        const MainWindowControls controls(window);
        // Starting with one entry makes the "none" row a real change: the buttons are enabled
        // first and must be switched off again, instead of just keeping their initial state.
        window.AddFile("/old.png");
        window.UpdateFileCount();
        // The list widget is emptied behind the window's back, so the count has to come from the
        // widget itself. A separate tally would still include /old.png and give 13 in the "twelve"
        // row.
        controls.lstFiles->clear();
        for (int i = 0; i < entries; ++i) window.AddFile("/pics/" + std::to_string(i) + ".png");
        window.UpdateFileCount();
        QCOMPARE(controls.lblFileCount->text(), counter);
        QCOMPARE(controls.btnRemoveFiles->isEnabled(), enabled);
        QCOMPARE(controls.btnConvert->isEnabled(), enabled);
    }

    void removeWithoutSelectionComplains() {
        TTestDesktop desktop;
        TfrmMain window(desktop);
        const MainWindowControls controls(window);
        window.AddFile("/pics/a.png");
        window.AddFile("/pics/b.png");
        window.UpdateFileCount();
        // Nothing has been selected, so this also relies on AddFile leaving new entries
        // unselected. The button is enabled by the list having entries, not by a selection, which
        // is why the complaint can be reached at all.
        controls.btnRemoveFiles->click();
        QCOMPARE(desktop.Boxes.size(), size_t{1});
        QCOMPARE(desktop.Boxes[0].Text, std::string("Sorry, no files selected to remove from the file list."));
        QCOMPARE(desktop.Boxes[0].Kind, TMsgDlgType::mtError);
        QCOMPARE(desktop.Boxes[0].Buttons, mbOKOnly);
        QCOMPARE(controls.lstFiles->count(), 2);
        QCOMPARE(controls.lblFileCount->text(), QStringLiteral("2 files to convert."));
    }

    void removeDeletesTheSelectedEntries() {
        TTestDesktop desktop;
        TfrmMain window(desktop);
        const MainWindowControls controls(window);
        for (const char* path : {"/p/a.png", "/p/b.png", "/p/c.png", "/p/d.png"}) window.AddFile(path);
        window.UpdateFileCount();
        // Two entries that are not neighbours, a and c, catch a removal that loses its place.
        // Deleting index 0 and then index 2 of the shortened list b, c, d would take d and leave b
        // and c, instead of b and d.
        controls.lstFiles->item(0)->setSelected(true);
        controls.lstFiles->item(2)->setSelected(true);
        controls.btnRemoveFiles->click();
        QCOMPARE(Paths(window), (std::vector<std::string>{"/p/b.png", "/p/d.png"}));
        QCOMPARE(controls.lblFileCount->text(), QStringLiteral("2 files to convert."));

        // Removing the last entries must disable both buttons, and neither removal may have asked
        // or complained, as the empty Boxes at the end show.
        controls.lstFiles->selectAll();
        controls.btnRemoveFiles->click();
        QCOMPARE(controls.lstFiles->count(), 0);
        QCOMPARE(controls.lblFileCount->text(), QStringLiteral("No files to convert."));
        QVERIFY(!controls.btnRemoveFiles->isEnabled());
        QVERIFY(!controls.btnConvert->isEnabled());
        QVERIFY(desktop.Boxes.empty());
    }

    void addFilesTakesWhatTheDialogReturns() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        for (const char* name : {"b.bmp", "a.bmp"}) QVERIFY(WriteBytes(folder.filePath(name), TinyBmp(1, 2, 3)));
        TTestDesktop desktop;
        TfrmMain window(desktop);
        const MainWindowControls controls(window);
        window.AddFile("/z/z.bmp");
        window.UpdateFileCount();

        // A cancelled dialog leaves the list and its counter as they were. The handler is in place
        // before the click because the dialog is run within it.
        desktop.OnModal = [](QDialog&) { return int(QDialog::Rejected); };
        controls.btnAddFiles->click();
        QCOMPARE(controls.lstFiles->count(), 1);
        QCOMPARE(controls.lblFileCount->text(), QStringLiteral("1 files to convert."));

        // Plays the user in the open dialog: the folder is set first, as the names are looked up
        // in it, and the quoted names select two files at once. Any other dialog is cancelled, so
        // the list would keep one entry and the comparison below would fail.
        desktop.OnModal = [&](QDialog& dialog) {
            auto* open = qobject_cast<TOpenPictureDialog*>(&dialog);
            if (open == nullptr) return int(QDialog::Rejected);
            open->setDirectory(folder.path());
            open->selectFile(QStringLiteral("\"b.bmp\" \"a.bmp\""));
            return int(QDialog::Accepted);
        };
        controls.btnAddFiles->click();
        // The chosen files are sorted in among the entry already there, not appended in the order
        // b, a. The expected order counts on the temporary folder sorting before /z.
        QCOMPARE(Paths(window), (std::vector<std::string>{Join(folder.path(), "a.bmp"), Join(folder.path(), "b.bmp"),
                                                          "/z/z.bmp"}));
        QCOMPARE(controls.lblFileCount->text(), QStringLiteral("3 files to convert."));
    }

    void runLeavesOnlyTheFailedEntries() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QVERIFY(WriteBytes(folder.filePath("good.bmp"), TinyBmp(255, 0, 0)));
        // Begins with a bitmap's "BM" signature but has no usable header after it, so the failure
        // comes from reading the content, not from an unknown file type.
        QVERIFY(WriteBytes(folder.filePath("bad.bmp"), QByteArray("BM not really a bitmap")));
        TTestDesktop desktop;
        TfrmMain window(desktop);
        const MainWindowControls controls(window);
        TfrmConvert progress;
        // The progress window lives on this test's stack and the main window merely gets its
        // address. It has to be set before Convert is clicked, and the run is over when the click
        // returns.
        window.SetProgressWindow(&progress);
        window.AddFile(Join(folder.path(), "good.bmp"));
        window.AddFile(Join(folder.path(), "bad.bmp"));
        window.UpdateFileCount();

        controls.btnConvert->click();

        // One box for the failed file, then the summary. A failure does not end the run: bad.bmp
        // sorts first, and good.bmp is still converted after it.
        QCOMPARE(desktop.Boxes.size(), size_t{2});
        QCOMPARE(desktop.Boxes[0].Kind, TMsgDlgType::mtError);
        const std::string failure = "Sorry, could not convert file \"" + Join(folder.path(), "bad.bmp") + "\".";
        // rfind with position 0 can match at the very start and nowhere else, so this asks whether
        // the text begins with the sentence. What follows it is left open, and the box's full text
        // is printed if the check fails.
        QVERIFY2(desktop.Boxes[0].Text.rfind(failure, 0) == 0, desktop.Boxes[0].Text.c_str());
        QCOMPARE(desktop.Boxes[1].Kind, TMsgDlgType::mtInformation);
        QCOMPARE(desktop.Boxes[1].Text, std::string("1 of 2 files successfully converted to BMP"));
        QCOMPARE(Paths(window), (std::vector<std::string>{Join(folder.path(), "bad.bmp")}));
        QCOMPARE(controls.lblFileCount->text(), QStringLiteral("1 files to convert."));
        QVERIFY(QFile::exists(folder.filePath("good.BMP")));
        // The progress window is hidden again and keeps its last values for the next run.
        QVERIFY(!progress.isVisible());
        QCOMPARE(progress.gauStatus->Progress(), 100);
        // good.bmp was added first but is file 2 of 2, because the run follows the sorted list.
        QCOMPARE(progress.lblStatus->text(), QStringLiteral("Converting file \"%1\" to BMP...\n(File 2 of 2)")
                                                 .arg(folder.filePath("good.bmp")));
        QVERIFY(desktop.Errors.empty());
    }

    // The desktop program draws metafiles in the decoding helper that reads fonts, as the command
    // line does: a reader there that tries to write a file is refused, and a metafile comes out as
    // the program itself draws it.
    void runDrawsMetafilesInTheirHelper() {
        // Both drawings are named fish.BMP, so the second needs a folder of its own to keep it
        // from meeting the first.
        QTemporaryDir folder, inProgram;
        QVERIFY(folder.isValid() && inProgram.isValid());
        const TFaultyFormatRegistration faulty;
        const std::string metafile = Join(folder.path(), "fish.wmf");
        QVERIFY(QFile::copy(TestDataFolder() + QStringLiteral("/metafile/lo-sdk-fish.wmf"), folder.filePath("fish.wmf")));
        // The path inside this file is the one it tries to write to; the check after the run looks
        // for taken.txt there.
        QVERIFY(WriteBytes(folder.filePath("attempt.flf"), FaultyFile('W', Join(folder.path(), "taken.txt"), true)));
        TTestDesktop desktop;
        TfrmMain window(desktop);
        const MainWindowControls controls(window);
        TfrmConvert progress;
        window.SetProgressWindow(&progress);
        window.AddFile(metafile);
        window.AddFile(Join(folder.path(), "attempt.flf"));
        window.UpdateFileCount();

        controls.btnConvert->click();

        QVERIFY(!desktop.Boxes.empty());
        // The last box is the summary. The .flf entry counts as converted too: being refused the
        // write does not make its conversion fail.
        QCOMPARE(desktop.Boxes.back().Text, std::string("2 of 2 files successfully converted to BMP"));
        QVERIFY(!QFile::exists(folder.filePath("taken.txt")));
        std::ostringstream out, err;
        // The same metafile is drawn once more without the sandbox, and the two outputs are
        // compared byte for byte. A difference in fonts or drawing between the helper and the
        // program would show up here.
        QCOMPARE(RunCommandLine({"-f", "bmp", "--no-sandbox", "-o", inProgram.path().toStdString(), metafile}, out, err), 0);
        QFile drawnThere(folder.filePath("fish.BMP")), drawnHere(inProgram.filePath("fish.BMP"));
        QVERIFY(drawnThere.open(QIODevice::ReadOnly) && drawnHere.open(QIODevice::ReadOnly));
        QCOMPARE(drawnThere.readAll(), drawnHere.readAll());
        QVERIFY(desktop.Errors.empty());
    }

    void runThatConvertsEverythingEmptiesTheList() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QVERIFY(WriteBytes(folder.filePath("one.bmp"), TinyBmp(0, 0, 255)));
        TTestDesktop desktop;
        TfrmMain window(desktop);
        const MainWindowControls controls(window);
        TfrmConvert progress;
        window.SetProgressWindow(&progress);
        window.AddFile(Join(folder.path(), "one.bmp"));
        // The same file is listed twice on purpose: the first conversion creates the output that
        // the second one then runs into.
        window.AddFile(Join(folder.path(), "one.bmp"));
        window.UpdateFileCount();
        controls.lstFiles->setFocus();
        // The second entry finds the first one's output and asks; Yes replaces it.
        desktop.Answers = {TModalResult::mrYes};
        // Enter in the list presses the default button.
        QTest::keyClick(&window, Qt::Key_Return);
        // One question and the summary. A third box would mean that the first entry had asked as
        // well or that a conversion had failed.
        QCOMPARE(desktop.Boxes.size(), size_t{2});
        QCOMPARE(desktop.Boxes[0].Kind, TMsgDlgType::mtConfirmation);
        QCOMPARE(desktop.Boxes[1].Text, std::string("2 of 2 files successfully converted to BMP"));
        QCOMPARE(controls.lstFiles->count(), 0);
        QCOMPARE(controls.lblFileCount->text(), QStringLiteral("No files to convert."));
        QVERIFY(!controls.btnConvert->isEnabled());
    }

    void enterPressesTheFocusedButton() {
        TTestDesktop desktop;
        TfrmMain window(desktop);
        const MainWindowControls controls(window);
        // The about window has the main window as its parent although it lives on the stack. That
        // works because it is declared later and so destroyed first, taking itself off the
        // parent's list of children before the parent deletes those that remain.
        TfrmAbout about(desktop, &window);
        window.SetAboutWindow(&about);
        // With an entry in the list Convert is enabled, so Return could press it as the default
        // button. The empty Boxes at the end show that the focused Info button got the key
        // instead.
        window.AddFile("/p/a.png");
        window.UpdateFileCount();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        controls.btnInfo->setFocus();
        QTest::keyClick(&window, Qt::Key_Return);
        QCOMPARE(desktop.Modals.size(), size_t{1});
        QCOMPARE(desktop.Modals[0], static_cast<QDialog*>(&about));
        QVERIFY(desktop.Boxes.empty());
    }

    void undefinedFormatReachesTheErrorDisplay() {
        TTestDesktop desktop;
        TfrmMain window(desktop);
        const MainWindowControls controls(window);
        TfrmConvert progress;
        window.SetProgressWindow(&progress);
        window.AddFile("/p/a.png");
        window.UpdateFileCount();
        // Index -1 leaves the combo box with no format chosen.
        controls.cmbGraphicFormat->setCurrentIndex(-1);
        controls.btnConvert->click();
        // This goes to the error display, not to a message box, and the text is compared exactly
        // as the program spells it. The run stops before it touches the list or leaves the
        // progress window showing.
        QCOMPARE(desktop.Errors, (std::vector<std::string>{"Programm error: undefined destination graphic format!"}));
        QVERIFY(desktop.Boxes.empty());
        QCOMPARE(controls.lstFiles->count(), 1);
        QVERIFY(!progress.isVisible());
    }

    void quitClosesTheWindow() {
        TTestDesktop desktop;
        TfrmMain window(desktop);
        const MainWindowControls controls(window);
        window.show();
        // A window that was never shown is not visible either, so the check after the click means
        // something only once the window has been on the screen.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        controls.btnQuit->click();
        QVERIFY(!window.isVisible());
    }

    void anchorsFollowAResize() {
        TTestDesktop desktop;
        TfrmMain window(desktop);
        const MainWindowControls controls(window);
        // The design's size, and a line more for where the outputs go.
        QCOMPARE(window.minimumSize(), QSize(467, 295 + 16));
        QCOMPARE(window.size(), QSize(467, 295 + 16));
        // A control's own geometry is relative to its parent, and the controls sit in different
        // panels, some nested. Mapping to the window gives positions that can be compared before
        // and after the resize.
        const auto global = [&](QWidget* w) { return QRect(w->mapTo(&window, QPoint(0, 0)), w->size()); };
        const QRect list = global(controls.lstFiles), add = global(controls.btnAddFiles), tip = global(controls.Label2);
        const QRect convert = global(controls.btnConvert), combo = global(controls.cmbGraphicFormat);
        const QRect options = global(controls.btnOptions);
        const QRect counter = global(controls.lblFileCount), label1 = global(controls.Label1);
        QCOMPARE(list, QRect(16, 32, 436, 129));
        // The top edge adds up to 278, so with its height of 25 the button ends at 303, inside the
        // window's 311.
        QCOMPARE(convert, QRect(16, 208 + 45 + 16 + 9, 137, 25));

        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The window grows by 100 in width (467 to 567) and by 50 in height (311 to 361); these
        // two numbers return in the expectations below.
        window.resize(567, 345 + 16);
        // The list is tied to all four sides and takes up the growth, from 436 × 129 to 536 × 179.
        // The resize may need the event loop to arrive, so this first comparison is retried; the
        // ones after it rely on the layout being done by then.
        QTRY_COMPARE(global(controls.lstFiles), list.adjusted(0, 0, 100, 50));
        QCOMPARE(global(controls.btnAddFiles), add.translated(0, 50));
        QCOMPARE(global(controls.Label2), tip.translated(100, 0));
        QCOMPARE(global(controls.btnConvert), convert.translated(0, 50));
        // Top and bottom both move by 50 and just the right edge by 100, so the combo box moves
        // down and gets wider but keeps its height.
        QCOMPARE(global(controls.cmbGraphicFormat), combo.adjusted(0, 50, 100, 50));
        QCOMPARE(global(controls.btnOptions), options.translated(100, 50));
        QCOMPARE(global(controls.lblFileCount), counter.translated(100, 50));
        QCOMPARE(global(controls.Label1), label1);
    }

    void textsFitTheirPlaces() {
        TTestDesktop desktop;
        TfrmMain window(desktop);
        const MainWindowControls controls(window);
        QVERIFY(controls.Label2->sizeHint().width() <= controls.Label2->width());
        // QRect's right() is the last column inside the rectangle, so "less than x" allows the two
        // to touch but not to share a column.
        QVERIFY(controls.Label3->geometry().right() < controls.cmbGraphicFormat->x());
        QVERIFY(controls.cmbGraphicFormat->geometry().right() < controls.btnOptions->x());
        QCOMPARE(controls.btnOptions->geometry().right(), controls.lstFiles->geometry().right() - 1);
        // Each format's text must fit with 30 pixels to spare beside it, so a longer format name
        // added later can fail here.
        for (int i = 0; i < controls.cmbGraphicFormat->count(); ++i)
            QVERIFY(controls.cmbGraphicFormat->fontMetrics().horizontalAdvance(controls.cmbGraphicFormat->itemText(i)) +
                        30 <= controls.cmbGraphicFormat->width());
        // The text is set directly, since listing 9999 files just to measure the label would be
        // slow. It stands for the widest counter the layout has to hold without cutting it off or
        // running into the Remove button.
        controls.lblFileCount->setText(QStringLiteral("9999 files to convert."));
        QVERIFY(controls.lblFileCount->sizeHint().width() <= controls.lblFileCount->width());
        QVERIFY(controls.lblFileCount->geometry().left() > controls.btnRemoveFiles->geometry().right());
        // A button's size hint depends on its text and the font, so the message names the button
        // whose text no longer fits.
        for (QPushButton* button : {controls.btnAddFiles, controls.btnRemoveFiles, controls.btnOptions, controls.btnConvert})
            QVERIFY2(button->sizeHint().width() <= button->width(), qPrintable(button->text()));
    }
};

VARNEL_REGISTER_QTEST(MainWindowTest);
#include "MainWindowTest.moc"

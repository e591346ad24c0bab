// A conversion run in the desktop program: the windows keep handling paint and move events
// while files convert, Stop (or Escape) ends the run early, closing and drops are refused, the
// error boxes come in list order, the list shows the removal pass before the summary box, and
// an existing output is replaced only when the user says so.
#include <QApplication>
#include <QDropEvent>
#include <QFileInfo>
#include <QMessageBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <thread>

#include "FindControl.h"
#include "Fixtures.h"
#include "TestDesktop.h"
#include "TestRegistry.h"
#include "app/ConvertFrm.h"
#include "app/MainFrm.h"
#include "app/QtDesktop.h"
#include "support/GatedBitmap.h"

using namespace varnel;
using namespace varnel::test;

namespace {

// Counts the paint and move events a window handles.
class TEventCounter : public QObject {
public:
    int Paints = 0;
    int Moves = 0;

protected:
    // Returning false passes the event on, so the window still moves and paints while it is
    // watched.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++Paints;
        if (event->type() == QEvent::Move) ++Moves;
        return false;
    }
};

// Waits on a worker, at most ten seconds, until the flag is set.
void WaitOnWorker(const std::atomic<bool>& flag) {
    // 1000 rounds of 10 ms make the ten seconds. It returns in either case without telling which,
    // so a run that blocks the windows ends in a failed check and not in a hang; the tests check
    // the flag themselves afterwards.
    for (int i = 0; i < 1000 && !flag.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

std::string Join(const QString& folder, const char* name) { return (folder + QLatin1Char('/') + name).toStdString(); }

// Returns copies, so a list noted at one box stays as it was when the window removes entries
// later.
std::vector<std::string> Paths(const TfrmMain& window) {
    std::vector<std::string> paths;
    for (const TFileListEntry& entry : window.Entries()) paths.push_back(entry.Path);
    return paths;
}

}  // namespace

// A click on Convert returns only when the run is over, so whatever should happen during it is set
// up beforehand as a timer or a handler. TGatedFormat calls the given function as it loads a file,
// which lets a test hold the workers until the UI thread has done its part. The flags between the
// two threads are atomic and are declared before the format that uses them, so they outlive it.
class RunWhileWindowsAnswerTest : public QObject {
    Q_OBJECT

private slots:
    // The first file's load waits until the UI thread has moved and repainted the main window,
    // which it can only do when the run leaves its event loop turning.
    void windowsRepaintAndMoveDuringARun() {
        QTemporaryDir folder;
        std::atomic<bool> answered{false};
        TGatedFormat gated([&](const std::string&) { WaitOnWorker(answered); });
        TTestDesktop desktop;
        TfrmMain window(desktop);
        TfrmConvert progress;
        window.SetProgressWindow(&progress);
        for (const char* name : {"a.gated", "b.gated"}) {
            QVERIFY(WriteBytes(folder.filePath(name), TinyBmp(255, 0, 0)));
            window.AddFile(Join(folder.path(), name));
        }
        window.UpdateFileCount();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        TEventCounter counter;
        window.installEventFilter(&counter);
        // Set before the click, and fires while the first load is still held back.
        QTimer::singleShot(50, &window, [&] {
            window.move(window.pos() + QPoint(7, 5));
            // repaint() paints at once, whereas update() leaves a paint for the event loop, so
            // both ways are tried during the run.
            window.repaint();
            window.update();
        });
        // Lets the loads go 250 ms after the move, which leaves time for its events to arrive.
        QTimer::singleShot(300, &window, [&] { answered = true; });

        test::FindControl<QPushButton>(window, "btnConvert")->click();

        // If the event loop stood still, the timer could not fire: the worker would give up after
        // its ten seconds and the flag would still be false.
        QVERIFY(answered.load());
        QVERIFY(counter.Paints > 0);
        QVERIFY(counter.Moves > 0);
        QCOMPARE(desktop.Boxes.size(), size_t{1});
        QCOMPARE(desktop.Boxes[0].Text, std::string("2 of 2 files successfully converted to BMP"));
    }

    void stopButtonAndEscapeEndTheRunEarly_data() {
        QTest::addColumn<bool>("byEscape");
        QTest::newRow("Stop button") << false;
        QTest::newRow("Escape") << true;
    }
    void stopButtonAndEscapeEndTheRunEarly() {
        QFETCH(bool, byEscape);
        QTemporaryDir folder;
        std::atomic<bool> stopped{false};
        // Every load waits for the stop, so the two files in hand are a and b.
        std::atomic<int> entered{0};
        TGatedFormat gated([&](const std::string&) {
            ++entered;
            WaitOnWorker(stopped);
        });
        TTestDesktop desktop;
        TfrmMain window(desktop);
        // Two workers for six files, so four files are still waiting when the stop comes.
        window.SetJobCount(2);
        TfrmConvert progress;
        window.SetProgressWindow(&progress);
        const char* const names[] = {"a.gated", "b.gated", "c.gated", "d.gated", "e.gated", "f.gated"};
        for (const char* name : names) {
            QVERIFY(WriteBytes(folder.filePath(name), TinyBmp(0, 255, 0)));
            window.AddFile(Join(folder.path(), name));
        }
        window.UpdateFileCount();
        // Starts as true, so the test also fails if the timer never gets as far as trying to close
        // the window.
        bool closedDuringRun = true;
        QTimer poll;
        poll.setInterval(10);
        connect(&poll, &QTimer::timeout, &window, [&] {
            // Nothing happens until both workers are inside a load, and nothing more once the stop
            // has been noted, so the stop is not pressed again.
            if (entered.load() < 2 || stopped.load()) return;
            // Tried before the stop, while the run is fully under way; close() returns false when
            // the window refuses.
            closedDuringRun = window.close();
            if (byEscape)
                QTest::keyClick(&progress, Qt::Key_Escape);
            else
                progress.btnStop->click();
            // Set from what the progress window reports, after the key or the click. The workers
            // are thus let go only once the stop is known, and if the press had no effect the next
            // tick tries again.
            stopped = progress.StopRequested();
        });
        poll.start();

        test::FindControl<QPushButton>(window, "btnConvert")->click();

        QVERIFY(stopped.load());
        QVERIFY(!closedDuringRun);
        // The two files in hand give up as soon as their reading returns.
        for (const char* name : {"a.BMP", "b.BMP", "c.BMP"}) QVERIFY(!QFile::exists(folder.filePath(name)));
        // A stopped run keeps its unconverted files in the list, ready for another try.
        QCOMPARE(Paths(window).size(), size_t{6});
        QCOMPARE(progress.lblStatus->text(), QStringLiteral("Stopping..."));
        QCOMPARE(desktop.Boxes.size(), size_t{1});
        QCOMPARE(desktop.Boxes[0].Text,
                 std::string("0 of 6 files successfully converted to BMP\rStopped: 6 files were not converted."));
        QCOMPARE(test::FindControl<QLabel>(window, "lblFileCount")->text(), QStringLiteral("6 files to convert."));
        QVERIFY(!progress.isVisible());
    }

    // b and d fail; d fails first, while a still loads, yet its box comes after b's. When the
    // summary shows, the list already holds just b and d, still selected.
    void errorBoxesInListOrderAndTheListCleanedBeforeTheSummary() {
        QTemporaryDir folder;
        std::atomic<bool> dFailed{false};
        TGatedFormat gated([&](const std::string& path) {
            // One worker is held at a while the other goes through b and c to d, whose load sets
            // the flag. This needs the two jobs set below; a single worker would sit at a for the
            // full ten seconds.
            if (path.ends_with("a.gated")) WaitOnWorker(dFailed);
            if (path.ends_with("d.gated")) dFailed = true;
        });
        TTestDesktop desktop;
        TfrmMain window(desktop);
        window.SetJobCount(2);
        TfrmConvert progress;
        window.SetProgressWindow(&progress);
        for (const char* name : {"a.gated", "c.gated", "e.gated"}) QVERIFY(WriteBytes(folder.filePath(name), TinyBmp(1, 2, 3)));
        // Begins like a bitmap but ends after three bytes, too short for the header, so reading it
        // fails.
        for (const char* name : {"b.gated", "d.gated"}) QVERIFY(WriteBytes(folder.filePath(name), QByteArray("BM?")));
        for (const char* name : {"a.gated", "b.gated", "c.gated", "d.gated", "e.gated"}) window.AddFile(Join(folder.path(), name));
        window.UpdateFileCount();
        // Rows 0, 1 and 3 are a, b and d. a converts and leaves the list, so the selection of b
        // and d has to survive the removal of rows around them.
        for (int row : {0, 1, 3}) test::FindControl<QListWidget>(window, "lstFiles")->item(row)->setSelected(true);
        std::vector<std::vector<std::string>> listAtBox;
        std::vector<bool> selectedAtSummary;
        // Runs as each box is shown, which is the only moment to see what the list holds behind
        // it.
        desktop.OnBox = [&](const TTestDesktop::TBox& box) {
            listAtBox.push_back(Paths(window));
            // The summary is the one information box here; the error boxes are of another kind and
            // add nothing to the selection.
            if (box.Kind == TMsgDlgType::mtInformation)
                for (int row = 0; row < test::FindControl<QListWidget>(window, "lstFiles")->count(); ++row)
                    selectedAtSummary.push_back(test::FindControl<QListWidget>(window, "lstFiles")->item(row)->isSelected());
        };

        test::FindControl<QPushButton>(window, "btnConvert")->click();

        QVERIFY(dFailed.load());
        QCOMPARE(desktop.Boxes.size(), size_t{3});
        QVERIFY(desktop.Boxes[0].Text.find("b.gated") != std::string::npos);
        QVERIFY(desktop.Boxes[1].Text.find("d.gated") != std::string::npos);
        QCOMPARE(desktop.Boxes[2].Text, std::string("3 of 5 files successfully converted to BMP"));
        // At the first error box all five files are still listed: converted ones are not removed
        // one by one as the run goes on.
        QCOMPARE(listAtBox[0].size(), size_t{5});
        const std::vector<std::string> failed = {Join(folder.path(), "b.gated"), Join(folder.path(), "d.gated")};
        // By the third box, the summary, only the two failed files are left, in their old order.
        QCOMPARE(listAtBox[2], failed);
        QCOMPARE(selectedAtSummary, (std::vector<bool>{true, true}));
        QCOMPARE(Paths(window), failed);
    }

    // a.BMP and b.BMP exist: each is asked about in list order (No keeps a.BMP and a.bmp
    // stays in the list without an error box; Yes replaces b.BMP), c converts unasked.
    void existingOutputsAreAskedAbout() {
        // Inputs and outputs differ only in the case of their extension, so the test needs a file
        // system that tells a.bmp and a.BMP apart.
        QTemporaryDir folder;
        TTestDesktop desktop;
        TfrmMain window(desktop);
        window.SetJobCount(2);
        TfrmConvert progress;
        window.SetProgressWindow(&progress);
        const QByteArray existing("kept");
        for (const char* name : {"a.bmp", "b.bmp", "c.bmp"}) {
            QVERIFY(WriteBytes(folder.filePath(name), TinyBmp(1, 2, 3)));
            window.AddFile(Join(folder.path(), name));
        }
        for (const char* name : {"a.BMP", "b.BMP"}) QVERIFY(WriteBytes(folder.filePath(name), existing));
        window.UpdateFileCount();
        // Used up in the order the questions come: No for a.BMP, then Yes for b.BMP.
        desktop.Answers = {TModalResult::mrNo, TModalResult::mrYes};

        test::FindControl<QPushButton>(window, "btnConvert")->click();

        const TMsgDlgButtons replaceButtons = ButtonSet(TMsgDlgBtn::mbYes) | ButtonSet(TMsgDlgBtn::mbYesToAll) |
                                              ButtonSet(TMsgDlgBtn::mbNo) | ButtonSet(TMsgDlgBtn::mbNoToAll);
        // Two questions and the summary. The count is checked first, as the lines below index the
        // boxes.
        QCOMPARE(desktop.Boxes.size(), size_t{3});
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(desktop.Boxes[i].Kind, TMsgDlgType::mtConfirmation);
            QCOMPARE(desktop.Boxes[i].Buttons, replaceButtons);
            QCOMPARE(desktop.Boxes[i].Text, "File \"" + Join(folder.path(), i == 0 ? "a.BMP" : "b.BMP") +
                                                "\" already exists.\rDo you want to replace it?");
        }
        // b and c count as converted; the refused a is simply missing from the two.
        QCOMPARE(desktop.Boxes[2].Text, std::string("2 of 3 files successfully converted to BMP"));
        QCOMPARE(Paths(window), std::vector<std::string>{Join(folder.path(), "a.bmp")});
        QFile kept(folder.filePath("a.BMP"));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), existing);
        // The replaced file has the size of a converted bitmap and no longer the four bytes of
        // "kept". The size is compared here, not the content.
        QCOMPARE(QFileInfo(folder.filePath("b.BMP")).size(), qint64(TinyBmp(1, 2, 3).size()));
    }

    // The real question box during a run: the worker waits while the box is open, Escape
    // answers No, and the run goes on to its summary.
    void realQuestionBoxAnswersEscapeWithNo() {
        QTemporaryDir folder;
        // Opens real message boxes, which have to be answered with key presses from a timer.
        TQtDesktop desktop;
        TfrmMain window(desktop);
        TfrmConvert progress;
        window.SetProgressWindow(&progress);
        QVERIFY(WriteBytes(folder.filePath("IMG_1.bmp"), TinyBmp(1, 2, 3)));
        QVERIFY(WriteBytes(folder.filePath("IMG_1.BMP"), QByteArray("camera")));
        window.AddFile(Join(folder.path(), "IMG_1.bmp"));
        window.UpdateFileCount();
        window.show();
        QStringList seen;
        QTimer poll;
        poll.setInterval(20);
        // The box waits in an event loop of its own inside the click on Convert, and this timer
        // keeps firing there.
        connect(&poll, &QTimer::timeout, &window, [&] {
            // With no modal window open, or one of another type, the cast gives null and the tick
            // does nothing.
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr || !box->isVisible()) return;
            seen << box->windowTitle() + QLatin1Char('|') + box->text();
            // Only the question is titled "Confirm" and gets Escape; the summary is closed with
            // Return. Each key closes its box, so each text is noted once.
            QTest::keyClick(box, box->windowTitle() == QStringLiteral("Confirm") ? Qt::Key_Escape : Qt::Key_Return);
        });
        poll.start();

        test::FindControl<QPushButton>(window, "btnConvert")->click();

        // The whole sequence is compared, so an extra box or a changed order fails too. The real
        // box shows a line feed where the recorded texts have a carriage return.
        QCOMPARE(seen, (QStringList{"Confirm|File \"" + folder.filePath("IMG_1.BMP") +
                                        "\" already exists.\nDo you want to replace it?",
                                    "Information|0 of 1 files successfully converted to BMP\nSkipped: 1."}));
        QFile camera(folder.filePath("IMG_1.BMP"));
        QVERIFY(camera.open(QIODevice::ReadOnly));
        // Escape must count as No: the file that was there keeps its content.
        QCOMPARE(camera.readAll(), QByteArray("camera"));
        QCOMPARE(Paths(window).size(), size_t{1});
    }

    void dropsAreRefusedDuringARun() {
        QTemporaryDir folder;
        std::atomic<bool> dropped{false};
        TGatedFormat gated([&](const std::string&) { WaitOnWorker(dropped); });
        TTestDesktop desktop;
        TfrmMain window(desktop);
        TfrmConvert progress;
        window.SetProgressWindow(&progress);
        QVERIFY(WriteBytes(folder.filePath("a.gated"), TinyBmp(1, 2, 3)));
        window.AddFile(Join(folder.path(), "a.gated"));
        window.UpdateFileCount();
        // A value no list can have, so a timer that never fired is not taken for a result.
        int entriesAfterDrop = -1;
        QTimer::singleShot(50, &window, [&] {
            QMimeData data;
            data.setUrls({QUrl::fromLocalFile(QStringLiteral("/p/dropped.png"))});
            QDropEvent drop(QPointF(20, 40), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            // sendEvent delivers the drop before it returns, so the mime data on the stack lives
            // long enough and the count below already shows the outcome.
            QCoreApplication::sendEvent(&window, &drop);
            entriesAfterDrop = test::FindControl<QListWidget>(window, "lstFiles")->count();
            // Set last, so the run cannot end before the drop has been tried.
            dropped = true;
        });
        test::FindControl<QPushButton>(window, "btnConvert")->click();
        // Just a.gated; an accepted drop would have made it two.
        QCOMPARE(entriesAfterDrop, 1);
        // The converted file has left the list, and the refused one was not added after the run
        // either.
        QCOMPARE(test::FindControl<QListWidget>(window, "lstFiles")->count(), 0);
    }
};

VARNEL_REGISTER_QTEST(RunWhileWindowsAnswerTest);
#include "RunWhileWindowsAnswerTest.moc"

// The handover from a second start of the desktop program to the running window: a server in
// this process and a client on another thread, and the window taking what arrives, also while
// a run holds its list.
#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "FindControl.h"
#include "Fixtures.h"
#include "ListedPaths.h"
#include "TestDesktop.h"
#include "TestRegistry.h"
#include "app/ConvertFrm.h"
#include "app/InstanceChannel.h"
#include "app/MainFrm.h"
#include "support/GatedBitmap.h"

using namespace varnel;
using namespace varnel::test;

Q_DECLARE_METATYPE(std::vector<std::string>)

class InstanceChannelTest : public QObject {
    Q_OBJECT

private slots:
    void handedPathsArriveWhole() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString name = folder.filePath(QStringLiteral("instance"));
        TInstanceServer server;
        QVERIFY(server.Listen(name));
        // Only the user reaches the socket.
        const QFile::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                          QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
        QCOMPARE(QFileInfo(name).permissions() & others, QFile::Permissions());
        QSignalSpy arrived(&server, &TInstanceServer::PathsArrived);

        // Names with spaces, non-ASCII bytes and a byte that is no UTF-8 pass as they are.
        const std::vector<std::string> sent = {"/pics/a b.png", "/pics/\xc3\xbc.GIF", "/pics/\xff.bmp", "/pics"};
        std::atomic<int> answer{-1};
        std::thread client([&] { answer = HandPathsToRunningInstance(name, sent, 5000) ? 1 : 0; });
        QTRY_COMPARE_WITH_TIMEOUT(arrived.size(), 1, 5000);
        client.join();
        QCOMPARE(answer.load(), 1);
        QCOMPARE(arrived[0][0].value<std::vector<std::string>>(), sent);
    }

    void noInstanceMeansStartingAlone() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QVERIFY(!HandPathsToRunningInstance(folder.filePath(QStringLiteral("nobody")), {"/pics/a.png"}, 1000));
        // A socket file left behind by an instance that is gone is taken over.
        QVERIFY(WriteBytes(folder.filePath(QStringLiteral("stale")), QByteArray("old")));
        TInstanceServer server;
        QVERIFY(server.Listen(folder.filePath(QStringLiteral("stale"))));
    }

    // The window opened second takes the next name instead of the first window's, and files
    // reach whichever window still runs: here the second, once the first has closed.
    void windowsOpenedBesideOthersTakeTheNextSlot() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString base = folder.filePath(QStringLiteral("instance"));
        auto first = std::make_unique<TInstanceServer>();
        QCOMPARE(first->ListenOnFreeSlot(base), 0);
        TInstanceServer second;
        QCOMPARE(second.ListenOnFreeSlot(base), 1);
        QCOMPARE(second.FullServerName(), InstanceSlotName(base, 1));
        first.reset();
        QVERIFY(!InstanceAnswers(base));
        QSignalSpy arrived(&second, &TInstanceServer::PathsArrived);
        std::atomic<int> answer{-1};
        std::thread client([&] { answer = HandPathsToAnyRunningInstance(base, {"/pics/a.png"}, 5000) ? 1 : 0; });
        QTRY_COMPARE_WITH_TIMEOUT(arrived.size(), 1, 5000);
        client.join();
        QCOMPARE(answer.load(), 1);
        // A third window takes the first name, free again.
        TInstanceServer third;
        QCOMPARE(third.ListenOnFreeSlot(base), 0);
    }

    void startPathsBecomeAbsolute() {
        char program[] = "varnel";
        char relative[] = "pics/../pics/./a.png";
        char absolute[] = "/tmp/b.gif";
        char* argv[] = {program, relative, absolute};
        QCOMPARE(StartPaths(3, argv),
                 (std::vector<std::string>{QDir::current().filePath(QStringLiteral("pics/a.png")).toStdString(),
                                           "/tmp/b.gif"}));
    }

    // Handed over while a run owns the list: added, folders expanded, once the run ends.
    void pathsHandedDuringARunWaitForItsEnd() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        std::atomic<bool> handed{false};
        TGatedFormat gated([&](const std::string&) {
            for (int i = 0; i < 1000 && !handed.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        });
        QVERIFY(WriteBytes(folder.filePath("a.gated"), TinyBmp(1, 2, 3)));
        QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("more")));
        QVERIFY(WriteBytes(folder.filePath("more/b.bmp"), TinyBmp(1, 2, 3)));
        QVERIFY(WriteBytes(folder.filePath("more/notes.txt"), QByteArray("x")));
        TTestDesktop desktop;
        TfrmMain window(desktop);
        TfrmConvert progress;
        window.SetProgressWindow(&progress);
        window.AddFile(Join(folder.path(), "a.gated"));
        window.UpdateFileCount();
        int entriesWhileRunning = -1;
        QTimer::singleShot(50, &window, [&] {
            window.ReceivePaths({Join(folder.path(), "more"), "/elsewhere/c.png"});
            entriesWhileRunning = FindControl<QListWidget>(window, "lstFiles")->count();
            handed = true;
        });
        FindControl<QPushButton>(window, "btnConvert")->click();
        QCOMPARE(entriesWhileRunning, 1);
        QCOMPARE(Paths(window), (std::vector<std::string>{"/elsewhere/c.png", Join(folder.path(), "more/b.bmp")}));
        QCOMPARE(FindControl<QLabel>(window, "lblFileCount")->text(), QStringLiteral("2 files to convert."));

        // Without a run they go in at once.
        window.ReceivePaths({Join(folder.path(), "a.gated")});
        QCOMPARE(Paths(window).size(), size_t{3});
    }
};

VARNEL_REGISTER_QTEST(InstanceChannelTest);

#include "InstanceChannelTest.moc"

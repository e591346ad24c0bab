// The open-picture dialog: its settings and filter, the preview pane for pictures, other files
// and folders, animated GIFs and WebPs playing in the pane, where the pane puts a picture, and the
// "Preview" window, which plays animations too.
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>

#include "Fixtures.h"
#include "TestDesktop.h"
#include "TestRegistry.h"
#include "app/AnimationPlayer.h"
#include "app/FramePlayer.h"
#include "app/OpenPictureDialog.h"
#include "gif/GIFExtensions.h"
#include "gif/GIFImage.h"
#include "gif/GIFSubImage.h"
#include "graphics/Picture.h"
#include "platform/Clock.h"
#include "platform/Event.h"
#include "platform/Exceptions.h"

using namespace varnel;
using namespace varnel::test;

namespace {

// A clock on which the painters' frame delays last until the test ticks it: every tick ends the
// waits in progress, so each waiting painter moves on by one frame. A painter that is stopped
// is woken as on the real clock.
class TTickingClock final : public TClock {
public:
    TTickingClock() { SetClock(this); }
    ~TTickingClock() override { SetClock(nullptr); }
    TTickingClock(const TTickingClock&) = delete;
    TTickingClock& operator=(const TTickingClock&) = delete;

    void Tick() { ++ticks_; }

    int64_t Milliseconds() override { return 1000 * ticks_.load(); }
    // Only painters that run in their caller sleep; none does here.
    void Sleep(int64_t) override {}
    bool WaitFor(TEvent& event, int64_t) override {
        const int64_t start = ticks_.load();
        while (ticks_.load() == start)
            if (event.WaitFor(1)) return true;
        return false;
    }

private:
    std::atomic<int64_t> ticks_{0};
};

// An 8 × 8 GIF of two frames, red and then blue, each shown for 0.1 s, looping for ever.
bool WriteBlinkingGif(const QString& path) {
    TGIFImage image;
    for (const TColor color : {RGB(255, 0, 0), RGB(0, 0, 255)}) {
        auto frame = std::make_unique<TGIFSubImage>(&image);
        frame->SetFrameBounds(0, 0, 8, 8);
        std::fill(frame->Pixels().begin(), frame->Pixels().end(), 0);
        frame->LocalTable().AppendColor(color);
        frame->LocalTable().AppendColor(RGB(0, 0, 0));
        if (image.FrameCount() == 0) frame->ExtensionList().AppendItem(std::make_unique<TGIFAppExtNSLoop>(*frame));
        auto control = std::make_unique<TGIFGraphicControlExtension>(*frame);
        control->SetDelayHundredths(10);
        frame->ExtensionList().AppendItem(std::move(control));
        image.AddFrame(std::move(frame));
    }
    image.SetWidth(8);
    image.SetHeight(8);
    try {
        image.SaveToFile(QFile::encodeName(path).toStdString());
    } catch (const Exception&) {
        return false;
    }
    return true;
}

}  // namespace

class OpenPictureDialogTest : public QObject {
    Q_OBJECT

private slots:
    void filterBecomesQtNameFilters_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("registry") << "All (*.gif;*.bmp)|*.gif;*.bmp|GIF Image (*.gif)|*.gif|Bitmaps (*.bmp)|*.bmp"
                                  << QStringList{"All (*.gif *.bmp)", "GIF Image (*.gif)", "Bitmaps (*.bmp)"};
        QTest::newRow("one row") << "Bitmaps (*.bmp)|*.bmp" << QStringList{"Bitmaps (*.bmp)"};
        QTest::newRow("no patterns in the text") << "Pictures|*.png;*.gif" << QStringList{"Pictures (*.png *.gif)"};
        QTest::newRow("dangling description") << "Bitmaps (*.bmp)|*.bmp|Broken" << QStringList{"Bitmaps (*.bmp)"};
        QTest::newRow("empty") << "" << QStringList{};
    }
    void filterBecomesQtNameFilters() {
        QFETCH(QString, filter);
        QFETCH(QStringList, expected);
        QCOMPARE(NameFiltersOf(filter.toStdString()), expected);
    }

    void dialogSettings() {
        TTestDesktop desktop;
        TOpenPictureDialog dialog(desktop);
        QCOMPARE(dialog.fileMode(), QFileDialog::ExistingFiles);
        QVERIFY(dialog.testOption(QFileDialog::DontUseNativeDialog));
        QVERIFY(dialog.isSizeGripEnabled());
        QVERIFY(dialog.nameFilters().size() > 1);
        QVERIFY(dialog.selectedNameFilter().startsWith(QStringLiteral("All (")));
        QVERIFY(dialog.selectedNameFilter().contains(QStringLiteral("*.bmp")));
        QCOMPARE(dialog.PictureLabel->text(), QStringLiteral("Picture:"));
        QVERIFY(!dialog.PreviewButton->isEnabled());
        QCOMPARE(dialog.PreviewButton->toolTip(), QStringLiteral("Preview"));
    }

    void previewLoadsPicturesOnly() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QVERIFY(WriteBytes(folder.filePath("red.bmp"), TinyBmp(255, 0, 0)));
        QVERIFY(WriteBytes(folder.filePath("broken.bmp"), QByteArray("BM\x01\x02", 4)));
        QVERIFY(WriteBytes(folder.filePath("notes.txt"), QByteArray("text")));
        QVERIFY(WriteBytes(folder.filePath("huge.bmp"), BmpClaiming(1000000, 1000000)));
        TTestDesktop desktop;
        TOpenPictureDialog dialog(desktop);

        dialog.ShowPreviewOf(folder.filePath("red.bmp"));
        QCOMPARE(dialog.PictureLabel->text(), QStringLiteral(" (1x1)"));
        QVERIFY(dialog.PreviewButton->isEnabled());
        QCOMPARE(dialog.ImageCtrl->Image().pixelColor(0, 0), QColor(255, 0, 0));

        for (const QString& other : {folder.filePath("broken.bmp"), folder.filePath("huge.bmp"),
                                     folder.filePath("notes.txt"), folder.path(), folder.filePath("missing.bmp")}) {
            dialog.ShowPreviewOf(other);
            QCOMPARE(dialog.PictureLabel->text(), QStringLiteral("Picture:"));
            QVERIFY(!dialog.PreviewButton->isEnabled());
            QVERIFY(dialog.ImageCtrl->Image().isNull());
        }
        QVERIFY(desktop.Boxes.empty());
        QVERIFY(desktop.Errors.empty());
    }

    // A name typed into the name box shows its picture, in the folder shown or as a full path;
    // a name that loads nothing empties the pane.
    void typedNameShowsItsPicture() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QVERIFY(WriteBytes(folder.filePath("red.bmp"), TinyBmp(255, 0, 0)));
        QVERIFY(WriteBytes(folder.filePath("blue.bmp"), TinyBmp(0, 0, 255)));
        TTestDesktop desktop;
        TOpenPictureDialog dialog(desktop);
        dialog.setDirectory(folder.path());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto* nameBox = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(nameBox != nullptr);
        const auto type = [&](const QString& text) {
            nameBox->clear();
            QTest::keyClicks(nameBox, text);
        };

        type(QStringLiteral("blue.bmp"));
        QCOMPARE(dialog.ImageCtrl->Image().pixelColor(0, 0), QColor(0, 0, 255));
        QCOMPARE(dialog.PictureLabel->text(), QStringLiteral(" (1x1)"));
        type(QStringLiteral("missing.bmp"));
        QVERIFY(dialog.ImageCtrl->Image().isNull());
        QCOMPARE(dialog.PictureLabel->text(), QStringLiteral("Picture:"));
        type(folder.filePath("red.bmp"));
        QCOMPARE(dialog.ImageCtrl->Image().pixelColor(0, 0), QColor(255, 0, 0));
        type(QStringLiteral("\"blue.bmp\" \"red.bmp\""));
        QCOMPARE(dialog.ImageCtrl->Image().pixelColor(0, 0), QColor(0, 0, 255));
        dialog.done(QDialog::Rejected);
        QVERIFY(desktop.Errors.empty());
    }

    // Each opening shows the selection as it is then, not what the pane held at the last close.
    void reopenedDialogShowsTheSelection() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString red = folder.filePath("red.bmp");
        const QString blue = folder.filePath("blue.bmp");
        QVERIFY(WriteBytes(red, TinyBmp(255, 0, 0)));
        QVERIFY(WriteBytes(blue, TinyBmp(0, 0, 255)));
        TTestDesktop desktop;
        TOpenPictureDialog dialog(desktop);
        dialog.setDirectory(folder.path());
        dialog.selectFile(red);
        dialog.show();
        QCOMPARE(dialog.ImageCtrl->Image().pixelColor(0, 0), QColor(255, 0, 0));
        dialog.done(QDialog::Accepted);

        // Another file chosen for the next opening, while the pane still holds red.
        dialog.selectFile(blue);
        dialog.ShowPreviewOf(red);
        dialog.show();
        QCOMPARE(dialog.ImageCtrl->Image().pixelColor(0, 0), QColor(0, 0, 255));
        dialog.done(QDialog::Accepted);

        // The same file selected again, changed since: its picture is read afresh.
        QVERIFY(WriteBytes(blue, TinyBmp(0, 255, 0)));
        dialog.show();
        QCOMPARE(dialog.ImageCtrl->Image().pixelColor(0, 0), QColor(0, 255, 0));
        dialog.done(QDialog::Rejected);
    }

    // A 2 × 2 animation of four frames, 0.6 s each, that loops for ever.
    void animatedGifPlaysWhileSelected() {
        const QString root = TestDataFolder();
        const QString path = root + QStringLiteral("/gif/pygif-test-suite/animation.gif");
        QVERIFY2(QFile::exists(path), qPrintable("test image missing (set VARNEL_TESTDATA): " + path));
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QVERIFY(WriteBytes(folder.filePath("red.bmp"), TinyBmp(255, 0, 0)));
        TTestDesktop desktop;
        TOpenPictureDialog dialog(desktop);

        dialog.ShowPreviewOf(path);
        QVERIFY(dialog.Animation() != nullptr);
        QCOMPARE(dialog.PictureLabel->text(), QStringLiteral(" (2x2)"));
        QVERIFY(dialog.PreviewButton->isEnabled());
        // Frames come in from the painter's thread through the event loop.
        QList<QImage> shown{dialog.ImageCtrl->Image()};
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                if (dialog.ImageCtrl->Image() != shown.back()) shown.append(dialog.ImageCtrl->Image());
                return shown.size() >= 3;
            }(),
            5000);

        // Another file stops it; so does closing the dialog.
        dialog.ShowPreviewOf(folder.filePath("red.bmp"));
        QVERIFY(dialog.Animation() == nullptr);
        QCOMPARE(dialog.ImageCtrl->Image().pixelColor(0, 0), QColor(255, 0, 0));
        QTest::qWait(700);
        QCOMPARE(dialog.ImageCtrl->Image().pixelColor(0, 0), QColor(255, 0, 0));

        dialog.ShowPreviewOf(path);
        QVERIFY(dialog.Animation() != nullptr);
        dialog.done(QDialog::Rejected);
        QVERIFY(dialog.Animation() == nullptr);
        QVERIFY(desktop.Errors.empty());
    }

    // An animated WebP, which only its format descriptor reads, plays in the pane as a GIF does:
    // its frames composed one after the other, each for its delay; a still one just shows.
    void animatedWebPPlaysWhileSelected() {
        const QString root = TestDataFolder();
        const QString animated = root + QStringLiteral("/webp/anim-9frames-3delays_rotating-squares_80x80.webp");
        const QString still = root + QStringLiteral("/webp/lossy_vp8-test_128x128.webp");
        QVERIFY2(QFile::exists(animated), qPrintable("test image missing (set VARNEL_TESTDATA): " + animated));
        TTestDesktop desktop;
        TOpenPictureDialog dialog(desktop);

        dialog.ShowPreviewOf(animated);
        QVERIFY(dialog.Animation() == nullptr);
        QVERIFY(dialog.FramePlayer() != nullptr && dialog.FramePlayer()->Playing());
        QCOMPARE(dialog.PictureLabel->text(), QStringLiteral(" (80x80)"));
        QCOMPARE(dialog.ImageCtrl->Image().size(), QSize(80, 80));
        QCOMPARE(dialog.FramePlayer()->FrameIndex(), size_t{0});
        // Each new picture in the pane is the next frame.
        QList<size_t> indices{0};
        QImage last = dialog.ImageCtrl->Image();
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                if (dialog.ImageCtrl->Image() != last) {
                    last = dialog.ImageCtrl->Image();
                    indices.append(dialog.FramePlayer()->FrameIndex());
                }
                return indices.size() >= 3;
            }(),
            5000);
        QCOMPARE(indices, (QList<size_t>{0, 1, 2}));

        dialog.ShowPreviewOf(still);
        QVERIFY(dialog.FramePlayer() == nullptr);
        QCOMPARE(dialog.PictureLabel->text(), QStringLiteral(" (128x128)"));
        dialog.ShowPreviewOf(animated);
        dialog.done(QDialog::Rejected);
        QVERIFY(dialog.FramePlayer() == nullptr);
        QVERIFY(desktop.Errors.empty());
    }

    // Frame delays are timed as the GIF painter times them, on hundredths of a second.
    void frameDelaysFollowTheGifClock() {
        const std::pair<int, int> cases[] = {{0, 120}, {10, 36}, {30, 36}, {100, 120}, {504, 600}, {-5, 120}};
        for (const auto& [delay, shown] : cases) QCOMPARE(TFramePlayer::ShowMilliseconds(delay), shown);
    }

    void paneCentresOrScalesDown_data() {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QRect>("placed");
        const QSize pane(100, 80);
        QTest::newRow("fits: centred") << QSize(40, 20) << QRect(30, 30, 40, 20);
        QTest::newRow("exactly the pane") << pane << QRect(0, 0, 100, 80);
        QTest::newRow("wide: pane width at the top left") << QSize(400, 100) << QRect(0, 0, 100, 25);
        QTest::newRow("tall: pane height at the top left") << QSize(50, 160) << QRect(0, 0, 25, 80);
        QTest::newRow("one pixel high and very wide") << QSize(100000, 1) << QRect(0, 0, 100, 1);
    }
    void paneCentresOrScalesDown() {
        QFETCH(QSize, picture);
        QFETCH(QRect, placed);
        QCOMPARE(TPreviewImage::PictureRect(picture, QSize(100, 80)), placed);
    }

    void previewWindowShowsThePictureAtItsOwnSize() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QVERIFY(WriteBytes(folder.filePath("red.bmp"), TinyBmp(255, 0, 0)));
        TTestDesktop desktop;
        TOpenPictureDialog dialog(desktop);
        dialog.ShowPreviewOf(folder.filePath("red.bmp"));
        bool escaped = false;
        bool played = true;
        desktop.OnModal = [&](QDialog& window) {
            if (window.windowTitle() != QStringLiteral("Preview")) return int(QDialog::Rejected);
            if (!(window.windowFlags() & Qt::Tool)) return int(QDialog::Rejected);
            if (window.size() != QSize(1 + 2 * TPreviewWindow::Margin, 1 + 2 * TPreviewWindow::Margin))
                return int(QDialog::Rejected);
            window.show();
            if (auto* preview = qobject_cast<TPreviewWindow*>(&window)) played = preview->Playing();
            QTest::keyClick(&window, Qt::Key_Escape);
            escaped = !window.isVisible();
            return window.result();
        };
        dialog.PreviewButton->click();
        QCOMPARE(desktop.Modals.size(), size_t{1});
        QVERIFY(escaped);
        // A still picture has nothing to play.
        QVERIFY(!played);

        // A double click on the picture opens it too; on an empty pane it does nothing.
        QTest::mouseDClick(dialog.ImageCtrl, Qt::LeftButton);
        QCOMPARE(desktop.Modals.size(), size_t{2});
        dialog.ShowPreviewOf(QString());
        QTest::mouseDClick(dialog.ImageCtrl, Qt::LeftButton);
        QCOMPARE(desktop.Modals.size(), size_t{2});
    }

    // A picture larger than the screen opens as large as the screen holds it, its proportions
    // kept, and keeps them when the window is stretched another way.
    void previewWindowKeepsTheProportionsOfALargePicture() {
        QImage large(3840, 2160, QImage::Format_RGB32);
        large.fill(Qt::red);
        TPreviewWindow window(large);
        const QSize inner = window.size() - QSize(2 * TPreviewWindow::Margin, 2 * TPreviewWindow::Margin);
        QVERIFY(inner.width() < 3840);
        QVERIFY(qAbs(inner.width() * 2160 - inner.height() * 3840) <= 3840);
        window.resize(600, 600);
        const QRect drawn = window.PictureRect();
        QCOMPARE(drawn.width(), 600 - 2 * TPreviewWindow::Margin);
        QVERIFY(qAbs(drawn.width() * 2160 - drawn.height() * 3840) <= 3840);
        QCOMPARE(drawn.center().y(), window.rect().center().y());
    }

    // The window of an animated GIF plays it with a painter of its own, frame after frame as
    // time passes, and stops that painter when it closes in the middle of the animation.
    void previewWindowPlaysTheAnimation() {
        TTickingClock clock;  // outlives every painter below
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QVERIFY(WriteBlinkingGif(folder.filePath("blink.gif")));
        TTestDesktop desktop;
        TOpenPictureDialog dialog(desktop);
        dialog.ShowPreviewOf(folder.filePath("blink.gif"));
        QVERIFY(dialog.Animation() != nullptr);

        QList<QColor> shown;
        bool playedWhileShown = false;
        bool stoppedOnClose = false;
        desktop.OnModal = [&](QDialog& window) {
            auto* preview = qobject_cast<TPreviewWindow*>(&window);
            if (preview == nullptr) return int(QDialog::Rejected);
            preview->show();
            playedWhileShown = preview->Playing();
            const auto middle = [&] { return preview->grab().toImage().pixelColor(preview->rect().center()); };
            shown << middle();
            // Each tick ends one frame's delay; the frame reaches the window through the event loop.
            for (int tick = 0; tick < 1000 && shown.size() < 3; ++tick) {
                clock.Tick();
                QTest::qWait(5);
                if (middle() != shown.back()) shown << middle();
            }
            QTest::keyClick(preview, Qt::Key_Escape);
            stoppedOnClose = !preview->isVisible() && !preview->Playing();
            return preview->result();
        };
        dialog.PreviewButton->click();
        QCOMPARE(desktop.Modals.size(), size_t{1});
        QVERIFY(playedWhileShown);
        QCOMPARE(shown, (QList<QColor>{QColor(255, 0, 0), QColor(0, 0, 255), QColor(255, 0, 0)}));
        QVERIFY(stoppedOnClose);
        // The pane plays on behind the closed window.
        QVERIFY(dialog.Animation() != nullptr && dialog.Animation()->Playing());
        QVERIFY(desktop.Errors.empty());
    }
};

VARNEL_REGISTER_QTEST(OpenPictureDialogTest);
#include "OpenPictureDialogTest.moc"

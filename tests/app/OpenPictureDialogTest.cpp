// The open-picture dialog: its settings and filter, the preview pane for pictures, other files
// and folders, animated GIFs playing in the pane, where the pane puts a picture, and the
// "Preview" window.
#include <QTemporaryDir>
#include <QTest>

#include "Fixtures.h"
#include "TestDesktop.h"
#include "TestRegistry.h"
#include "app/OpenPictureDialog.h"
#include "gif/GIFImage.h"
#include "graphics/Picture.h"

using namespace varnel;
using namespace varnel::test;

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
        QVERIFY(dialog.AnimatedPicture() != nullptr);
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
        QVERIFY(dialog.AnimatedPicture() == nullptr);
        QCOMPARE(dialog.ImageCtrl->Image().pixelColor(0, 0), QColor(255, 0, 0));
        QTest::qWait(700);
        QCOMPARE(dialog.ImageCtrl->Image().pixelColor(0, 0), QColor(255, 0, 0));

        dialog.ShowPreviewOf(path);
        QVERIFY(dialog.AnimatedPicture() != nullptr);
        dialog.done(QDialog::Rejected);
        QVERIFY(dialog.AnimatedPicture() == nullptr);
        QVERIFY(desktop.Errors.empty());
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
        desktop.OnModal = [&](QDialog& window) {
            if (window.windowTitle() != QStringLiteral("Preview")) return int(QDialog::Rejected);
            if (!(window.windowFlags() & Qt::Tool)) return int(QDialog::Rejected);
            if (window.size() != QSize(1 + 2 * TPreviewWindow::Margin, 1 + 2 * TPreviewWindow::Margin))
                return int(QDialog::Rejected);
            window.show();
            QTest::keyClick(&window, Qt::Key_Escape);
            escaped = !window.isVisible();
            return window.result();
        };
        dialog.PreviewButton->click();
        QCOMPARE(desktop.Modals.size(), size_t{1});
        QVERIFY(escaped);

        // A double click on the picture opens it too; on an empty pane it does nothing.
        QTest::mouseDClick(dialog.ImageCtrl, Qt::LeftButton);
        QCOMPARE(desktop.Modals.size(), size_t{2});
        dialog.ShowPreviewOf(QString());
        QTest::mouseDClick(dialog.ImageCtrl, Qt::LeftButton);
        QCOMPARE(desktop.Modals.size(), size_t{2});
    }
};

VARNEL_REGISTER_QTEST(OpenPictureDialogTest);
#include "OpenPictureDialogTest.moc"

// The options dialog behind "Options...": one page per destination format, its Defaults button,
// OK and Cancel; the main window keeps the choice in the program's settings across a restart
// and hands it to every run.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include "FindControl.h"
#include "Fixtures.h"
#include "TestDesktop.h"
#include "TestRegistry.h"
#include "app/ConvertFrm.h"
#include "app/MainFrm.h"
#include "app/OutputOptionsFrm.h"
#include "app/OutputOptionsSettings.h"
#include "gif/GIFImage.h"

using namespace varnel;
using namespace varnel::test;

namespace {

// Options that differ from the defaults in every field.
TOutputOptions Chosen() {
    TOutputOptions options;
    options.GIF = {TGIFPalette::Octree, 16, TErrorDiffusion::edFloydSteinberg};
    options.JPEG = {75, true};
    options.PNG = {9, 64, TErrorDiffusion::edSierra};
    return options;
}

struct DialogControls {
    explicit DialogControls(const TfrmOutputOptions& dialog)
        : pages(FindControl<QStackedWidget>(dialog, "pgsFormats")),
          palette(FindControl<QComboBox>(dialog, "cmbGIFPalette")),
          colors(FindControl<QSpinBox>(dialog, "speGIFColors")),
          dither(FindControl<QComboBox>(dialog, "cmbGIFDither")),
          quality(FindControl<QSpinBox>(dialog, "speJPEGQuality")),
          progressive(FindControl<QCheckBox>(dialog, "chkJPEGProgressive")),
          level(FindControl<QSpinBox>(dialog, "spePNGLevel")),
          pngPalette(FindControl<QCheckBox>(dialog, "chkPNGPalette")),
          pngColors(FindControl<QSpinBox>(dialog, "spePNGColors")),
          pngDither(FindControl<QComboBox>(dialog, "cmbPNGDither")),
          defaults(FindControl<QPushButton>(dialog, "btnDefaults")),
          ok(FindControl<QPushButton>(dialog, "btnOK")),
          cancel(FindControl<QPushButton>(dialog, "btnCancel")) {}
    QStackedWidget* pages;
    QComboBox* palette;
    QSpinBox* colors;
    QComboBox* dither;
    QSpinBox* quality;
    QCheckBox* progressive;
    QSpinBox* level;
    QCheckBox* pngPalette;
    QSpinBox* pngColors;
    QComboBox* pngDither;
    QPushButton* defaults;
    QPushButton* ok;
    QPushButton* cancel;
};

// Starts from empty settings and leaves none behind.
struct CleanSettings {
    CleanSettings() { OpenProgramSettings()->clear(); }
    ~CleanSettings() { OpenProgramSettings()->clear(); }
};

}  // namespace

class OutputOptionsTest : public QObject {
    Q_OBJECT

private slots:
    void showsThePageOfTheChosenFormat_data() {
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("firstControl");
        QTest::newRow("BMP") << 0 << "BMP options" << "lblNoOptions";
        QTest::newRow("JPEG") << 1 << "JPEG options" << "speJPEGQuality";
        QTest::newRow("PNG") << 2 << "PNG options" << "spePNGLevel";
        QTest::newRow("GIF") << 3 << "GIF options" << "cmbGIFPalette";
    }
    void showsThePageOfTheChosenFormat() {
        QFETCH(int, format);
        QFETCH(QString, title);
        QFETCH(QString, firstControl);
        TfrmOutputOptions dialog(format, Chosen());
        const DialogControls controls(dialog);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.windowTitle(), title);
        QCOMPARE(controls.pages->currentIndex(), format);
        QVERIFY(FindControl<QWidget>(dialog, firstControl.toLatin1().constData())->isVisible());
        QCOMPARE(controls.ok->text(), QStringLiteral("OK"));
        QVERIFY(controls.ok->isDefault());
        QCOMPARE(controls.cancel->text(), QStringLiteral("Cancel"));
        // BMP has nothing to put back.
        QCOMPARE(controls.defaults->isEnabled(), format != 0);
        // Nothing touched: the options come back as given.
        QVERIFY(dialog.Options() == Chosen());
    }

    void showsAndReturnsEveryOption() {
        TfrmOutputOptions gif(3, Chosen());
        const DialogControls controls(gif);
        QCOMPARE(controls.palette->currentText(), QStringLiteral("Octree for each picture (faster, coarser)"));
        QCOMPARE(controls.colors->value(), 16);
        QCOMPARE(controls.dither->currentText(), QStringLiteral("Floyd-Steinberg"));
        controls.colors->setValue(300);  // held to the range
        controls.dither->setCurrentIndex(controls.dither->findText(QStringLiteral("Burkes")));
        TOutputOptions expected = Chosen();
        expected.GIF.Colors = 256;
        expected.GIF.Dither = TErrorDiffusion::edBurkes;
        QVERIFY(gif.Options() == expected);

        TfrmOutputOptions jpeg(1, Chosen());
        const DialogControls jpegControls(jpeg);
        QCOMPARE(jpegControls.quality->value(), 75);
        QVERIFY(jpegControls.progressive->isChecked());
        jpegControls.quality->setValue(0);
        expected = Chosen();
        expected.JPEG.Quality = 1;
        QVERIFY(jpeg.Options() == expected);

        TfrmOutputOptions png(2, Chosen());
        const DialogControls pngControls(png);
        QVERIFY(pngControls.pngPalette->isChecked());
        QCOMPARE(pngControls.pngColors->value(), 64);
        QCOMPARE(pngControls.pngDither->currentText(), QStringLiteral("Sierra"));
        // Without the palette, the colour count and dithering stay as shown but mean nothing.
        pngControls.pngPalette->setChecked(false);
        QVERIFY(!pngControls.pngColors->isEnabled());
        QVERIFY(!pngControls.pngDither->isEnabled());
        expected = Chosen();
        expected.PNG.Colors = 0;
        QVERIFY(png.Options() == expected);
    }

    void theColorCountIsOnlyForTheOptimizedPalettes() {
        TfrmOutputOptions dialog(3, TOutputOptions{});
        const DialogControls controls(dialog);
        QVERIFY(!controls.colors->isEnabled());
        for (const TGIFPalette palette : {TGIFPalette::Optimized, TGIFPalette::Octree}) {
            controls.palette->setCurrentIndex(controls.palette->findData(static_cast<int>(palette)));
            QVERIFY(controls.colors->isEnabled());
            controls.palette->setCurrentIndex(controls.palette->findData(static_cast<int>(TGIFPalette::Gray)));
            QVERIFY(!controls.colors->isEnabled());
        }
        TfrmOutputOptions png(2, TOutputOptions{});
        const DialogControls pngControls(png);
        QVERIFY(!pngControls.pngPalette->isChecked());
        QVERIFY(!pngControls.pngColors->isEnabled());
        pngControls.pngPalette->setChecked(true);
        QVERIFY(pngControls.pngColors->isEnabled());
        QCOMPARE(pngControls.pngColors->value(), 256);
    }

    void defaultsPutOnlyTheShownFormatBack_data() {
        QTest::addColumn<int>("format");
        QTest::newRow("JPEG") << 1;
        QTest::newRow("PNG") << 2;
        QTest::newRow("GIF") << 3;
    }
    void defaultsPutOnlyTheShownFormatBack() {
        QFETCH(int, format);
        TfrmOutputOptions dialog(format, Chosen());
        DialogControls(dialog).defaults->click();
        TOutputOptions expected = Chosen();
        const TOutputOptions defaults;
        if (format == 1) expected.JPEG = defaults.JPEG;
        if (format == 2) expected.PNG = defaults.PNG;
        if (format == 3) expected.GIF = defaults.GIF;
        QVERIFY(dialog.Options() == expected);
        if (format == 3) QVERIFY(!DialogControls(dialog).colors->isEnabled());
        if (format == 2) QVERIFY(!DialogControls(dialog).pngPalette->isChecked());
    }

    void unusableSettingsReadAsTheDefaults() {
        CleanSettings clean;
        const std::unique_ptr<QSettings> settings = OpenProgramSettings();
        settings->setValue(QStringLiteral("Output/GIFPalette"), QStringLiteral("rainbow"));
        settings->setValue(QStringLiteral("Output/GIFColors"), 1);
        settings->setValue(QStringLiteral("Output/GIFDither"), QStringLiteral("floyd-steinberg"));
        settings->setValue(QStringLiteral("Output/JPEGQuality"), QStringLiteral("high"));
        settings->setValue(QStringLiteral("Output/PNGLevel"), 10);
        settings->setValue(QStringLiteral("Output/PNGColors"), 1);
        settings->setValue(QStringLiteral("Output/PNGDither"), QStringLiteral("ordered"));
        TOutputOptions expected;
        expected.GIF.Dither = TErrorDiffusion::edFloydSteinberg;
        QVERIFY(LoadOutputOptions(*settings) == expected);
    }

    void okKeepsTheChoiceAcrossARestartAndCancelDoesNot() {
        CleanSettings clean;
        // The settings live in the test run's own folder, not in the user's.
        QVERIFY(!OpenProgramSettings()->fileName().startsWith(QDir::homePath()));
        TTestDesktop desktop;
        {
            TfrmMain window(desktop);
            QVERIFY(window.OutputOptions() == TOutputOptions{});
            auto* format = FindControl<QComboBox>(window, "cmbGraphicFormat");
            auto* options = FindControl<QPushButton>(window, "btnOptions");
            QCOMPARE(options->text(), QStringLiteral("Options..."));
            for (int page : {1, 2, 3}) {
                format->setCurrentIndex(page);
                desktop.OnModal = [](QDialog& shown) {
                    auto& dialog = static_cast<TfrmOutputOptions&>(shown);
                    const DialogControls controls(dialog);
                    controls.palette->setCurrentIndex(controls.palette->findData(static_cast<int>(TGIFPalette::Octree)));
                    controls.colors->setValue(16);
                    controls.dither->setCurrentIndex(controls.dither->findData(static_cast<int>(TErrorDiffusion::edFloydSteinberg)));
                    controls.quality->setValue(75);
                    controls.progressive->setChecked(true);
                    controls.level->setValue(9);
                    controls.pngPalette->setChecked(true);
                    controls.pngColors->setValue(64);
                    controls.pngDither->setCurrentIndex(controls.pngDither->findData(static_cast<int>(TErrorDiffusion::edSierra)));
                    return int(QDialog::Accepted);
                };
                options->click();
            }
            QVERIFY(window.OutputOptions() == Chosen());
            // Cancel changes nothing, neither now nor in the settings.
            desktop.OnModal = [](QDialog& shown) {
                DialogControls(static_cast<TfrmOutputOptions&>(shown)).defaults->click();
                return int(QDialog::Rejected);
            };
            options->click();
            QVERIFY(window.OutputOptions() == Chosen());
        }
        TfrmMain restarted(desktop);
        QVERIFY(restarted.OutputOptions() == Chosen());
    }

    void everyRunUsesTheChosenOptions() {
        CleanSettings clean;
        TOutputOptions options;
        options.GIF = {TGIFPalette::Optimized, 4, TErrorDiffusion::edNearest};
        SaveOutputOptions(*OpenProgramSettings(), options);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        TTestDesktop desktop;
        TfrmMain window(desktop);
        TfrmConvert progress;
        window.SetProgressWindow(&progress);
        FindControl<QComboBox>(window, "cmbGraphicFormat")->setCurrentIndex(3);
        for (const char* name : {"first.bmp", "second.bmp"}) {
            QVERIFY(WriteBytes(folder.filePath(name), TinyBmp(200, 100, 50)));
            window.AddFile(folder.filePath(name).toStdString());
        }
        window.UpdateFileCount();
        FindControl<QPushButton>(window, "btnConvert")->click();
        for (const char* name : {"first.GIF", "second.GIF"}) {
            TGIFImage gif;
            gif.LoadFromFile(folder.filePath(name).toStdString());
            // The optimized palette of four colours, not the 216-colour cube.
            QCOMPARE(gif.FrameAt(0)->LocalTable().EntryCount(), 4);
            QCOMPARE(gif.FrameAt(0)->LocalTable().ColorAt(0), RGB(200, 100, 50));
        }
    }
};

VARNEL_REGISTER_QTEST(OutputOptionsTest);
#include "OutputOptionsTest.moc"

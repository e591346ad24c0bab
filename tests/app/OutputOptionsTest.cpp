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
TFormatOptions Chosen() {
    // Every value is a string, numbers and booleans too. The restart test below enters the same
    // choices through the dialog's controls and compares with this set, so a change here has to be
    // made there as well.
    TFormatOptions options;
    options.Set("gif-palette", "optimized");
    options.Set("colors", "16");
    options.Set("dither", "floyd-steinberg");
    options.Set("jpeg-quality", "75");
    options.Set("jpeg-progressive", "true");
    options.Set("png-level", "9");
    return options;
}

// The dialog shows the controls of one format only: the others' are null.
template <class Control>
Control* FindIfShown(const QWidget& window, const char* name) {
    // A missing control is an expected result here, so callers have to check the pointer. Controls
    // present for each format are looked up with FindControl instead.
    return window.findChild<Control*>(QString::fromLatin1(name));
}

// Gathers the dialog's controls by object name. The pointers are borrowed: the dialog owns the
// widgets, so this struct must not be used after the dialog is gone. A temporary one is fine, as
// the widgets do not depend on it.
struct DialogControls {
    explicit DialogControls(const TfrmOutputOptions& dialog)
        : pages(FindControl<QStackedWidget>(dialog, "pgsFormats")),
          palette(FindIfShown<QComboBox>(dialog, "cmbGIFPalette")),
          colors(FindIfShown<QSpinBox>(dialog, "speGIFColors")),
          dither(FindIfShown<QComboBox>(dialog, "cmbGIFDither")),
          quality(FindIfShown<QSpinBox>(dialog, "speJPEGQuality")),
          progressive(FindIfShown<QCheckBox>(dialog, "chkJPEGProgressive")),
          level(FindIfShown<QSpinBox>(dialog, "spePNGLevel")),
          defaults(FindControl<QPushButton>(dialog, "btnDefaults")),
          ok(FindControl<QPushButton>(dialog, "btnOK")),
          cancel(FindControl<QPushButton>(dialog, "btnCancel")) {}
    QStackedWidget* pages;
    // These three are set only for GIF and null for the other formats.
    QComboBox* palette;
    QSpinBox* colors;
    QComboBox* dither;
    // Quality and progressive are set only for JPEG, and level only for PNG.
    QSpinBox* quality;
    QCheckBox* progressive;
    QSpinBox* level;
    QPushButton* defaults;
    QPushButton* ok;
    QPushButton* cancel;
};

}  // namespace

// Formats are passed as bare indices throughout: 0 is BMP, 1 JPEG, 2 PNG and 3 GIF. The same
// numbers select the page of the dialog and the entry of the main window's format box.
class OutputOptionsTest : public QObject {
    Q_OBJECT

private slots:
    void showsThePageOfTheChosenFormat_data() {
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("firstControl");
        // The BMP page has none of the controls that DialogControls gathers, so the control to
        // look for is given by name.
        QTest::newRow("BMP") << 0 << "BMP options" << "edtBackground";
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
        // A widget on a page that is not current counts as invisible even when it exists, so this
        // proves that the right page is in front. It needs the dialog to be shown first.
        QVERIFY(FindControl<QWidget>(dialog, firstControl.toLatin1().constData())->isVisible());
        QCOMPARE(controls.ok->text(), QStringLiteral("OK"));
        QVERIFY(controls.ok->isDefault());
        QCOMPARE(controls.cancel->text(), QStringLiteral("Cancel"));
        QVERIFY(controls.defaults->isEnabled());
        // Nothing touched: the options come back as given.
        QVERIFY(dialog.Options() == Chosen());
    }

    void showsAndReturnsEveryOption() {
        TfrmOutputOptions gif(3, Chosen());
        const DialogControls controls(gif);
        QCOMPARE(controls.palette->currentText(), QStringLiteral("Optimized for each picture"));
        QCOMPARE(controls.colors->value(), 16);
        QCOMPARE(controls.dither->currentText(), QStringLiteral("Floyd-Steinberg"));
        // The spin box cuts 300 down to its maximum of 256.
        controls.colors->setValue(300);  // held to the range
        controls.dither->setCurrentIndex(controls.dither->findText(QStringLiteral("Burkes")));
        TFormatOptions expected = Chosen();
        // A control standing at its default leaves its option out of the result altogether, so the
        // expected set lacks "colors" rather than holding "256".
        expected.Unset("colors");  // 256, the default
        expected.Set("dither", "burkes");
        // The expected set still has the JPEG and PNG options: the dialog hands back unchanged
        // what it does not show.
        QVERIFY(gif.Options() == expected);

        TfrmOutputOptions jpeg(1, Chosen());
        const DialogControls jpegControls(jpeg);
        QCOMPARE(jpegControls.quality->value(), 75);
        QVERIFY(jpegControls.progressive->isChecked());
        // Zero is raised to the minimum of 1, which is not the default and is therefore returned.
        jpegControls.quality->setValue(0);
        expected = Chosen();
        expected.Set("jpeg-quality", "1");
        QVERIFY(jpeg.Options() == expected);
    }

    void theColorCountIsOnlyForTheOptimizedPalette() {
        // With no options set the palette is at its default, which is not the optimized one, so
        // the count starts disabled.
        TfrmOutputOptions dialog(3, TFormatOptions{});
        const DialogControls controls(dialog);
        QVERIFY(!controls.colors->isEnabled());
        // findData looks for the option's stored value rather than its caption, so the wording of
        // the list can change without breaking this.
        controls.palette->setCurrentIndex(controls.palette->findData(QStringLiteral("optimized")));
        QVERIFY(controls.colors->isEnabled());
        controls.palette->setCurrentIndex(controls.palette->findData(QStringLiteral("gray")));
        QVERIFY(!controls.colors->isEnabled());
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
        // Chosen() differs from the defaults in each GIF, JPEG and PNG field, so a button that
        // does nothing, or one that clears too much, shows up in the comparison.
        DialogControls(dialog).defaults->click();
        TFormatOptions expected = Chosen();
        // The expected set is derived from the format's own option descriptors: those names are
        // removed and the options of the other formats stay as chosen.
        for (const TOptionDescriptor& option : DestinationAt(format).Options) expected.Unset(option.Name);
        QVERIFY(dialog.Options() == expected);
        // Going back to the default palette has to disable the colour count again, as a choice by
        // hand does.
        if (format == 3) QVERIFY(!DialogControls(dialog).colors->isEnabled());
    }

    void unusableSettingsReadAsTheDefaults() {
        CleanSettings clean;
        const std::unique_ptr<QSettings> settings = OpenProgramSettings();
        // Four of the five entries cannot be used: an unknown palette, a count of 1, a quality
        // that is not a number and a level of 10. Each falls back by itself, so the valid dither
        // between them survives.
        settings->setValue(QStringLiteral("Output/GIFPalette"), QStringLiteral("rainbow"));
        settings->setValue(QStringLiteral("Output/GIFColors"), 1);
        settings->setValue(QStringLiteral("Output/GIFDither"), QStringLiteral("floyd-steinberg"));
        settings->setValue(QStringLiteral("Output/JPEGQuality"), QStringLiteral("high"));
        settings->setValue(QStringLiteral("Output/PNGLevel"), 10);
        TFormatOptions expected;
        expected.Set("dither", "floyd-steinberg");
        // Stored numbers out of range are dropped, not moved to the nearest limit as in the spin
        // boxes. A level of 10 cut to 9 would leave "png-level" set and fail here.
        QVERIFY(LoadOutputOptions(*settings) == expected);
    }

    void okKeepsTheChoiceAcrossARestartAndCancelDoesNot() {
        CleanSettings clean;
        // The settings live in the test run's own folder, not in the user's.
        QVERIFY(!OpenProgramSettings()->fileName().startsWith(QDir::homePath()));
        TTestDesktop desktop;
        {
            // The inner block destroys this window before the second one is built, so the choice
            // can reach that one only through the settings.
            TfrmMain window(desktop);
            QVERIFY(window.OutputOptions() == TFormatOptions{});
            auto* format = FindControl<QComboBox>(window, "cmbGraphicFormat");
            auto* options = FindControl<QPushButton>(window, "btnOptions");
            QCOMPARE(options->text(), QStringLiteral("&Options..."));
            // Page 0 is left out because Chosen() holds no option for BMP.
            for (int page : {1, 2, 3}) {
                format->setCurrentIndex(page);
                // OnModal plays the user: it gets the dialog that the click opens, works its
                // controls and returns the result with which the dialog is taken to have closed.
                desktop.OnModal = [](QDialog& shown) {
                    auto& dialog = static_cast<TfrmOutputOptions&>(shown);
                    const DialogControls controls(dialog);
                    // The same function serves all three pages; the null checks pick the controls
                    // that the current one has.
                    if (controls.palette != nullptr) {
                        // The palette comes first, since the colour count is enabled only for the
                        // optimized one.
                        controls.palette->setCurrentIndex(controls.palette->findData(QStringLiteral("optimized")));
                        controls.colors->setValue(16);
                        controls.dither->setCurrentIndex(controls.dither->findData(QStringLiteral("floyd-steinberg")));
                    }
                    if (controls.quality != nullptr) {
                        controls.quality->setValue(75);
                        controls.progressive->setChecked(true);
                    }
                    if (controls.level != nullptr) controls.level->setValue(9);
                    return int(QDialog::Accepted);
                };
                // Each pass adds the options of one format to those already accepted, so the
                // window holds the full set only after the third.
                options->click();
            }
            QVERIFY(window.OutputOptions() == Chosen());
            // Cancel changes nothing, neither now nor in the settings.
            desktop.OnModal = [](QDialog& shown) {
                // The format box still stands at GIF, so accepting this would remove the palette,
                // colour count and dither. Pressing Defaults first makes sure that there is a
                // change for Cancel to discard.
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
        TFormatOptions options;
        options.Set("gif-palette", "optimized");
        options.Set("colors", "4");
        // Saved before the window is built, because the window takes its options from the settings
        // and is not told of them in any other way.
        SaveOutputOptions(*OpenProgramSettings(), options);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        TTestDesktop desktop;
        TfrmMain window(desktop);
        TfrmConvert progress;
        window.SetProgressWindow(&progress);
        FindControl<QComboBox>(window, "cmbGraphicFormat")->setCurrentIndex(3);
        // Two files, so that the second output shows the options still in force after the first.
        for (const char* name : {"first.bmp", "second.bmp"}) {
            QVERIFY(WriteBytes(folder.filePath(name), TinyBmp(200, 100, 50)));
            window.AddFile(folder.filePath(name).toStdString());
        }
        window.UpdateFileCount();
        // The outputs are read straight after this, so the test relies on the run being finished
        // when click() returns.
        FindControl<QPushButton>(window, "btnConvert")->click();
        // Each output lies beside its source, with the extension in capitals.
        for (const char* name : {"first.GIF", "second.GIF"}) {
            TGIFImage gif;
            gif.LoadFromFile(folder.filePath(name).toStdString());
            // The optimized palette of four colours, not the 216-colour cube.
            QCOMPARE(gif.FrameAt(0)->LocalTable().EntryCount(), 4);
            // The picture has a single colour, so the optimized palette must hold exactly that
            // colour, and hold it first, not a near match from a fixed palette.
            QCOMPARE(gif.FrameAt(0)->LocalTable().ColorAt(0), RGB(200, 100, 50));
        }
    }
};

VARNEL_REGISTER_QTEST(OutputOptionsTest);
#include "OutputOptionsTest.moc"

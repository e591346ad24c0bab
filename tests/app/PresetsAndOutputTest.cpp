// The Options dialog's presets and its Output page: a preset chosen and saved in the window
// gives the same file as the same --preset on the command line, and outputs go into the chosen
// folder with a dropped folder's tree, as the main window's line says.
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <sstream>

#include "FindControl.h"
#include "Fixtures.h"
#include "TestDesktop.h"
#include "TestRegistry.h"
#include "app/ConvertFrm.h"
#include "app/MainFrm.h"
#include "app/OutputOptionsFrm.h"
#include "app/OutputOptionsSettings.h"
#include "app/run/FormatUnits.h"
#include "cli/CommandLine.h"

using namespace varnel;
using namespace varnel::test;

namespace {

// The text must match exactly, case included; a name the list does not hold gives row -1.
int PresetRow(const QComboBox& presets, const QString& name) { return presets.findText(name); }

}  // namespace

// The tests work the real windows without a user: TTestDesktop hands each dialog the main window
// opens to the OnModal handler, which sets the controls and returns the dialog's result. Controls
// are found by object name, so renaming one breaks its test. Results are read from the files on
// disk, the settings and the boxes the desktop recorded.
class PresetsAndOutputTest : public QObject {
    Q_OBJECT

private slots:
    void theDialogHasATabPerPageAndTheOutputLast() {
        // Format 2 with no options set, which makes PNG the first tab.
        TfrmOutputOptions dialog(2, TFormatOptions{});
        auto* tabs = FindControl<QTabWidget>(dialog, "tabPages");
        QCOMPARE(tabs->tabText(0), QStringLiteral("PNG"));
        QCOMPARE(tabs->tabText(tabs->count() - 1), QStringLiteral("Output"));
        // The two beyond the program's own pages are the format's page in front and the Output
        // page at the end.
        QCOMPARE(tabs->count(), static_cast<int>(ProgramOptionPages().size()) + 2);
        // The Photos page says which of its options keep a JPEG from being copied as it is.
        QVERIFY(FindControl<QLabel>(dialog, "lblNotePhotos")->text().contains(QStringLiteral("encoded again")));
        // A preset of another format builds that format's page.
        auto* presets = FindControl<QComboBox>(dialog, "cmbPreset");
        // The handler is called directly with the row. This preset belongs to JPEG, so the dialog
        // has to leave PNG, index 2, for index 1.
        dialog.cmbPresetChange(PresetRow(*presets, QStringLiteral("E-mail: JPEG quality 85, at most 1600 px")));
        QCOMPARE(dialog.FormatIndex(), 1);
        QCOMPARE(tabs->tabText(0), QStringLiteral("JPEG"));
        QCOMPARE(FindControl<QSpinBox>(dialog, "speJPEGQuality")->value(), 85);
        // findChild searches the whole tree by name, hidden widgets too, so the PNG page must be
        // gone and not just out of sight.
        QVERIFY(dialog.findChild<QSpinBox*>(QStringLiteral("spePNGLevel")) == nullptr);
        // Options no page declares yet are kept by name.
        QCOMPARE(dialog.Options().Values().at("resize"), std::string("1600x1600>"));
    }

    void aPresetSavedInTheWindowGivesTheCommandLinesFile() {
        // Declared first and so destroyed last, after the windows that use the settings.
        CleanSettings clean;
        QTemporaryDir folder;
        QVERIFY(QFile::copy(TestDataFolder() + QStringLiteral("/png/basn2c08.png"), folder.filePath("a.png")));
        TTestDesktop desktop;
        TfrmMain window(desktop);
        TfrmConvert progress;
        window.SetProgressWindow(&progress);
        QString chosenAfterSaving;
        bool deletable = false;
        // The cast is unchecked: it holds only because the Options button is what opens a dialog
        // while this handler is set.
        desktop.OnModal = [&](QDialog& shown) {
            auto& dialog = static_cast<TfrmOutputOptions&>(shown);
            auto* presets = FindControl<QComboBox>(dialog, "cmbPreset");
            dialog.cmbPresetChange(PresetRow(*presets, QStringLiteral("E-mail: JPEG quality 85, at most 1600 px")));
            // Choosing the preset sets 85, so the change to 40 must come after it. The saved
            // preset then differs from the built-in one.
            FindControl<QSpinBox>(dialog, "speJPEGQuality")->setValue(40);
            // Answers the question for a name, and must be in place before the save.
            dialog.AskPresetName = [](const std::string&) { return std::string("Mail, small"); };
            dialog.btnSavePresetClick();
            // Noted here and compared later: on failure QCOMPARE returns without a value, which a
            // handler returning int cannot do.
            chosenAfterSaving = presets->currentText();
            deletable = FindControl<QPushButton>(dialog, "btnDeletePreset")->isEnabled();
            return int(QDialog::Accepted);
        };
        FindControl<QPushButton>(window, "btnOptions")->click();
        QCOMPARE(chosenAfterSaving, QStringLiteral("Mail, small"));
        QVERIFY(deletable);
        // The preset's format carries over to the main window's list once the dialog is accepted.
        QCOMPARE(FindControl<QComboBox>(window, "cmbGraphicFormat")->currentIndex(), 1);
        window.AddFile(folder.filePath("a.png").toStdString());
        window.UpdateFileCount();
        FindControl<QPushButton>(window, "btnConvert")->click();
        // The command line below writes to the same a.JPG, so the window's bytes are kept here
        // first. They must not be empty, or two missing files would count as equal.
        const QByteArray fromTheWindow = TakeFile(folder.filePath("a.JPG"));
        QVERIFY(!fromTheWindow.isEmpty());

        std::ostringstream out, err;
        TCommandLineContext context;
        // Points the command line at the settings the window has just saved its preset in.
        context.SettingsPath = OpenProgramSettings()->fileName().toStdString();
        // The other letter case shows that a preset's name is found whatever its capitals.
        QCOMPARE(RunCommandLine({"--preset", "mail, SMALL", folder.filePath("a.png").toStdString()}, out, err, context),
                 0);
        QCOMPARE(TakeFile(folder.filePath("a.JPG")), fromTheWindow);

        // Renamed and deleted again, and gone from the settings.
        std::string renamed;
        // Replaces the first handler, so the second click on Options renames and deletes instead.
        desktop.OnModal = [&](QDialog& shown) {
            auto& dialog = static_cast<TfrmOutputOptions&>(shown);
            auto* presets = FindControl<QComboBox>(dialog, "cmbPreset");
            dialog.cmbPresetChange(PresetRow(*presets, QStringLiteral("Mail, small")));
            dialog.AskPresetName = [](const std::string& was) { return was + " (old)"; };
            dialog.btnRenamePresetClick();
            // Read between the two steps, since the delete empties the list. The check for empty
            // avoids front() on an empty vector and lets the comparison below report the failure.
            renamed = dialog.UserPresets().empty() ? "" : dialog.UserPresets().front().Name;
            dialog.btnDeletePresetClick();
            return int(QDialog::Accepted);
        };
        FindControl<QPushButton>(window, "btnOptions")->click();
        QCOMPARE(renamed, std::string("Mail, small (old)"));
        QVERIFY(LoadUserPresets(*OpenProgramSettings()).empty());
    }

    // What the settings file holds of the user's presets reads back the same without Qt, as the
    // command line reads it: names and values with separators, quotes, an "@" and non-ASCII.
    void theCommandLineReadsThePresetsAsTheWindowWroteThem() {
        CleanSettings clean;
        const std::vector<TPreset> written = {
            {"Größe; klein, \"fein\" = 50 %", {{"format", "jpeg"}, {"jpeg-quality", "50"}, {"resize", "640x480>"}}, false},
            {"@home", {{"format", "png"}, {"output-dir", "/home/me/Bilder/Ausgabe – neu"}, {"existing", "skip"}}, false},
        };
        // The settings are opened anew for each step, so the presets read back come from what was
        // stored and not from an object still in memory.
        SaveUserPresets(*OpenProgramSettings(), written);
        QCOMPARE(LoadUserPresets(*OpenProgramSettings()).size(), written.size());
        const std::vector<TPreset> read = ReadUserPresets(OpenProgramSettings()->fileName().toStdString());
        // The loop indexes both lists by the size of the one read, so the sizes must agree first.
        QCOMPARE(read.size(), written.size());
        for (size_t i = 0; i < read.size(); ++i) {
            QCOMPARE(read[i].Name, written[i].Name);
            QVERIFY(read[i].Values == written[i].Values);
        }
    }

    void outputsGoIntoTheChosenFolderWithTheDroppedTree() {
        CleanSettings clean;
        QTemporaryDir source, target;
        QVERIFY(QDir(source.path()).mkpath(QStringLiteral("trip/day1")));
        QVERIFY(WriteBytes(source.filePath("trip/day1/a.bmp"), TinyBmp(1, 2, 3)));
        QVERIFY(WriteBytes(source.filePath("b.bmp"), TinyBmp(4, 5, 6)));
        // Stands where b.bmp's output would go. Its text is no PNG, so a replaced file could not
        // be mistaken for it.
        QVERIFY(WriteBytes(target.filePath("b.PNG"), QByteArray("old")));
        TTestDesktop desktop;
        TfrmMain window(desktop);
        TfrmConvert progress;
        window.SetProgressWindow(&progress);
        auto* line = FindControl<QLabel>(window, "lblOutputPlace");
        QCOMPARE(line->text(), QStringLiteral("Saved next to each picture"));
        desktop.OnModal = [&](QDialog& shown) {
            auto& dialog = static_cast<TfrmOutputOptions&>(shown);
            FindControl<QRadioButton>(dialog, "rbIntoFolder")->setChecked(true);
            FindControl<QLineEdit>(dialog, "edtOutputFolder")->setText(target.path());
            auto* existing = FindControl<QComboBox>(dialog, "cmbExisting");
            // Looked up by the data behind the row, so the wording shown to the user can change
            // freely.
            existing->setCurrentIndex(existing->findData(QStringLiteral("skip")));
            return int(QDialog::Accepted);
        };
        FindControl<QComboBox>(window, "cmbGraphicFormat")->setCurrentIndex(2);
        FindControl<QPushButton>(window, "btnOptions")->click();
        // The tooltip gives the folder in full, while the line itself shortens the home folder:
        // /home/me/Pictures/web becomes ~/Pictures/web.
        QCOMPARE(line->toolTip(), QStringLiteral("Saved in ") + target.path());
        QCOMPARE(QString::fromStdString(OutputPlaceLine({"/home/me/Pictures/web", TOverwritePolicy::Ask}, "/home/me")),
                 QStringLiteral("Saved in ~/Pictures/web"));
        // A dropped folder keeps the tree below it but not its own name: trip/day1/a.bmp goes to
        // day1/a.PNG. A file given by itself goes to the top of the target.
        window.AddPaths({source.filePath("trip").toStdString(), source.filePath("b.bmp").toStdString()});
        FindControl<QPushButton>(window, "btnConvert")->click();
        QVERIFY(QFile::exists(target.filePath("day1/a.PNG")));
        QVERIFY(!QFile::exists(source.filePath("trip/day1/a.PNG")));
        // The existing output kept, unasked: only the summary box was shown.
        QFile kept(target.filePath("b.PNG"));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("old"));
        QCOMPARE(desktop.Boxes.size(), size_t{1});
        // Remembered for the next start.
        TfrmMain again(desktop);
        QCOMPARE(again.OutputPlace().Folder, target.path().toStdString());
        QCOMPARE(again.OutputPlace().Existing, TOverwritePolicy::Skip);
        QCOMPARE(FindControl<QComboBox>(again, "cmbGraphicFormat")->currentIndex(), 2);
    }
};

VARNEL_REGISTER_QTEST(PresetsAndOutputTest);
#include "PresetsAndOutputTest.moc"

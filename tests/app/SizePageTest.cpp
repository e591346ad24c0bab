// The Options dialog's Size page: the size request shown as a choice of keeping the size,
// fitting within a box or scaling, with only-shrink, written back in the words --resize takes,
// so that the saved settings, the presets and the command line are one option.
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <set>
#include <sstream>

#include "FindControl.h"
#include "Fixtures.h"
#include "TestDesktop.h"
#include "TestRegistry.h"
#include "app/ConvertFrm.h"
#include "app/MainFrm.h"
#include "app/OutputOptionsFrm.h"
#include "app/OutputOptionsSettings.h"
#include "cli/CommandLine.h"
#include "cli/FormatOptionArguments.h"
#include "resize/SizeOptions.h"

using namespace varnel;
using namespace varnel::test;

namespace {

// Drives the Options dialog through its own widgets and compares what the dialog gives back with
// the words of the resize option. Most tests build a dialog from a set of options, wrap it in
// SizeControls, read or change the widgets and then read Options() again, so nothing is carried
// from one test to the next. Another test goes further, through the main window, the saved
// settings and a real conversion, and compares the resulting file with the one the command line
// writes. The last checks the access keys.
enum class TKind { Keep, Fit, Scale };

// Borrowed pointers to widgets that the dialog owns, so an instance must not outlive its dialog. A
// const instance can still change the widgets, since just the pointers are const.
struct SizeControls {
    explicit SizeControls(const QWidget& dialog)
        : keep(FindControl<QRadioButton>(dialog, "rbResizeKeep")),
          fit(FindControl<QRadioButton>(dialog, "rbResizeFit")),
          scale(FindControl<QRadioButton>(dialog, "rbResizeScale")),
          width(FindControl<QSpinBox>(dialog, "speResizeWidth")),
          height(FindControl<QSpinBox>(dialog, "speResizeHeight")),
          percent(FindControl<QDoubleSpinBox>(dialog, "speResizePercent")),
          onlyShrink(FindControl<QCheckBox>(dialog, "chkResizeOnlyShrink")),
          filter(FindControl<QComboBox>(dialog, "cmbResizeFilter")),
          turn(FindControl<QComboBox>(dialog, "cmbRotate")),
          flip(FindControl<QComboBox>(dialog, "cmbFlip")) {}

    // Keep is the answer when neither of the other two buttons is checked; the Keep button itself
    // is not looked at.
    TKind Kind() const { return scale->isChecked() ? TKind::Scale : fit->isChecked() ? TKind::Fit : TKind::Keep; }
    // Checks one button and leaves it to the radio buttons' exclusiveness to clear the others.
    // Choosing the kind that is already checked emits no toggle signal.
    void Choose(TKind kind) const { (kind == TKind::Scale ? scale : kind == TKind::Fit ? fit : keep)->setChecked(true); }

    QRadioButton* keep;
    QRadioButton* fit;
    QRadioButton* scale;
    QSpinBox* width;
    QSpinBox* height;
    QDoubleSpinBox* percent;
    QCheckBox* onlyShrink;
    QComboBox* filter;
    QComboBox* turn;
    QComboBox* flip;
};

// An empty value leaves the option unset instead of set to an empty text, so that the "keep" row
// can be compared with options that carry no size request.
TFormatOptions Resizing(const std::string& value) {
    TFormatOptions options;
    if (!value.empty()) options.Set(ResizeOption().Name, value);
    return options;
}

std::string ResizeOf(const TFormatOptions& options) { return options.Text(ResizeOption()); }

// The letter a control's text makes its access key: "Fit &within" gives 'w'.
QChar AccessKey(const QString& text) {
    // The bound stops one short of the end, so an ampersand in last place, with no letter after
    // it, makes no key, and an empty text is not read at all.
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != QLatin1Char('&')) continue;
        if (text[i + 1] != QLatin1Char('&')) return text[i + 1].toLower();
        // A doubled ampersand is a literal one. Skipping its second half keeps it from being
        // paired with what follows: "A && &B" gives 'b', not a space.
        ++i;
    }
    // A null character stands for "no access key"; callers test for it with isNull().
    return {};
}

}  // namespace

// Lets the test data table store and fetch TKind values. The macro specialises a template of the
// global namespace, so it has to stand outside the anonymous one, and before the columns that use
// the type.
Q_DECLARE_METATYPE(TKind)

class SizePageTest : public QObject {
    Q_OBJECT

private slots:
    // Each request shown by the controls, given back unchanged, and made again by setting the
    // controls on a page that started from keeping the size.
    void theControlsShowAndMakeEveryRequest_data() {
        // The column names and types must match the QFETCH lines of the test below, and each row
        // gives its values in this order. A 0 stands for a side that is not given, or for a number
        // the row's kind does not use.
        QTest::addColumn<QString>("value");
        QTest::addColumn<TKind>("kind");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<double>("percent");
        QTest::addColumn<bool>("onlyShrink");
        QTest::newRow("keep") << "" << TKind::Keep << 0 << 0 << 0.0 << false;
        QTest::newRow("box") << "800x600" << TKind::Fit << 800 << 600 << 0.0 << false;
        QTest::newRow("box, only shrink") << "800x600>" << TKind::Fit << 800 << 600 << 0.0 << true;
        QTest::newRow("width") << "800" << TKind::Fit << 800 << 0 << 0.0 << false;
        QTest::newRow("height, only shrink") << "x600>" << TKind::Fit << 0 << 600 << 0.0 << true;
        QTest::newRow("height") << "x600" << TKind::Fit << 0 << 600 << 0.0 << false;
        // A spin box clamps what it is given to its range, so this row also fails if the height
        // control stops short of 1000000.
        QTest::newRow("one pixel by the largest side") << "1x1000000" << TKind::Fit << 1 << 1000000 << 0.0 << false;
        QTest::newRow("percent") << "50%" << TKind::Scale << 0 << 0 << 50.0 << false;
        QTest::newRow("percent, only shrink") << "50%>" << TKind::Scale << 0 << 0 << 50.0 << true;
        QTest::newRow("fraction of a percent") << "12.5%" << TKind::Scale << 0 << 0 << 12.5 << false;
        QTest::newRow("growing") << "400%" << TKind::Scale << 0 << 0 << 400.0 << false;
    }
    void theControlsShowAndMakeEveryRequest() {
        QFETCH(QString, value);
        QFETCH(TKind, kind);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(double, percent);
        QFETCH(bool, onlyShrink);
        const std::string request = value.toStdString();
        // The canonical words are what the command line makes of them.
        if (!request.empty()) QCOMPARE(ResizeOption().Canonical(request).value_or("not allowed"), request);

        TfrmOutputOptions shown(2, Resizing(request));
        const SizeControls controls(shown);
        QCOMPARE(controls.Kind(), kind);
        // The numbers are compared just for the kind that uses them; in other rows the zeros are
        // fillers, not what the controls must show.
        if (kind == TKind::Fit) {
            QCOMPARE(controls.width->value(), width);
            QCOMPARE(controls.height->value(), height);
            if (width == 0) QCOMPARE(controls.width->text(), QStringLiteral("any"));
        }
        if (kind == TKind::Scale) QCOMPARE(controls.percent->value(), percent);
        QCOMPARE(controls.onlyShrink->isChecked(), onlyShrink);
        // Compares the whole option set, so a dialog that adds another option merely by being
        // opened fails here too.
        QVERIFY(shown.Options() == Resizing(request));

        // The way back: a second dialog starts without options, so its request can come from
        // nowhere but the controls set here.
        TfrmOutputOptions made(2, TFormatOptions{});
        const SizeControls set(made);
        set.Choose(kind);
        set.width->setValue(width);
        set.height->setValue(height);
        if (kind == TKind::Scale) set.percent->setValue(percent);
        set.onlyShrink->setChecked(onlyShrink);
        // The number must come out in its shortest form: 50.0 as "50%" and 12.5 as "12.5%",
        // without padding zeros.
        QCOMPARE(ResizeOf(made.Options()), request);
    }

    void aRequestTheControlsCannotShowFallsBack() {
        // Finer than the percentage's two decimals: given back whole until changed.
        TfrmOutputOptions fine(2, Resizing("33.333%"));
        const SizeControls controls(fine);
        QCOMPARE(controls.Kind(), TKind::Scale);
        // 33.333 rounded to the two decimals the control holds. Writing the request from this
        // number alone would turn it into "33.33%".
        QCOMPARE(controls.percent->value(), 33.33);
        QCOMPARE(controls.percent->text(), QStringLiteral("33.33 %"));
        QCOMPARE(ResizeOf(fine.Options()), std::string("33.333%"));
        controls.percent->setValue(40);
        QCOMPARE(ResizeOf(fine.Options()), std::string("40%"));
        // Back at the number first shown, the original words return, although the value was 40 in
        // between. What counts is whether the control shows the loaded value, not whether it was
        // ever touched.
        controls.percent->setValue(33.33);
        QCOMPARE(ResizeOf(fine.Options()), std::string("33.333%"));
        // Words that are no request show as keeping the size, and OK drops them.
        TfrmOutputOptions unusable(2, Resizing("large"));
        QCOMPARE(SizeControls(unusable).Kind(), TKind::Keep);
        QVERIFY(!unusable.Options().IsSet(ResizeOption().Name));
        // A box with neither side given asks for nothing.
        TfrmOutputOptions empty(2, Resizing("800x600"));
        // The kind stays on fitting here; the two zero sides alone must be enough to leave the
        // option unset.
        const SizeControls sides(empty);
        sides.width->setValue(0);
        sides.height->setValue(0);
        QVERIFY(!empty.Options().IsSet(ResizeOption().Name));
    }

    // The percentage reads and shows the user's decimal comma; the words keep their point.
    void aPercentageWithADecimalCommaIsWrittenWithAPoint() {
        TfrmOutputOptions dialog(2, TFormatOptions{});
        const SizeControls controls(dialog);
        // Set on this one control, so the result does not hang on the locale of the machine
        // running the test.
        controls.percent->setLocale(QLocale(QLocale::German, QLocale::Germany));
        controls.Choose(TKind::Scale);
        controls.percent->setValue(12.5);
        QCOMPARE(controls.percent->text(), QStringLiteral("12,5 %"));
        // With the old number selected, the keys typed next replace it instead of being inserted
        // into "12,5".
        controls.percent->selectAll();
        QTest::keyClicks(controls.percent, QStringLiteral("7,25"));
        // Read straight after typing, with no Enter and no change of focus, so the typed text must
        // already count.
        QCOMPARE(ResizeOf(dialog.Options()), std::string("7.25%"));
        controls.percent->setValue(2500);
        // Neither a thousands separator, which German writes as a point, nor padding decimals may
        // appear.
        QCOMPARE(controls.percent->text(), QStringLiteral("2500 %"));
    }

    void theControlsOfAKindAreEnabledWithIt() {
        TfrmOutputOptions dialog(2, TFormatOptions{});
        const SizeControls controls(dialog);
        // The first row checks the state the dialog opens in. The last returns to Keep after the
        // others, so that controls once enabled are seen to be disabled again.
        struct {
            TKind Kind;
            bool Sides, Percent, Resizing;
        } const cases[] = {
            {TKind::Keep, false, false, false},
            {TKind::Fit, true, false, true},
            {TKind::Scale, false, true, true},
            {TKind::Keep, false, false, false},
        };
        for (const auto& c : cases) {
            controls.Choose(c.Kind);
            QCOMPARE(controls.width->isEnabled(), c.Sides);
            QCOMPARE(controls.height->isEnabled(), c.Sides);
            QCOMPARE(controls.percent->isEnabled(), c.Percent);
            QCOMPARE(controls.onlyShrink->isEnabled(), c.Resizing);
            QCOMPARE(controls.filter->isEnabled(), c.Resizing);
            // Turning and flipping do not depend on the size request, so they stay available even
            // when the size is kept.
            QVERIFY(controls.turn->isEnabled());
            QVERIFY(controls.flip->isEnabled());
        }
        // Fitting within a box with no side given resizes nothing: no filter to choose.
        controls.Choose(TKind::Fit);
        // The filter must follow the side values as well as the kind: the loop above found it
        // enabled for this same kind.
        controls.width->setValue(0);
        controls.height->setValue(0);
        QVERIFY(!controls.filter->isEnabled());
        // Shown from the options, not only from clicks.
        TfrmOutputOptions resizing(2, Resizing("50%"));
        QVERIFY(SizeControls(resizing).filter->isEnabled());
        QVERIFY(SizeControls(resizing).onlyShrink->isEnabled());
    }

    void aPresetThatResizesShowsInTheControlsAndDefaultsKeepTheSize() {
        TfrmOutputOptions dialog(2, TFormatOptions{});
        const SizeControls controls(dialog);
        auto* presets = FindControl<QComboBox>(dialog, "cmbPreset");
        // Calls the handler directly with the index, which is looked up by the preset's full
        // visible text; renaming a preset means changing it here too.
        dialog.cmbPresetChange(presets->findText(QStringLiteral("Web: WebP, at most 2048 px, location removed")));
        QCOMPARE(controls.Kind(), TKind::Fit);
        QCOMPARE(controls.width->value(), 2048);
        QCOMPARE(controls.height->value(), 2048);
        QVERIFY(controls.onlyShrink->isChecked());
        QVERIFY(controls.filter->isEnabled());
        dialog.cmbPresetChange(presets->findText(QStringLiteral("Archive: lossless JPEG XL")));
        QCOMPARE(controls.Kind(), TKind::Keep);
        // A resizing preset is applied again before the defaults button is clicked, so that the
        // click has a size request to remove. It also shows that only-shrink from the first preset
        // does not linger.
        dialog.cmbPresetChange(presets->findText(QStringLiteral("Thumbnails: 256 px JPEG")));
        QCOMPARE(controls.width->value(), 256);
        QVERIFY(!controls.onlyShrink->isChecked());
        FindControl<QPushButton>(dialog, "btnDefaults")->click();
        QCOMPARE(controls.Kind(), TKind::Keep);
        QVERIFY(!dialog.Options().IsSet(ResizeOption().Name));
    }

    // What OK saves is the command line's --resize, --rotate and --flip: the same values, and
    // the same file.
    void theSavedSettingsAreTheCommandLinesOptions() {
        CleanSettings clean;
        QTemporaryDir folder;
        // The conversion writes beside its source, so it works on a copy. Source and output, a.png
        // and a.PNG, differ just in case.
        QVERIFY(QFile::copy(TestDataFolder() + QStringLiteral("/png/basn2c08.png"), folder.filePath("a.png")));
        TTestDesktop desktop;
        TfrmMain window(desktop);
        TfrmConvert progress;
        window.SetProgressWindow(&progress);
        FindControl<QComboBox>(window, "cmbGraphicFormat")->setCurrentIndex(2);
        // Plays the user in the modal dialog. It must be set before the options button is clicked,
        // because without it the test desktop answers Rejected.
        desktop.OnModal = [](QDialog& shown) {
            const SizeControls controls(shown);
            controls.Choose(TKind::Fit);
            controls.width->setValue(20);
            controls.height->setValue(0);
            controls.onlyShrink->setChecked(true);
            // Entries are found by their data, which holds the option's word, and not by the text
            // shown.
            controls.filter->setCurrentIndex(controls.filter->findData(QStringLiteral("mitchell")));
            controls.turn->setCurrentIndex(controls.turn->findData(QStringLiteral("90")));
            controls.flip->setCurrentIndex(controls.flip->findData(QStringLiteral("horizontal")));
            return int(QDialog::Accepted);
        };
        FindControl<QPushButton>(window, "btnOptions")->click();
        const TFormatOptions saved = LoadOutputOptions(*OpenProgramSettings());
        QCOMPARE(ResizeOf(saved), std::string("20>"));

        const std::vector<std::string> arguments = {"--resize", "20>", "--filter", "mitchell", "--rotate", "90",
                                                    "--flip", "horizontal"};
        TFormatOptionArguments reader;
        std::string problem;
        for (size_t i = 0; i < arguments.size(); ++i)
            QCOMPARE(reader.Read(arguments, i, problem), TFormatOptionArguments::TMatch::Taken);
        TFormatOptions given;
        QVERIFY(reader.Finish(given, problem));
        // Whole sets are compared, so a value saved by the dialog beyond these four would fail
        // here.
        QVERIFY(given == saved);

        window.AddFile(folder.filePath("a.png").toStdString());
        window.UpdateFileCount();
        FindControl<QPushButton>(window, "btnConvert")->click();
        // Kept in memory because the command line run below writes to the same path.
        const QByteArray fromTheWindow = TakeFile(folder.filePath("a.PNG"));
        // 32 × 32 fitted to 20 wide and turned.
        QCOMPARE(QImage::fromData(fromTheWindow).size(), QSize(20, 20));
        std::vector<std::string> command = {"-f", "png"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        command.push_back(folder.filePath("a.png").toStdString());
        std::ostringstream out, err;
        QCOMPARE(RunCommandLine(command, out, err, TCommandLineContext{}), 0);
        QCOMPARE(TakeFile(folder.filePath("a.PNG")), fromTheWindow);
    }

    // The page's access keys, and the dialog's own around the tabs, are each used once.
    void theSizePagesAccessKeysAreEachUsedOnce() {
        TfrmOutputOptions dialog(2, TFormatOptions{});
        auto* tabs = FindControl<QTabWidget>(dialog, "tabPages");
        const QWidget* page = FindControl<QWidget>(dialog, "pgSize");
        std::set<QChar> used;
        QStringList texts;
        const auto take = [&](const QWidget* control, const QString& text) {
            // Controls on the other tab pages are passed over, as they are not shown together with
            // this page; those outside the tabs count.
            if (tabs->isAncestorOf(control) && !page->isAncestorOf(control)) return;
            const QChar key = AccessKey(text);
            if (key.isNull()) return;
            // Added before the check, so that a failure message ends with the text whose key was
            // already taken.
            texts << text;
            // A failure here returns from the lambda alone; the loops go on, and the test still
            // counts as failed.
            QVERIFY2(used.insert(key).second, qPrintable(texts.join(QStringLiteral(" | "))));
        };
        for (const QAbstractButton* button : dialog.findChildren<QAbstractButton*>()) take(button, button->text());
        for (const QLabel* label : dialog.findChildren<QLabel*>()) take(label, label->text());
        // The page's own and the dialog's: the size, filter, turn, flip and the kinds of size.
        QVERIFY(texts.size() >= 12);
    }
};

// Adds a factory to the registry during static initialisation; main creates the object later, once
// the application exists.
VARNEL_REGISTER_QTEST(SizePageTest);
#include "SizePageTest.moc"

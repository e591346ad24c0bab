// Photographs every window of the desktop program on a real display, for looking at them and
// for the documentation. Run under a virtual X server:
//   xvfb-run -a -s "-screen 0 1024x768x24" varnel-screenshots OUTPUT-FOLDER [TESTDATA-FOLDER]
// The run's boxes and the modal windows are shown without blocking, photographed and closed.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <cstdio>

#include "../FindControl.h"
#include "app/AboutFrm.h"
#include "app/AnimationPlayer.h"
#include "app/Application.h"
#include "app/ConvertFrm.h"
#include "app/MainFrm.h"
#include "app/OpenPictureDialog.h"
#include "app/OutputOptionsFrm.h"
#include "app/QtDesktop.h"
#include "app/run/ConvertRun.h"
#include "app/run/FormatUnits.h"

using namespace varnel;
using varnel::test::FindControl;

namespace {

QString outputFolder;

// The screen as the X server has it, cut to the rectangle around the given windows.
void Photograph(const QString& name, const QList<QWidget*>& windows, bool pumpEvents = true) {
    if (pumpEvents) QTest::qWait(300);
    QRect area;
    for (QWidget* window : windows)
        if (window->isVisible()) area = area.united(window->frameGeometry());
    area = area.adjusted(-8, -8, 8, 8).intersected(QGuiApplication::primaryScreen()->geometry());
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    const QString path = QDir(outputFolder).filePath(name);
    if (!shot.save(path)) std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    else std::printf("%s\n", qPrintable(path));
}

// Shows boxes and modal windows without blocking and photographs them with what lies behind.
class TPhotographingDesktop : public TQtDesktop {
public:
    QList<QWidget*> Behind;
    int BoxNumber = 0;

    TModalResult MessageDlg(const std::string& text, TMsgDlgType kind, TMsgDlgButtons buttons) override {
        ++BoxNumber;
        if (BoxNumber == 1) {
            // Nothing has turned the event loop since the run painted its window: what is on
            // the screen now is what the run's forced repaint put there.
            Photograph(QStringLiteral("progress-window.png"), Behind, false);
        }
        QMessageBox box(QApplication::activeWindow());
        PrepareMessageBox(box, text, kind, buttons);
        box.show();
        QList<QWidget*> windows = Behind;
        windows << &box;
        Photograph(QStringLiteral("box-%1.png").arg(BoxNumber), windows);
        box.close();
        return TModalResult::mrOk;
    }

    // The summary with its Details... button, then the list behind that button.
    void ShowSummary(const std::string& text, const TRunSummary& summary) override {
        ++BoxNumber;
        QMessageBox box(QApplication::activeWindow());
        PrepareMessageBox(box, SummaryText(text, summary), TMsgDlgType::mtInformation, mbOKOnly);
        const std::string details = SummaryDetails(summary);
        if (!details.empty()) box.addButton(QStringLiteral("&Details..."), QMessageBox::ActionRole);
        box.show();
        QList<QWidget*> windows = Behind;
        windows << &box;
        Photograph(QStringLiteral("box-%1-summary.png").arg(BoxNumber), windows);
        box.close();
        if (details.empty()) return;
        const std::unique_ptr<QDialog> list = MakeDetailsWindow(QApplication::activeWindow(), text, details);
        list->show();
        windows.back() = list.get();
        Photograph(QStringLiteral("box-%1-details.png").arg(BoxNumber), windows);
        list->close();
    }

    void ShowTopLevelError(const std::string& message) override {
        QMessageBox box(QApplication::activeWindow());
        PrepareTopLevelErrorBox(box, message);
        box.show();
        QList<QWidget*> windows = Behind;
        windows << &box;
        Photograph(QStringLiteral("error-display.png"), windows);
        box.close();
    }

    int ExecuteModal(QDialog& dialog) override {
        dialog.show();
        QList<QWidget*> windows = Behind;
        windows << &dialog;
        if (OnShown) OnShown(dialog);
        Photograph(QStringLiteral("%1.png").arg(dialog.objectName()), windows);
        dialog.hide();
        return QDialog::Rejected;
    }

    std::function<void(QDialog&)> OnShown;
};

bool CopyFile(const QString& from, const QString& to) {
    QFile::remove(to);
    if (QFile::copy(from, to)) return true;
    std::fprintf(stderr, "cannot copy %s\n", qPrintable(from));
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    InitializeFormatUnits();
    TApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTPUT-FOLDER [TESTDATA-FOLDER]\n", argv[0]);
        return 2;
    }
    outputFolder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(outputFolder);
    // The options dialog reads and writes the program's settings: not the user's.
    QTemporaryDir settingsFolder;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsFolder.path());
    const QDir testData(argc > 2 ? QString::fromLocal8Bit(argv[2])
                                 : qEnvironmentVariable("VARNEL_TESTDATA", QString::fromUtf8(VARNEL_DEFAULT_TESTDATA)));

    // A folder of pictures, copied from the third-party test images.
    QTemporaryDir temporary;
    QDir(temporary.path()).mkdir(QStringLiteral("Pictures"));
    const QDir pictures(temporary.filePath(QStringLiteral("Pictures")));
    CopyFile(testData.filePath("jpeg/baseline-444_rocket_640x427.jpg"), pictures.filePath("rocket.jpg"));
    CopyFile(testData.filePath("jpeg/grey_cat_512x512.jpg"), pictures.filePath("Cat.jpg"));
    CopyFile(testData.filePath("png/basn2c08.png"), pictures.filePath("colours.png"));
    CopyFile(testData.filePath("gif/real/earthris.gif"), pictures.filePath("earthrise.gif"));
    CopyFile(testData.filePath("bmp/g/rgb24.bmp"), pictures.filePath("suite.bmp"));
    CopyFile(testData.filePath("gif/real/aero.gif"), pictures.filePath("aero.gif"));
    QFile source(testData.filePath("bmp/g/rgb24.bmp"));
    if (source.open(QIODevice::ReadOnly)) {
        QFile cut(pictures.filePath("cut-short.bmp"));
        if (cut.open(QIODevice::WriteOnly)) cut.write(source.read(source.size() / 2));
    }

    TPhotographingDesktop desktop;
    application.SetDesktop(&desktop);
    TfrmMain frmMain(desktop);
    auto* lstFiles = FindControl<QListWidget>(frmMain, "lstFiles");
    auto* cmbGraphicFormat = FindControl<QComboBox>(frmMain, "cmbGraphicFormat");
    auto* btnAddFiles = FindControl<QPushButton>(frmMain, "btnAddFiles");
    auto* btnConvert = FindControl<QPushButton>(frmMain, "btnConvert");
    auto* btnInfo = FindControl<QPushButton>(frmMain, "btnInfo");
    auto* frmAbout = new TfrmAbout(desktop, &frmMain);
    auto* frmConvert = new TfrmConvert(&frmMain);
    frmMain.SetAboutWindow(frmAbout);
    frmMain.SetProgressWindow(frmConvert);
    frmMain.show();
    if (!QTest::qWaitForWindowExposed(&frmMain)) std::fprintf(stderr, "the main window did not appear\n");
    desktop.Behind = {&frmMain};

    for (const char* name : {"rocket.jpg", "Cat.jpg", "colours.png", "earthrise.gif", "suite.bmp"})
        frmMain.AddFile(pictures.filePath(name).toStdString());
    // An entry longer than the list is wide: its middle gives way, its file name stays.
    const QString deep = pictures.filePath(QStringLiteral("Holidays 2026/Italy, the long trip/Day 3 - Florence/camera"));
    QDir().mkpath(deep);
    CopyFile(pictures.filePath("rocket.jpg"), deep + QStringLiteral("/IMG_20260714_181502.jpg"));
    frmMain.AddFile((deep + QStringLiteral("/IMG_20260714_181502.jpg")).toStdString());
    frmMain.UpdateFileCount();
    lstFiles->item(1)->setSelected(true);
    Photograph(QStringLiteral("main-window.png"), {&frmMain});

    btnInfo->click();

    // The options dialog for each destination format, named after the format.
    auto* btnOptions = FindControl<QPushButton>(frmMain, "btnOptions");
    const std::vector<const TFormatDescriptor*> destinations = DestinationFormats();
    for (size_t format = 0; format < destinations.size(); ++format) {
        cmbGraphicFormat->setCurrentIndex(static_cast<int>(format));
        desktop.OnShown = [&](QDialog& shown) {
            shown.setObjectName(QStringLiteral("options-%1").arg(QString::fromStdString(destinations[format]->Words.front())));
        };
        btnOptions->click();
    }
    // The pages of the conversion's own steps, after the format's.
    for (size_t page = 0; page < ProgramOptionPages().size(); ++page) {
        desktop.OnShown = [&](QDialog& shown) {
            shown.setObjectName(QStringLiteral("options-%1-tab").arg(QString::fromStdString(ProgramOptionPages()[page].Title).toLower()));
            FindControl<QTabWidget>(shown, "tabPages")->setCurrentIndex(static_cast<int>(page) + 1);
        };
        btnOptions->click();
    }
    // The Size page as a preset that resizes fills it.
    desktop.OnShown = [&](QDialog& shown) {
        shown.setObjectName(QStringLiteral("options-size-tab-web-preset"));
        auto& options = static_cast<TfrmOutputOptions&>(shown);
        auto* presets = FindControl<QComboBox>(shown, "cmbPreset");
        options.cmbPresetChange(presets->findText(QStringLiteral("Web: WebP, at most 2048 px, location removed")));
        FindControl<QTabWidget>(shown, "tabPages")->setCurrentWidget(FindControl<QWidget>(shown, "pgSize"));
    };
    btnOptions->click();
    // Its Output page, and the presets' list open.
    desktop.OnShown = [&](QDialog& shown) {
        shown.setObjectName(QStringLiteral("options-output-tab"));
        auto* tabs = FindControl<QTabWidget>(shown, "tabPages");
        tabs->setCurrentIndex(tabs->count() - 1);
    };
    btnOptions->click();
    desktop.OnShown = [&](QDialog& shown) {
        shown.setObjectName(QStringLiteral("options-presets"));
        QTimer::singleShot(200, [&shown] { FindControl<QComboBox>(shown, "cmbPreset")->showPopup(); });
    };
    btnOptions->click();
    desktop.OnShown = nullptr;
    cmbGraphicFormat->setCurrentIndex(0);

    TOpenPictureDialog& dialog = frmMain.OpenPictureDialog();
    dialog.setObjectName(QStringLiteral("open-picture-dialog"));
    dialog.resize(820, 440);
    dialog.setDirectory(pictures.path());
    // The photograph when it loads, else a bitmap (while no JPEG reader is registered).
    QString previewed = QStringLiteral("rocket.jpg");
    dialog.ShowPreviewOf(pictures.filePath(previewed));
    if (!dialog.PreviewButton->isEnabled()) previewed = QStringLiteral("suite.bmp");
    desktop.OnShown = [&](QDialog& shown) {
        if (&shown != &dialog) return;
        QTest::qWait(300);
        dialog.selectFile(previewed);
        dialog.ShowPreviewOf(pictures.filePath(previewed));
    };
    btnAddFiles->click();
    desktop.OnShown = nullptr;

    dialog.ShowPreviewOf(pictures.filePath(previewed));
    TPreviewWindow preview(dialog.ImageCtrl->Image(), &frmMain);
    preview.setObjectName(QStringLiteral("preview-window"));
    desktop.ExecuteModal(preview);

    // The Preview window of an animated GIF, photographed twice while it plays.
    dialog.ShowPreviewOf(pictures.filePath("aero.gif"));
    TAnimationPlayer* animation = dialog.Animation();
    TPreviewWindow animated(dialog.ImageCtrl->Image(), &frmMain, animation != nullptr ? &animation->Graphic() : nullptr);
    animated.show();
    Photograph(QStringLiteral("preview-window-animated-1.png"), {&frmMain, &animated});
    Photograph(QStringLiteral("preview-window-animated-2.png"), {&frmMain, &animated});
    animated.close();
    dialog.ShowPreviewOf(QString());

    // A run over a good and a broken file: the progress window, the error box, the summary.
    lstFiles->clear();
    frmMain.AddFile(pictures.filePath("suite.bmp").toStdString());
    frmMain.AddFile(pictures.filePath("cut-short.bmp").toStdString());
    frmMain.UpdateFileCount();
    desktop.Behind = {&frmMain, frmConvert};
    btnConvert->click();
    desktop.Behind = {&frmMain};

    // A long run: many photographs with two broken files early among them. Its error boxes are
    // photographed as they come (in list order). Then, with nothing but the run's own waiting
    // turning the event loop, the main window is covered and uncovered (it must repaint) and
    // Stop is pressed: the files not started stay in the list.
    lstFiles->clear();
    // 64 photographs of 13 megapixels, which take seconds each.
    CopyFile(testData.filePath("jpeg/large-13mp_3120x4208.jpg"), pictures.filePath("large.jpg"));
    for (int copy = 0; copy < 64; ++copy) {
        const QString name = QStringLiteral("long-%1.jpg").arg(copy, 3, 10, QLatin1Char('0'));
        CopyFile(pictures.filePath("large.jpg"), pictures.filePath(name));
        frmMain.AddFile(pictures.filePath(copy == 10 || copy == 12 ? QStringLiteral("cut-short.bmp") : name).toStdString());
    }
    frmMain.UpdateFileCount();
    cmbGraphicFormat->setCurrentIndex(2);
    desktop.BoxNumber = 10;
    desktop.Behind = {&frmMain, frmConvert};
    QWidget cover;
    cover.setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    cover.setStyleSheet(QStringLiteral("background: #402060"));
    QTimer::singleShot(1500, [&] {
        Photograph(QStringLiteral("long-run-1.png"), {&frmMain, frmConvert}, false);
        cover.setGeometry(frmMain.frameGeometry());
        cover.show();
    });
    QTimer::singleShot(2000, [&] {
        Photograph(QStringLiteral("long-run-2-covered.png"), {&frmMain, frmConvert}, false);
        cover.hide();
    });
    QTimer::singleShot(2500, [&] {
        Photograph(QStringLiteral("long-run-3-uncovered.png"), {&frmMain, frmConvert}, false);
        FindControl<QPushButton>(*frmConvert, "btnStop")->click();
        Photograph(QStringLiteral("long-run-4-stopping.png"), {&frmMain, frmConvert}, false);
    });
    btnConvert->click();
    desktop.Behind = {&frmMain};
    Photograph(QStringLiteral("long-run-5-after-stop.png"), {&frmMain});

    cmbGraphicFormat->setCurrentIndex(-1);
    btnConvert->click();
    FinalizeFormatUnits();
    return 0;
}

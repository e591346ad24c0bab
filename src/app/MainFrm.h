// TfrmMain, the main window: the sorted list of files to convert with its counter, buttons to
// add and remove files, the destination format with its options, and the buttons that convert,
// show the About window and quit. Files also arrive by drag and drop from a file manager.
#pragma once

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "app/Desktop.h"
#include "app/run/ConvertRun.h"
#include "app/run/OutputPlace.h"

class QMimeData;

namespace varnel {

class TOpenPictureDialog;

class TfrmMain : public QWidget {
    Q_OBJECT

public:
    explicit TfrmMain(IDesktop& desktop, QWidget* parent = nullptr);
    ~TfrmMain() override;

    // The windows created after this one at start-up (borrowed).
    void SetAboutWindow(QDialog* about) { frmAbout_ = about; }
    void SetProgressWindow(IProgressWindow* progress) { frmConvert_ = progress; }
    // Files a run converts at once; one per core unless set.
    void SetJobCount(int jobs) { jobs_ = jobs; }
    // The window's place among the program's windows: the first opens centred, each later one
    // a step below and to the right of the one before.
    void SetCascadeStep(int step) { cascadeStep_ = step; }

    void FormCreate();
    // Adds every local file the drop carries, and the pictures under every folder it carries;
    // anything else it carries is ignored.
    void HandleFileDrop(const QMimeData& drop);
    // Adds each path, a folder as the pictures under it, then updates the counter.
    void AddPaths(const std::vector<std::string>& paths);
    // Paths a later start of the program handed over: added at once and the window raised,
    // or, while a run works on the list, kept until the run ends.
    void ReceivePaths(const std::vector<std::string>& paths);
    void btnAddFilesClick();
    void btnRemoveFilesClick();
    // Opens the options of the chosen format; OK keeps them for every later run and session.
    void btnOptionsClick();
    void btnConvertClick();
    void btnInfoClick();
    void btnQuitClick();
    // Brings the counter and the Remove and Convert buttons in line with the list.
    void UpdateFileCount();

    // Inserts a path at its sorted place (case ignored; after equal paths) with mark 0; a
    // picture found under a dropped folder is given that folder, whose tree an output folder
    // mirrors.
    void AddFile(const std::string& path, const std::string& droppedFolder = {});
    // The entries in list order, paths as the file system knows them.
    std::vector<TFileListEntry> Entries() const;
    // The options every run hands to its destinations, as read from the program's settings
    // when the window was made or as last chosen.
    const TFormatOptions& OutputOptions() const { return outputOptions_; }
    const TOutputPlace& OutputPlace() const { return outputPlace_; }
    // The open-picture dialog, created when first needed.
    TOpenPictureDialog& OpenPictureDialog();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // Enter presses the focused button, or else the default button "&Convert it!".
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    template <typename Handler>
    void Connect(QPushButton* button, Handler handler);

    // The controls, children of the window; each carries the name the window is known by as
    // its objectName ("lstFiles", "Panel2", ...), by which tests and tools find it.
    // Upper part, above the format panel: the list with its caption, tip, buttons and counter.
    QWidget* fileListPanel_;
    QLabel* filesLabel_;
    QLabel* dragAndDropTipLabel_;
    QListWidget* lstFiles_;
    QPushButton* btnAddFiles_;
    QPushButton* btnRemoveFiles_;
    QLabel* lblFileCount_;
    // Along the bottom edge: the destination format, then the row of command buttons, each
    // under a line.
    QWidget* formatPanel_;
    QFrame* formatPanelLine_;
    QLabel* formatLabel_;
    QComboBox* cmbGraphicFormat_;
    QPushButton* btnOptions_;
    // "Saved next to each picture", "Saved in ~/Pictures/web".
    QLabel* lblOutputPlace_;
    QWidget* commandPanel_;
    QFrame* commandPanelLine_;
    QPushButton* btnConvert_;
    QPushButton* btnInfo_;
    QPushButton* btnQuit_;

    IDesktop& desktop_;
    QDialog* frmAbout_ = nullptr;
    IProgressWindow* frmConvert_ = nullptr;
    std::unique_ptr<TOpenPictureDialog> dlgOpenPicture_;
    bool shown_ = false;
    int cascadeStep_ = 0;
    int jobs_;
    bool runGoing_ = false;
    std::vector<std::string> receivedDuringRun_;
    TFormatOptions outputOptions_;
    TOutputPlace outputPlace_;

    void ShowOutputPlace();
};

// Local file paths among a drop's URLs, in the order dropped.
std::vector<std::string> DroppedPaths(const QMimeData& drop);

}  // namespace varnel

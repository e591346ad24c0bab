/*
 * Runs the main window: a sorted list of files, a destination format with its options, and the
 * conversion of the list. Paths from the file dialog, from drops and from later program starts all
 * pass through AddFile, which stores the path's bytes and its dropped folder on the list item. The
 * convert handler reads them back, works out the output folders and lends the list to the run.
 * Paths received while the run goes on wait in receivedDuringRun_ and join the list after it. Code
 * that changes the list calls UpdateFileCount afterwards, which keeps the counter and the buttons
 * in step.
 */
#include "app/MainFrm.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QKeyEvent>
#include <QMimeData>
#include <QUrl>
#include <cmath>
#include <utility>

#include "app/Anchors.h"
#include "app/DesignFont.h"
#include "app/InstanceChannel.h"
#include "app/ListWidgetFileList.h"
#include "app/OpenPictureDialog.h"
#include "app/OutputOptionsFrm.h"
#include "app/OutputOptionsSettings.h"
#include "app/QtRunWaiter.h"
#include "app/RunInputGuard.h"
#include "app/WindowPlacement.h"
#include "app/run/FolderScan.h"
#include "app/run/JobCount.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"

namespace varnel {

namespace {

// The line under the format that says where the outputs go, and the height it adds to the
// format panel and the window.
constexpr int kOutputPlaceHeight = 16;
// The window's outer size at 96 dots per inch, which is also its minimum size.
constexpr int kOuterWidth = 475;
constexpr int kOuterHeight = 322 + kOutputPlaceHeight;
// The format panel runs along the bottom edge of the window, and the panel of command buttons
// along the bottom edge of the format panel; the file list panel fills the space above.
constexpr int kFormatPanelHeight = 87 + kOutputPlaceHeight;
constexpr int kCommandPanelHeight = 42;
// 103 - 42 = 61, measured from the top of the format panel. The output place line ends at 38 + 14
// = 52 and so stays clear of the command buttons.
constexpr int kCommandPanelTop = kFormatPanelHeight - kCommandPanelHeight;
// The file list, and the counter under it, right-aligned so that its right edge is the list's.
constexpr QRect kFileListGeometry(16, 32, 436, 129);
constexpr int kFileListRight = kFileListGeometry.x() + kFileListGeometry.width();
constexpr int kFileCountLeft = 345;

// For showing and sorting alone. The way back from the decoded text need not give the same bytes,
// so file access goes by the bytes under kPathRole.
QString DisplayPath(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

// Like the other makers here, returns a child that its parent widget owns and deletes; the
// geometry is relative to that parent.
QWidget* MakePanel(QWidget* parent, const QString& name, const QRect& geometry) {
    auto* panel = new QWidget(parent);
    panel->setObjectName(name);
    panel->setGeometry(geometry);
    return panel;
}

QLabel* MakeLabel(QWidget* parent, const QString& name, const QString& text, int x, int y) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    label->move(x, y);
    // The size comes from the font the label has now, inherited from the window, so the window's
    // font must be set before any label is made.
    label->adjustSize();
    return label;
}

QPushButton* MakeButton(QWidget* parent, const QString& name, const QString& text, const QRect& geometry,
                        const QString& picture = {}) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    if (!picture.isEmpty()) {
        button->setIcon(QIcon(picture));
        button->setIconSize(QSize(16, 16));
    }
    button->setGeometry(geometry);
    return button;
}

// A sunken line along the top edge of a panel.
QFrame* MakeTopLine(QWidget* parent, const QString& name) {
    auto* line = new QFrame(parent);
    line->setObjectName(name);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setGeometry(0, 0, parent->width(), 2);
    return line;
}

// At a scale factor that is not whole (1.5), the style's sunken frame loses its right line
// under the scroll bar, which rounds over it; a plain one-line box keeps all four sides.
void KeepFrameBesideScrollBars(QListWidget* list) {
    const qreal ratio = list->devicePixelRatioF();
    // Ratios such as 1 or 2 equal their floor and keep the style's frame; 1.5 has the floor 1 and
    // goes on to the plain box.
    if (ratio == std::floor(ratio)) return;
    list->setFrameShape(QFrame::Box);
    list->setLineWidth(1);
}

// The item belongs to no list yet; insertItem in AddFile hands it to the widget. Its text is what
// AddFile compares to find the place of later entries.
QListWidgetItem* MakeItem(const TFileListEntry& entry, const std::string& droppedFolder) {
    auto* item = new QListWidgetItem(DisplayPath(entry.Path));
    item->setData(kPathRole, QByteArray::fromStdString(entry.Path));
    item->setData(kMarkRole, entry.ConvertedMark);
    item->setData(kFolderRole, QByteArray::fromStdString(droppedFolder));
    // The list shows long paths without their middle; the whole path is the entry's tooltip.
    item->setToolTip(DisplayPath(entry.Path));
    return item;
}

}  // namespace

std::vector<std::string> DroppedPaths(const QMimeData& drop) {
    std::vector<std::string> paths;
    for (const QUrl& url : drop.urls()) {
        // Web addresses and other remote links are passed over, so a drop made up of nothing else
        // gives an empty result, which the drag events take as a reason not to accept it.
        if (!url.isLocalFile()) continue;
        const QString path = url.toLocalFile();
        if (!path.isEmpty()) paths.push_back(QFile::encodeName(path).toStdString());
    }
    return paths;
}

template <typename Handler>
void TfrmMain::Connect(QPushButton* button, Handler handler) {
    // Clicks run inside RunHandler, as drops do, so a handler may throw. With this window as the
    // connection's context, the connection ends with the window. The handler is captured by value
    // because it is called long after Connect has returned.
    connect(button, &QPushButton::clicked, this, [this, handler] { RunHandler(desktop_, [&] { (this->*handler)(); }); });
}

// The order matters: the font comes first because label sizes depend on it, the panels before the
// controls placed in them, and all design geometry before the anchors. FormCreate comes last, as
// it fills controls made here.
TfrmMain::TfrmMain(IDesktop& desktop, QWidget* parent) : QWidget(parent), desktop_(desktop), jobs_(DefaultJobCount()) {
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Varnel - The graphic converter"));
    setFont(DesignFont(8));
    // A widget's size leaves out the window frame, so the outer design size has to be turned into
    // a client size before it can serve resize and the minimum size.
    const QSize clientSize = ClientSizeOfSizingWindow(kOuterWidth, kOuterHeight);
    resize(clientSize);
    setMinimumSize(clientSize);

    fileListPanel_ = MakePanel(this, QStringLiteral("Panel2"),
                               QRect(0, 0, clientSize.width(), clientSize.height() - kFormatPanelHeight));
    formatPanel_ =
        MakePanel(this, QStringLiteral("Panel1"),
                  QRect(0, clientSize.height() - kFormatPanelHeight, clientSize.width(), kFormatPanelHeight));
    commandPanel_ = MakePanel(formatPanel_, QStringLiteral("Panel3"),
                              QRect(0, kCommandPanelTop, clientSize.width(), kCommandPanelHeight));

    filesLabel_ = MakeLabel(fileListPanel_, QStringLiteral("Label1"), QStringLiteral("&Files to convert:"), 16, 14);
    // This label gets no buddy, so QLabel shows the ampersand in its text as it stands instead of
    // taking it for a shortcut mark.
    dragAndDropTipLabel_ = new QLabel(QStringLiteral("Tip: Use the button or Drag&Drop to add files."), fileListPanel_);
    dragAndDropTipLabel_->setObjectName(QStringLiteral("Label2"));
    dragAndDropTipLabel_->setAlignment(Qt::AlignRight | Qt::AlignTop);
    dragAndDropTipLabel_->setGeometry(240, 14, 215, dragAndDropTipLabel_->sizeHint().height());

    lstFiles_ = new QListWidget(fileListPanel_);
    lstFiles_->setObjectName(QStringLiteral("lstFiles"));
    lstFiles_->setGeometry(kFileListGeometry);
    lstFiles_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lstFiles_->setToolTip(QStringLiteral("List of all files to convert"));
    // The file name at the end of a long path stays in sight: the entries are cut in the
    // middle to the list's width instead of scrolling sideways.
    lstFiles_->setTextElideMode(Qt::ElideMiddle);
    lstFiles_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    KeepFrameBesideScrollBars(lstFiles_);
    filesLabel_->setBuddy(lstFiles_);

    btnAddFiles_ = MakeButton(fileListPanel_, QStringLiteral("btnAddFiles"), QStringLiteral("&Add files..."),
                              QRect(16, 168, 153, 25), QStringLiteral(":/add.svg"));
    btnAddFiles_->setToolTip(QStringLiteral("Add a graphic file to the list"));
    btnRemoveFiles_ =
        MakeButton(fileListPanel_, QStringLiteral("btnRemoveFiles"), QStringLiteral("&Remove selected files"),
                   QRect(184, 168, 153, 25), QStringLiteral(":/remove.svg"));
    btnRemoveFiles_->setToolTip(QStringLiteral("Remove the selected files from the list"));
    btnRemoveFiles_->setEnabled(false);

    // Right-aligned at 363 in the layout's font, which puts its right edge under the list's.
    lblFileCount_ = new QLabel(QStringLiteral("No files to convert."), fileListPanel_);
    lblFileCount_->setObjectName(QStringLiteral("lblFileCount"));
    lblFileCount_->setAlignment(Qt::AlignRight | Qt::AlignTop);
    lblFileCount_->setGeometry(kFileCountLeft, 174, kFileListRight - kFileCountLeft,
                               lblFileCount_->sizeHint().height());

    formatPanelLine_ = MakeTopLine(formatPanel_, QStringLiteral("Bevel2"));
    formatLabel_ = MakeLabel(formatPanel_, QStringLiteral("Label3"),
                             QStringLiteral("Choose a destination graphic &format:"), 16, 16);
    cmbGraphicFormat_ = new QComboBox(formatPanel_);
    cmbGraphicFormat_->setObjectName(QStringLiteral("cmbGraphicFormat"));
    // The position in the combo box is the format's identity: btnConvertClick passes it to
    // DestinationAt, and it is also the number saved in the settings. Sorting or leaving out
    // entries here would make it point to another format.
    for (const TFormatDescriptor* format : DestinationFormats())
        cmbGraphicFormat_->addItem(QString::fromStdString(format->ComboText));
    // The combo box leaves room at its right for the options of the format it shows.
    cmbGraphicFormat_->setGeometry(200, 14, 163, 21);
    formatLabel_->setBuddy(cmbGraphicFormat_);
    btnOptions_ = MakeButton(formatPanel_, QStringLiteral("btnOptions"), QStringLiteral("&Options..."),
                             QRect(371, 12, 80, 25));
    btnOptions_->setToolTip(QStringLiteral("Palette, dithering and quality of the chosen format, the size, "
                                           "where the outputs go, and presets of them all"));
    lblOutputPlace_ = new QLabel(formatPanel_);
    lblOutputPlace_->setObjectName(QStringLiteral("lblOutputPlace"));
    lblOutputPlace_->setGeometry(200, 38, 251, kOutputPlaceHeight - 2);
    // A folder's name may contain characters that look like markup, which automatic detection
    // could render as rich text.
    lblOutputPlace_->setTextFormat(Qt::PlainText);

    commandPanelLine_ = MakeTopLine(commandPanel_, QStringLiteral("Bevel1"));
    btnConvert_ = MakeButton(commandPanel_, QStringLiteral("btnConvert"), QStringLiteral("&Convert it!"),
                             QRect(16, 9, 137, 25), QStringLiteral(":/convert.svg"));
    btnConvert_->setFont(DesignFont(8, true));
    // Enter triggers a default button by itself only in a QDialog; this window is a plain QWidget,
    // so keyPressEvent does that work.
    btnConvert_->setDefault(true);
    // The list starts empty, so there is nothing to convert or remove. UpdateFileCount enables
    // both buttons once entries exist.
    btnConvert_->setEnabled(false);
    btnInfo_ = MakeButton(commandPanel_, QStringLiteral("btnInfo"), QStringLiteral("&Info..."), QRect(168, 9, 137, 25));
    btnQuit_ = MakeButton(commandPanel_, QStringLiteral("btnQuit"), QStringLiteral("&Quit"), QRect(320, 9, 137, 25));
    btnQuit_->setToolTip(QStringLiteral("Sniff!"));

    // Extra height goes to the file list panel, while the format panel keeps its height and
    // follows the bottom edge. Inside the panels, controls at the right move or stretch with the
    // width.
    SetAnchors(fileListPanel_, akAll);
    SetAnchors(formatPanel_, akLeft | akRight | akBottom);
    SetAnchors(commandPanel_, akLeft | akRight | akBottom);
    SetAnchors(formatPanelLine_, akLeft | akTop | akRight);
    SetAnchors(commandPanelLine_, akLeft | akTop | akRight);
    SetAnchors(filesLabel_, akLeft | akTop);
    SetAnchors(dragAndDropTipLabel_, akTop | akRight);
    SetAnchors(lstFiles_, akAll);
    SetAnchors(btnAddFiles_, akLeft | akBottom);
    SetAnchors(btnRemoveFiles_, akLeft | akBottom);
    SetAnchors(lblFileCount_, akRight | akBottom);
    SetAnchors(formatLabel_, akLeft | akTop);
    SetAnchors(cmbGraphicFormat_, akLeft | akTop | akRight);
    SetAnchors(btnOptions_, akTop | akRight);
    SetAnchors(lblOutputPlace_, akLeft | akTop | akRight);
    for (QWidget* button : {btnConvert_, btnInfo_, btnQuit_}) SetAnchors(button, akLeft | akTop);

    setTabOrder(lstFiles_, btnAddFiles_);
    setTabOrder(btnAddFiles_, btnRemoveFiles_);
    setTabOrder(btnRemoveFiles_, cmbGraphicFormat_);
    setTabOrder(cmbGraphicFormat_, btnOptions_);
    setTabOrder(btnOptions_, btnConvert_);
    setTabOrder(btnConvert_, btnInfo_);
    setTabOrder(btnInfo_, btnQuit_);

    Connect(btnAddFiles_, &TfrmMain::btnAddFilesClick);
    Connect(btnRemoveFiles_, &TfrmMain::btnRemoveFilesClick);
    Connect(btnOptions_, &TfrmMain::btnOptionsClick);
    Connect(btnConvert_, &TfrmMain::btnConvertClick);
    Connect(btnInfo_, &TfrmMain::btnInfoClick);
    Connect(btnQuit_, &TfrmMain::btnQuitClick);

    FormCreate();
}

// Defined where TOpenPictureDialog is a complete type, as dlgOpenPicture_ needs to delete it. The
// member goes before the QWidget base deletes its children, so the dialog, though also a child, is
// deleted once.
TfrmMain::~TfrmMain() = default;

void TfrmMain::FormCreate() {
    const std::unique_ptr<QSettings> settings = OpenProgramSettings();
    // The format the user chose last time; BMP the first time.
    cmbGraphicFormat_->setCurrentIndex(LoadDestinationIndex(*settings));
    // The activated signal comes from the user's choice and not from setCurrentIndex, so restoring
    // the index above saves nothing. The settings are opened anew because the local object is gone
    // by the time the user chooses.
    connect(cmbGraphicFormat_, &QComboBox::activated, this,
            [](int index) { SaveDestinationIndex(*OpenProgramSettings(), index); });
    outputOptions_ = LoadOutputOptions(*settings);
    outputPlace_ = LoadOutputPlace(*settings);
    ShowOutputPlace();
    setAcceptDrops(true);
}

// Call it after any change to outputPlace_. The text is cut in the middle to the label's present
// width, which keeps both the start of the path and its last folder in view; the tooltip has it
// whole.
void TfrmMain::ShowOutputPlace() {
    const std::string line = OutputPlaceLine(outputPlace_, QDir::homePath().toStdString());
    const QString shown = DisplayPath(line);
    lblOutputPlace_->setText(lblOutputPlace_->fontMetrics().elidedText(shown, Qt::ElideMiddle, lblOutputPlace_->width()));
    lblOutputPlace_->setToolTip(shown);
}

void TfrmMain::HandleFileDrop(const QMimeData& drop) { AddPaths(DroppedPaths(drop)); }

void TfrmMain::AddPaths(const std::vector<std::string>& paths) {
    // The counter follows whatever was added, even when a later folder cannot be read.
    struct CountOnExit {
        TfrmMain& window;
        ~CountOnExit() { window.UpdateFileCount(); }
    } countOnExit{*this};
    for (const std::string& path : paths) {
        if (!IsFolder(path)) {
            AddFile(path);
            continue;
        }
        // The folder travels with the picture so that btnConvertClick can later mirror the
        // picture's place below it. Files given directly carry an empty folder instead.
        for (const std::string& picture : PicturesInFolder(path)) AddFile(picture, path);
    }
}

void TfrmMain::ReceivePaths(const std::vector<std::string>& paths) {
    // The run addresses entries by row, with paths and output folders copied at its start. A
    // sorted insert at row 0 would move the old row 0 to row 1, and marks would land on the wrong
    // entries, so the paths wait.
    if (runGoing_) {
        receivedDuringRun_.insert(receivedDuringRun_.end(), paths.begin(), paths.end());
        return;
    }
    // Calling showNormal on a window that is not minimized would also undo a maximized state.
    if (isMinimized()) showNormal();
    raise();
    activateWindow();
    AddPaths(paths);
}

void TfrmMain::btnAddFilesClick() {
    TOpenPictureDialog& dialog = OpenPictureDialog();
    // Cancelling leaves the list as it was. Accepted files are added without a dropped folder, so
    // with an output folder set they go straight into it.
    if (desktop_.ExecuteModal(dialog) != QDialog::Accepted) return;
    for (const QString& path : dialog.Files()) AddFile(QFile::encodeName(path).toStdString());
    UpdateFileCount();
}

void TfrmMain::btnRemoveFilesClick() {
    if (lstFiles_->selectedItems().isEmpty()) {
        desktop_.MessageDlg("Sorry, no files selected to remove from the file list.", TMsgDlgType::mtError, mbOKOnly);
        return;
    }
    // From the bottom up, because taking a row out shifts those below it: with rows 1 and 2
    // selected, going down would move the second into row 1 and skip it. An item that has been
    // taken out no longer belongs to the list, hence the delete.
    for (int row = lstFiles_->count() - 1; row >= 0; --row)
        if (lstFiles_->item(row)->isSelected()) delete lstFiles_->takeItem(row);
    UpdateFileCount();
}

void TfrmMain::btnOptionsClick() {
    const std::unique_ptr<QSettings> settings = OpenProgramSettings();
    TfrmOutputOptions dialog(cmbGraphicFormat_->currentIndex(), outputOptions_, outputPlace_, LoadUserPresets(*settings),
                             this);
    // Members and settings change only after acceptance; any other way out of the dialog keeps the
    // former options, place, format and presets.
    if (desktop_.ExecuteModal(dialog) != QDialog::Accepted) return;
    outputOptions_ = dialog.Options();
    outputPlace_ = dialog.Place();
    cmbGraphicFormat_->setCurrentIndex(dialog.FormatIndex());
    SaveOutputOptions(*settings, outputOptions_);
    SaveOutputPlace(*settings, outputPlace_);
    // Saved explicitly, since setting the combo box's index from code does not raise the signal
    // that FormCreate connected for saving.
    SaveDestinationIndex(*settings, dialog.FormatIndex());
    SaveUserPresets(*settings, dialog.UserPresets());
    ShowOutputPlace();
}

void TfrmMain::btnConvertClick() {
    const TFormatDescriptor& destination = DestinationAt(cmbGraphicFormat_->currentIndex());
    // Checked before runGoing_ is set, so that this failure leaves the window out of the running
    // state.
    if (frmConvert_ == nullptr) throw Exception("Programm error: no progress window!");
    // The run edits the list in place, so the removal pass shows before the summary box.
    TListWidgetFileList files(*lstFiles_);
    TQtRunWaiter waiter;
    TRunOptions options;
    options.Jobs = jobs_;
    options.Overwrite = outputPlace_.Existing;
    options.Waiter = &waiter;
    options.Options = outputOptions_;
    // Each entry's output folder, made here: the workers must not touch the list. A picture
    // found under a dropped folder keeps its place below that folder.
    std::vector<std::string> outputFolders;
    // With no output folder chosen, OutputFolderOf stays unset. Otherwise the vector gets one
    // element per row, in row order, so that a run index finds its own folder.
    if (!outputPlace_.Folder.empty()) {
        for (int row = 0; row < lstFiles_->count(); ++row) {
            const QListWidgetItem* item = lstFiles_->item(row);
            const std::string dropped = item->data(kFolderRole).toByteArray().toStdString();
            const std::string path = item->data(kPathRole).toByteArray().toStdString();
            outputFolders.push_back(dropped.empty() ? outputPlace_.Folder
                                                    : MirroredFolder(outputPlace_.Folder, dropped, path));
        }
        // The lambda refers to the local vector, which outlives the ConvertFileList call below and
        // is not changed after this point.
        options.OutputFolderOf = [&outputFolders](int index) { return outputFolders[static_cast<size_t>(index)]; };
    }
    {
        // The event loop turns while the files convert; the list is the run's meanwhile.
        TRunInputGuard guard(*this);
        // While this is set, ReceivePaths stores paths instead of adding them. The local object
        // clears it even when the conversion throws; a flag left set would hold back later paths
        // for good. Being declared after the guard, it is also destroyed before it.
        runGoing_ = true;
        struct EndRunOnExit {
            bool& runGoing;
            ~EndRunOnExit() { runGoing = false; }
        } endRunOnExit{runGoing_};
        ConvertFileList(*frmConvert_, files, destination, desktop_, options);
    }
    // The run may have deleted converted entries, so the counter and the buttons are brought up to
    // date even if no paths are waiting.
    UpdateFileCount();
    // The exchange empties the member before the first path is added, so a folder that fails to
    // read cannot cause the same paths to be added again after the next run.
    if (!receivedDuringRun_.empty()) AddPaths(std::exchange(receivedDuringRun_, {}));
}

void TfrmMain::btnInfoClick() {
    if (frmAbout_ != nullptr) desktop_.ExecuteModal(*frmAbout_);
}

void TfrmMain::btnQuitClick() { close(); }

// AddFile does not call this, which lets a batch of files update the label once. At zero both the
// remove and the convert button are disabled, so neither handler is reached by a click on an empty
// list.
void TfrmMain::UpdateFileCount() {
    const int count = lstFiles_->count();
    lblFileCount_->setText(count != 0 ? QString::fromStdString(Format("%d files to convert.", count))
                                      : QStringLiteral("No files to convert."));
    btnRemoveFiles_->setEnabled(count > 0);
    btnConvert_->setEnabled(count > 0);
}

// Relies on the list being sorted by shown text without regard to case, which holds as long as
// entries come in here alone. Adding B.png to a.png, C.png: middle 1 is C.png, so high becomes 1;
// middle 0 is a.png, so low becomes 1, and the file goes in between. A path already listed is
// added again.
void TfrmMain::AddFile(const std::string& path, const std::string& droppedFolder) {
    const QString shown = DisplayPath(path);
    // The first entry that sorts after the new one; equal paths keep the order they came in.
    int low = 0;
    int high = lstFiles_->count();
    while (low < high) {
        const int middle = (low + high) / 2;
        if (QString::compare(lstFiles_->item(middle)->text(), shown, Qt::CaseInsensitive) <= 0)
            low = middle + 1;
        else
            high = middle;
    }
    lstFiles_->insertItem(low, MakeItem(TFileListEntry{path, 0}, droppedFolder));
}

// A copy in list order, taken from the item data and not from the shown text, so the paths are the
// exact bytes that were added.
std::vector<TFileListEntry> TfrmMain::Entries() const {
    std::vector<TFileListEntry> entries;
    entries.reserve(static_cast<size_t>(lstFiles_->count()));
    for (int row = 0; row < lstFiles_->count(); ++row) {
        const QListWidgetItem* item = lstFiles_->item(row);
        entries.push_back({item->data(kPathRole).toByteArray().toStdString(), item->data(kMarkRole).toInt()});
    }
    return entries;
}

// Made at first use and kept, so later calls get the same dialog object again.
TOpenPictureDialog& TfrmMain::OpenPictureDialog() {
    if (!dlgOpenPicture_) dlgOpenPicture_ = std::make_unique<TOpenPictureDialog>(desktop_, this);
    return *dlgOpenPicture_;
}

void TfrmMain::dragEnterEvent(QDragEnterEvent* event) {
    if (!DroppedPaths(*event->mimeData()).empty()) event->acceptProposedAction();
}

// Move events are accepted separately from the enter event, so the same test is repeated as the
// drag passes over the window.
void TfrmMain::dragMoveEvent(QDragMoveEvent* event) {
    if (!DroppedPaths(*event->mimeData()).empty()) event->acceptProposedAction();
}

void TfrmMain::dropEvent(QDropEvent* event) {
    RunHandler(desktop_, [&] { HandleFileDrop(*event->mimeData()); });
    event->acceptProposedAction();
}

void TfrmMain::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        // The cast gives null when the focus is on the list, the combo box or nothing, and Enter
        // then means convert. With the focus on Quit, Enter quits. If the target is disabled, the
        // key is used up without effect.
        auto* focused = qobject_cast<QPushButton*>(focusWidget());
        QPushButton* target = focused != nullptr ? focused : btnConvert_;
        if (target->isEnabled()) target->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TfrmMain::showEvent(QShowEvent* event) {
    // Show events also come when the window is shown again later; placing it then would undo a
    // position the user has chosen.
    if (!shown_) {
        shown_ = true;
        CentreOnScreen(this);
        constexpr int kCascadeOffset = 28;
        // Windows opened beside each other stay visible: step 2 moves this one 56 pixels right and
        // down from the position just set, and step 16 starts again at no offset.
        move(pos() + QPoint(kCascadeOffset, kCascadeOffset) * (cascadeStep_ % kInstanceSlots));
        btnAddFiles_->setFocus();
    }
    QWidget::showEvent(event);
}

}  // namespace varnel

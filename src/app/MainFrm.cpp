#include "app/MainFrm.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QKeyEvent>
#include <QMimeData>
#include <QUrl>

#include "app/Anchors.h"
#include "app/DesignFont.h"
#include "app/ListWidgetFileList.h"
#include "app/OpenPictureDialog.h"
#include "app/QtRunWaiter.h"
#include "app/RunInputGuard.h"
#include "app/WindowPlacement.h"
#include "app/run/JobCount.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"

namespace varnel {

namespace {

QString DisplayPath(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

QLabel* MakeLabel(QWidget* parent, const QString& text, int x, int y) {
    auto* label = new QLabel(text, parent);
    label->move(x, y);
    label->adjustSize();
    return label;
}

QPushButton* MakeButton(QWidget* parent, const QString& text, const QRect& geometry, const QString& picture = {}) {
    auto* button = new QPushButton(text, parent);
    if (!picture.isEmpty()) {
        button->setIcon(QIcon(picture));
        button->setIconSize(QSize(16, 16));
    }
    button->setGeometry(geometry);
    return button;
}

QFrame* MakeTopLine(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setGeometry(0, 0, parent->width(), 2);
    return line;
}

QListWidgetItem* MakeItem(const TFileListEntry& entry) {
    auto* item = new QListWidgetItem(DisplayPath(entry.Path));
    item->setData(kPathRole, QByteArray::fromStdString(entry.Path));
    item->setData(kMarkRole, entry.ConvertedMark);
    return item;
}

}  // namespace

std::vector<std::string> DroppedPaths(const QMimeData& drop) {
    std::vector<std::string> paths;
    for (const QUrl& url : drop.urls()) {
        if (!url.isLocalFile()) continue;
        const QString path = url.toLocalFile();
        if (!path.isEmpty()) paths.push_back(QFile::encodeName(path).toStdString());
    }
    return paths;
}

template <typename Handler>
void TfrmMain::Connect(QPushButton* button, Handler handler) {
    connect(button, &QPushButton::clicked, this, [this, handler] { RunHandler(desktop_, [&] { (this->*handler)(); }); });
}

TfrmMain::TfrmMain(IDesktop& desktop, QWidget* parent) : QWidget(parent), desktop_(desktop), jobs_(DefaultJobCount()) {
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Varnel - The graphic converter"));
    setFont(DesignFont(8));
    const QSize clientSize = ClientSizeOfSizingWindow(475, 322);
    resize(clientSize);
    setMinimumSize(clientSize);

    Panel2 = new QWidget(this);
    Panel2->setGeometry(0, 0, clientSize.width(), clientSize.height() - 87);
    Panel1 = new QWidget(this);
    Panel1->setGeometry(0, clientSize.height() - 87, clientSize.width(), 87);
    Panel3 = new QWidget(Panel1);
    Panel3->setGeometry(0, 87 - 42, clientSize.width(), 42);

    Label1 = MakeLabel(Panel2, QStringLiteral("&Files to convert:"), 16, 14);
    Label2 = new QLabel(QStringLiteral("Tip: Use the button or Drag&Drop to add files."), Panel2);
    Label2->setAlignment(Qt::AlignRight | Qt::AlignTop);
    Label2->setGeometry(240, 14, 215, Label2->sizeHint().height());

    lstFiles = new QListWidget(Panel2);
    lstFiles->setObjectName(QStringLiteral("lstFiles"));
    lstFiles->setGeometry(16, 32, 436, 129);
    lstFiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lstFiles->setToolTip(QStringLiteral("List of all files to convert"));
    Label1->setBuddy(lstFiles);

    btnAddFiles = MakeButton(Panel2, QStringLiteral("&Add files..."), QRect(16, 168, 153, 25), QStringLiteral(":/add.svg"));
    btnAddFiles->setToolTip(QStringLiteral("Add a graphic file to the list"));
    btnRemoveFiles = MakeButton(Panel2, QStringLiteral("&Remove selected files"), QRect(184, 168, 153, 25),
                                QStringLiteral(":/remove.svg"));
    btnRemoveFiles->setToolTip(QStringLiteral("Remove the selected files from the list"));
    btnRemoveFiles->setEnabled(false);

    // Right-aligned at 363 in the layout's font, which puts its right edge under the list's.
    lblFileCount = new QLabel(QStringLiteral("No files to convert."), Panel2);
    lblFileCount->setAlignment(Qt::AlignRight | Qt::AlignTop);
    lblFileCount->setGeometry(345, 174, 452 - 345, lblFileCount->sizeHint().height());

    Bevel2 = MakeTopLine(Panel1);
    Label3 = MakeLabel(Panel1, QStringLiteral("Choose a destination graphic &format:"), 16, 16);
    cmbGraphicFormat = new QComboBox(Panel1);
    cmbGraphicFormat->setObjectName(QStringLiteral("cmbGraphicFormat"));
    for (const TDestinationFormat& format : DestinationFormats())
        cmbGraphicFormat->addItem(QString::fromLatin1(format.ComboText));
    cmbGraphicFormat->setGeometry(200, 14, 251, 21);
    Label3->setBuddy(cmbGraphicFormat);

    Bevel1 = MakeTopLine(Panel3);
    btnConvert = MakeButton(Panel3, QStringLiteral("&Convert it!"), QRect(16, 9, 137, 25), QStringLiteral(":/convert.svg"));
    btnConvert->setFont(DesignFont(8, true));
    btnConvert->setDefault(true);
    btnConvert->setEnabled(false);
    btnInfo = MakeButton(Panel3, QStringLiteral("&Info..."), QRect(168, 9, 137, 25));
    btnQuit = MakeButton(Panel3, QStringLiteral("&Quit"), QRect(320, 9, 137, 25));
    btnQuit->setToolTip(QStringLiteral("Sniff!"));

    SetAnchors(Panel2, akAll);
    SetAnchors(Panel1, akLeft | akRight | akBottom);
    SetAnchors(Panel3, akLeft | akRight | akBottom);
    SetAnchors(Bevel2, akLeft | akTop | akRight);
    SetAnchors(Bevel1, akLeft | akTop | akRight);
    SetAnchors(Label1, akLeft | akTop);
    SetAnchors(Label2, akTop | akRight);
    SetAnchors(lstFiles, akAll);
    SetAnchors(btnAddFiles, akLeft | akBottom);
    SetAnchors(btnRemoveFiles, akLeft | akBottom);
    SetAnchors(lblFileCount, akRight | akBottom);
    SetAnchors(Label3, akLeft | akTop);
    SetAnchors(cmbGraphicFormat, akLeft | akTop | akRight);
    for (QWidget* button : {btnConvert, btnInfo, btnQuit}) SetAnchors(button, akLeft | akTop);

    setTabOrder(lstFiles, btnAddFiles);
    setTabOrder(btnAddFiles, btnRemoveFiles);
    setTabOrder(btnRemoveFiles, cmbGraphicFormat);
    setTabOrder(cmbGraphicFormat, btnConvert);
    setTabOrder(btnConvert, btnInfo);
    setTabOrder(btnInfo, btnQuit);

    Connect(btnAddFiles, &TfrmMain::btnAddFilesClick);
    Connect(btnRemoveFiles, &TfrmMain::btnRemoveFilesClick);
    Connect(btnConvert, &TfrmMain::btnConvertClick);
    Connect(btnInfo, &TfrmMain::btnInfoClick);
    Connect(btnQuit, &TfrmMain::btnQuitClick);

    FormCreate();
}

TfrmMain::~TfrmMain() = default;

void TfrmMain::FormCreate() {
    cmbGraphicFormat->setCurrentIndex(0);
    setAcceptDrops(true);
}

void TfrmMain::HandleFileDrop(const QMimeData& drop) {
    for (const std::string& path : DroppedPaths(drop)) AddFile(path);
    UpdateFileCount();
}

void TfrmMain::btnAddFilesClick() {
    TOpenPictureDialog& dialog = OpenPictureDialog();
    if (desktop_.ExecuteModal(dialog) != QDialog::Accepted) return;
    for (const QString& path : dialog.Files()) AddFile(QFile::encodeName(path).toStdString());
    UpdateFileCount();
}

void TfrmMain::btnRemoveFilesClick() {
    if (lstFiles->selectedItems().isEmpty()) {
        desktop_.MessageDlg("Sorry, no files selected to remove from the file list.", TMsgDlgType::mtError, mbOKOnly);
        return;
    }
    for (int row = lstFiles->count() - 1; row >= 0; --row)
        if (lstFiles->item(row)->isSelected()) delete lstFiles->takeItem(row);
    UpdateFileCount();
}

void TfrmMain::btnConvertClick() {
    std::string extensionText;
    std::unique_ptr<TGraphic> destination = CreateDestination(cmbGraphicFormat->currentIndex(), extensionText);
    if (frmConvert_ == nullptr) throw Exception("Programm error: no progress window!");
    // The run edits the list in place, so the removal pass shows before the summary box.
    TListWidgetFileList files(*lstFiles);
    TQtRunWaiter waiter;
    TRunOptions options;
    options.Jobs = jobs_;
    options.Waiter = &waiter;
    {
        // The event loop turns while the files convert; the list is the run's meanwhile.
        TRunInputGuard guard(*this);
        ConvertFileList(*frmConvert_, files, *destination, extensionText, desktop_, options);
    }
    destination.reset();
    UpdateFileCount();
}

void TfrmMain::btnInfoClick() {
    if (frmAbout_ != nullptr) desktop_.ExecuteModal(*frmAbout_);
}

void TfrmMain::btnQuitClick() { close(); }

void TfrmMain::UpdateFileCount() {
    const int count = lstFiles->count();
    lblFileCount->setText(count != 0 ? QString::fromStdString(Format("%d files to convert.", count))
                                     : QStringLiteral("No files to convert."));
    btnRemoveFiles->setEnabled(count > 0);
    btnConvert->setEnabled(count > 0);
}

void TfrmMain::AddFile(const std::string& path) {
    const QString shown = DisplayPath(path);
    // The first entry that sorts after the new one; equal paths keep the order they came in.
    int low = 0;
    int high = lstFiles->count();
    while (low < high) {
        const int middle = (low + high) / 2;
        if (QString::compare(lstFiles->item(middle)->text(), shown, Qt::CaseInsensitive) <= 0)
            low = middle + 1;
        else
            high = middle;
    }
    lstFiles->insertItem(low, MakeItem(TFileListEntry{path, 0}));
}

std::vector<TFileListEntry> TfrmMain::Entries() const {
    std::vector<TFileListEntry> entries;
    entries.reserve(static_cast<size_t>(lstFiles->count()));
    for (int row = 0; row < lstFiles->count(); ++row) {
        const QListWidgetItem* item = lstFiles->item(row);
        entries.push_back({item->data(kPathRole).toByteArray().toStdString(), item->data(kMarkRole).toInt()});
    }
    return entries;
}

TOpenPictureDialog& TfrmMain::OpenPictureDialog() {
    if (!dlgOpenPicture_) dlgOpenPicture_ = std::make_unique<TOpenPictureDialog>(desktop_, this);
    return *dlgOpenPicture_;
}

void TfrmMain::dragEnterEvent(QDragEnterEvent* event) {
    if (!DroppedPaths(*event->mimeData()).empty()) event->acceptProposedAction();
}

void TfrmMain::dragMoveEvent(QDragMoveEvent* event) {
    if (!DroppedPaths(*event->mimeData()).empty()) event->acceptProposedAction();
}

void TfrmMain::dropEvent(QDropEvent* event) {
    RunHandler(desktop_, [&] { HandleFileDrop(*event->mimeData()); });
    event->acceptProposedAction();
}

void TfrmMain::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        auto* focused = qobject_cast<QPushButton*>(focusWidget());
        QPushButton* target = focused != nullptr ? focused : btnConvert;
        if (target->isEnabled()) target->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TfrmMain::showEvent(QShowEvent* event) {
    if (!shown_) {
        shown_ = true;
        CentreOnScreen(this);
        btnAddFiles->setFocus();
    }
    QWidget::showEvent(event);
}

}  // namespace varnel

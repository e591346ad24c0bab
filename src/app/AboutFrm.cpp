/*
 * Builds the info dialog from widgets at fixed pixel positions and answers its few actions. The
 * constructor does the layout and connects the signals, and Qt's parent ownership frees the
 * widgets, so the member pointers are plain. The clickable address field and the disapproving
 * button reach their handlers through RunHandler with the desktop object, which also opens links
 * and shows messages. That object is held by reference and must outlive the dialog. All four
 * buttons, and plain Escape, end the dialog as accepted.
 */
#include "app/AboutFrm.h"

#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>

#include "app/AppSettings.h"
#include "app/DesignFont.h"
#include "app/QtDesktop.h"
#include "app/WindowPlacement.h"
#include "platform/Format.h"

namespace varnel {

namespace {

const QColor kBlue(0, 0, 255);

constexpr const char* SNoMailProgram = "No e-mail program could be started. Write to: %s";

// A label sized to its text; with a wrap width it breaks its lines to that width.
QLabel* MakeLabel(QWidget* parent, const QString& text, int x, int y, int wrapWidth = 0) {
    auto* label = new QLabel(text, parent);
    // Plain text keeps Qt from guessing that a text is markup and interpreting it.
    label->setTextFormat(Qt::PlainText);
    if (wrapWidth > 0) {
        label->setWordWrap(true);
        // The height is computed from the wrapped text, so word wrap must be on first. It also
        // depends on the font inherited from the parent, which therefore has to be set before the
        // label is made.
        label->setGeometry(x, y, wrapWidth, label->heightForWidth(wrapWidth));
    } else {
        label->move(x, y);
        label->adjustSize();
    }
    return label;
}

// The caller passes the geometry in the parent's coordinates; the parent owns the button.
QPushButton* MakeButton(QWidget* parent, const QString& text, const QString& picture, const QRect& geometry,
                        const QString& toolTip) {
    auto* button = new QPushButton(QIcon(picture), text, parent);
    button->setIconSize(QSize(24, 24));
    button->setGeometry(geometry);
    button->setToolTip(toolTip);
    return button;
}

}  // namespace

// The base class handles the release first. A click counts only if the left button is released
// inside the field, so pressing there and dragging out before letting go emits nothing.
void TClickEdit::mouseReleaseEvent(QMouseEvent* event) {
    QLineEdit::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
}

TfrmAbout::TfrmAbout(IDesktop& desktop, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), desktop_(desktop) {
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("Info"));
    // Set before any child exists, because the labels inherit this font and measure themselves
    // with it.
    setFont(DesignFont(10));
    setFixedSize(523, 361);

    Panel1 = new TBevelPanel(this);
    Panel1->setGeometry(0, 8, 513, 289);

    ProgramIcon = new TPictureControl(QStringLiteral(":/varnel.svg"), Panel1);
    ProgramIcon->setGeometry(8, 8, 57, 57);
    ProgramIcon->setToolTip(QStringLiteral("*Plopp*"));

    ProductName = new QLabel(Panel1);
    ProductName->setTextFormat(Qt::PlainText);
    ProductName->setFont(DesignFont(24, true, true));
    QPalette namePalette = ProductName->palette();
    namePalette.setColor(QPalette::WindowText, kBlue);
    ProductName->setPalette(namePalette);
    ProductName->setText(QStringLiteral("Varnel"));
    ProductName->move(72, 8);
    // Sizing comes last, since it measures the text in the large font set above.
    ProductName->adjustSize();

    Version = MakeLabel(Panel1, QStringLiteral("Version 1.0"), 216, 24);
    Label1 = MakeLabel(Panel1, QStringLiteral("So long, and thanks for all the fish..."), 80, 48);

    lblDateAndAuthor = new QLabel(Panel1);
    lblDateAndAuthor->setFont(DesignFont(10, true));
    lblDateAndAuthor->setTextFormat(Qt::PlainText);
    lblDateAndAuthor->setText(QString::fromUtf8(DateAndAuthorLine));
    lblDateAndAuthor->move(8, 72);
    lblDateAndAuthor->adjustSize();

    Comments = new QLabel(Panel1);
    Comments->setFont(DesignFont(10, true));
    Comments->setText(QStringLiteral("e-Mail:"));
    Comments->move(272, 72);
    Comments->adjustSize();
    Comments->setToolTip(QStringLiteral("Please....write......."));

    // This text is also the address the click handler reads back, so changing what is displayed
    // changes where mail goes.
    edtEMail = new TClickEdit(QString::fromUtf8(ContactAddress), Panel1);
    edtEMail->setObjectName(QStringLiteral("edtEMail"));
    edtEMail->setGeometry(328, 72, 177, 17);
    edtEMail->setReadOnly(true);
    edtEMail->setFrame(false);
    // Click focus keeps the field out of the Tab chain while still allowing its text to be
    // selected with the mouse.
    edtEMail->setFocusPolicy(Qt::ClickFocus);
    edtEMail->setCursor(Qt::PointingHandCursor);
    edtEMail->setTextMargins(0, 0, 0, 0);
    QPalette mailPalette = edtEMail->palette();
    // Taking the window colour as background, with no frame, makes the edit field look like a
    // label.
    mailPalette.setColor(QPalette::Base, mailPalette.color(QPalette::Window));
    mailPalette.setColor(QPalette::Text, kBlue);
    edtEMail->setPalette(mailPalette);

    // The texts below lie over the panel, as its contents.
    Label2 = MakeLabel(this,
                       QStringLiteral("Varnel is a freeware graphic converter, which you can use to convert all your "
                                      "hot (?!?) pictures very easily to one of the famous web-image-formats: BMP, "
                                      "JPG, PNG or GIF."),
                       8, 104, 497);
    // These labels are children of the dialog, created after the panel and so stacked above it.
    // Their positions count from the dialog's corner: y = 160 here is 152 inside the panel, whose
    // top is at 8.
    Label3 = MakeLabel(this,
                       QStringLiteral("Varnel is very easy to use: Just add your image files of any format, choose "
                                      "your destination file format and click on \"Convert\".... that's all....:-)"),
                       8, 160, 489);
    Label5 = MakeLabel(this,
                       QStringLiteral("If you like and use the program or have some suggestions, please send me a LOT "
                                      "of money or just write an e-Mail....thanks...."),
                       8, 200, 497);
    Label4 = MakeLabel(this, QString::fromUtf8(HowItWasMadeLine), 8, 240, 329);

    Image1 = new TPictureControl(QStringLiteral(":/logo.svg"), this);
    Image1->setGeometry(384, 232, 114, 41);
    Image1->setToolTip(QStringLiteral("Coooooooool!"));

    BitBtn1 = MakeButton(this, QStringLiteral("Great!"), QStringLiteral(":/great.svg"), QRect(8, 312, 113, 41),
                         QStringLiteral("Yo!"));
    BitBtn3 = MakeButton(this, QStringLiteral("Wow!!!"), QStringLiteral(":/wow.svg"), QRect(136, 312, 113, 41),
                         QStringLiteral("Jep!"));
    BitBtn2 = MakeButton(this, QStringLiteral("Cool!!"), QStringLiteral(":/cool.svg"), QRect(264, 312, 113, 41),
                         QStringLiteral("Yeah..."));
    btnDontLike = MakeButton(this, QStringLiteral("I don't like it."), QStringLiteral(":/dontlike.svg"),
                             QRect(392, 312, 121, 41), QStringLiteral("Don't to it."));
    btnDontLike->setCursor(Qt::ForbiddenCursor);
    BitBtn1->setDefault(true);

    // Tab order differs from the order on screen: it visits x = 8, 264, 136 and then 392.
    setTabOrder(BitBtn1, BitBtn2);
    setTabOrder(BitBtn2, BitBtn3);
    setTabOrder(BitBtn3, btnDontLike);

    for (QPushButton* button : {BitBtn1, BitBtn2, BitBtn3})
        connect(button, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnDontLike, &QPushButton::clicked, this, [this] {
        // Both messages come before accept(), so the dialog is still open while they show.
        RunHandler(desktop_, [this] { btnDontLikeClick(); });
        accept();
    });
    connect(edtEMail, &TClickEdit::clicked, this, [this] { RunHandler(desktop_, [this] { edtEMailClick(); }); });
}

// Tries the mail program first and shows the address in a message only if OpenUrl reports failure.
// The box is built here so that its text can be made selectable, letting the user copy the
// address.
void TfrmAbout::edtEMailClick() {
    const std::string address = edtEMail->text().toStdString();
    if (desktop_.OpenUrl("mailto:" + address)) return;
    QMessageBox box(this);
    PrepareMessageBox(box, Format(SNoMailProgram, address.c_str()), TMsgDlgType::mtInformation, mbOKOnly);
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    desktop_.ExecuteModal(box);
}

// Neither answer is read: the second message follows whichever button closed the first.
void TfrmAbout::btnDontLikeClick() {
    desktop_.MessageDlg("Arrrrg, how can you do this?!?\nGrmpf....\n\nDo you really think so?", TMsgDlgType::mtWarning,
                        ButtonSet(TMsgDlgBtn::mbNo) | ButtonSet(TMsgDlgBtn::mbCancel));
    desktop_.MessageDlg("Ok, this sound's better... *g*", TMsgDlgType::mtCustom, mbOKOnly);
}

// Escape would normally reject a QDialog; here it clicks BitBtn2, giving the same accepted result
// as the button. Escape with a modifier, and other keys, go to the base class.
void TfrmAbout::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        BitBtn2->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Runs at every show, so a reused dialog starts with the focus on BitBtn1 again. Placement
// precedes the base call because QDialog positions a dialog itself when it has not been moved yet.
void TfrmAbout::showEvent(QShowEvent* event) {
    CentreOnScreen(this);
    BitBtn1->setFocus();
    QDialog::showEvent(event);
}

}  // namespace varnel

/*
 * Extends Qt's file dialog with a pane that previews the picture about to be opened. A change of
 * the current file, a name typed by hand and the opening of the dialog lead to ShowPreviewOf,
 * which stops whatever was playing, decodes the file and hands an image to TPreviewImage for
 * painting. Two readers are tried in turn, first TPicture and then ReadPicture, and either may
 * give a player that goes on sending frames to the pane through a callback. The larger preview
 * window starts from the image the pane holds at that moment.
 */
#include "app/OpenPictureDialog.h"

#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QShowEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <qdrawutil.h>

#include "app/run/ConversionJob.h"
#include "app/run/FormatUnits.h"

#include "app/AnimationPlayer.h"
#include "app/FramePlayer.h"
#include "app/GraphicImage.h"
#include "graphics/FileFormats.h"
#include "graphics/Picture.h"
#include "platform/Types.h"

namespace varnel {

namespace {

constexpr int kPaneWidth = 180;
// Both the drawing of the frame and the inset of the picture use this width, so the picture never
// covers the frame.
constexpr int kFrameWidth = 2;

// The first name of a name box's text: several names stand in double quotes, one may stand
// alone.
QString FirstTypedName(const QString& text) {
    // For "a.png" "b.png" the closing quote is at 6, so mid(1, 5) gives a.png. An opening quote
    // not yet closed, as happens during typing, gives all the text after it. Text that does not
    // start with a quote is one name, inner spaces included.
    const QString trimmed = text.trimmed();
    if (!trimmed.startsWith(QLatin1Char('"'))) return trimmed;
    const qsizetype close = trimmed.indexOf(QLatin1Char('"'), 1);
    return close < 0 ? trimmed.mid(1) : trimmed.mid(1, close - 1);
}

}  // namespace

QStringList NameFiltersOf(const std::string& filter) {
    // "Icons (*.ico)|*.ico;*.cur" splits into a description and its patterns; the old parentheses
    // are cut off and the result is "Icons (*.ico *.cur)". The loop stops short of a last
    // description that has no patterns after it.
    const QStringList parts = QString::fromStdString(filter).split(QLatin1Char('|'));
    QStringList nameFilters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i].trimmed();
        const QString patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts).join(QLatin1Char(' '));
        // Qt reads the patterns from the parentheses at the end of the text.
        const qsizetype open = description.lastIndexOf(QLatin1Char('('));
        if (open >= 0 && description.endsWith(QLatin1Char(')'))) description.truncate(open);
        else description += QLatin1Char(' ');
        nameFilters << description + QLatin1Char('(') + patterns + QLatin1Char(')');
    }
    return nameFilters;
}

TPreviewImage::TPreviewImage(QWidget* parent) : QWidget(parent) {}

void TPreviewImage::SetImage(const QImage& image) {
    image_ = image;
    update();
}

QRect TPreviewImage::PictureRect(const QSize& picture, const QSize& pane) {
    // A 400x200 picture in a 176x100 pane compares 400*100 = 40000 with 200*176 = 35200, so it
    // takes the full width and becomes 176x88. The products are 64-bit because large pictures
    // would overflow an int. A side that scales to nothing, as with 5000x1, is kept at 1 so that
    // the picture still shows.
    const int width = picture.width();
    const int height = picture.height();
    if (width <= 0 || height <= 0 || pane.isEmpty()) return QRect();
    if (width <= pane.width() && height <= pane.height())
        return QRect((pane.width() - width) / 2, (pane.height() - height) / 2, width, height);
    // Wider than the pane's proportions: full pane width; otherwise full pane height.
    if (static_cast<int64_t>(width) * pane.height() > static_cast<int64_t>(height) * pane.width())
        return QRect(0, 0, pane.width(), std::max(1, MulDiv(height, pane.width(), width)));
    return QRect(0, 0, std::max(1, MulDiv(width, pane.height(), height)), pane.height());
}

void TPreviewImage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    qDrawShadePanel(&painter, rect(), palette(), true, kFrameWidth);
    const QRect inside = rect().adjusted(kFrameWidth, kFrameWidth, -kFrameWidth, -kFrameWidth);
    if (image_.isNull()) {
        painter.drawText(inside, Qt::AlignCenter, QStringLiteral("(None)"));
        return;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // PictureRect reckons from a pane that starts at 0,0, so its result is moved inside the frame.
    painter.drawImage(PictureRect(image_.size(), inside.size()).translated(inside.topLeft()), image_);
}

void TPreviewImage::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && !image_.isNull()) emit doubleClicked();
}

TOpenPictureDialog::TOpenPictureDialog(IDesktop& desktop, QWidget* parent) : QFileDialog(parent), desktop_(desktop) {
    // This comes before anything touches the layout or the child widgets: a native dialog would
    // have neither the grid nor the name box looked up below.
    setOption(QFileDialog::DontUseNativeDialog, true);
    setAcceptMode(QFileDialog::AcceptOpen);
    setFileMode(QFileDialog::ExistingFiles);
    setSizeGripEnabled(true);
    const QStringList filters = NameFiltersOf(ProgramFormats().DialogFilter());
    setNameFilters(filters);
    if (!filters.isEmpty()) selectNameFilter(filters.first());

    auto* pane = new QWidget(this);
    pane->setFixedWidth(kPaneWidth);
    PictureLabel = new QLabel(pane);
    PictureLabel->setTextFormat(Qt::PlainText);
    PreviewButton = new QToolButton(pane);
    PreviewButton->setIcon(QIcon(QStringLiteral(":/preview.svg")));
    PreviewButton->setToolTip(QStringLiteral("Preview"));
    PreviewButton->setAutoRaise(false);
    ImageCtrl = new TPreviewImage(pane);
    ImageCtrl->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    auto* top = new QHBoxLayout;
    top->addWidget(PictureLabel, 1);
    top->addWidget(PreviewButton);
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 0, 0, 0);
    column->addLayout(top);
    column->addWidget(ImageCtrl, 1);
    // The pane goes into a new column after the last one and spans every row the grid has.
    if (auto* grid = qobject_cast<QGridLayout*>(layout()))
        grid->addWidget(pane, 0, grid->columnCount(), grid->rowCount(), 1);

    connect(this, &QFileDialog::currentChanged, this,
            [this](const QString& path) { RunHandler(desktop_, [&] { ShowPreviewOf(path); }); });
    // A name typed into the name box is a selection too; changes the dialog itself makes to the
    // box follow a change of the current file, which the line above already shows.
    nameBox_ = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    // textEdited is emitted for the user's typing only, not for setText, so browsing does not load
    // the same file twice.
    if (nameBox_ != nullptr)
        connect(nameBox_, &QLineEdit::textEdited, this,
                [this] { RunHandler(desktop_, [this] { ShowPreviewOfSelection(); }); });
    connect(PreviewButton, &QToolButton::clicked, this, [this] { RunHandler(desktop_, [this] { PreviewClick(); }); });
    connect(ImageCtrl, &TPreviewImage::doubleClicked, this,
            [this] { RunHandler(desktop_, [this] { PreviewClick(); }); });
    // Puts the pane into its empty state, with the button disabled, before the first opening.
    ShowPreviewOf(QString());
}

// Defined here because the unique_ptr members need the complete player types to delete them. The
// frame callbacks hold this and paint into ImageCtrl, so the players go first.
TOpenPictureDialog::~TOpenPictureDialog() { StopAnimation(); }

// Accepting, cancelling and closing all pass through here, so no player goes on painting into a
// hidden dialog.
void TOpenPictureDialog::done(int result) {
    StopAnimation();
    QFileDialog::done(result);
}

void TOpenPictureDialog::showEvent(QShowEvent* event) {
    QFileDialog::showEvent(event);
    // A spontaneous show comes from the window system, for example on restoring a minimised
    // window; reloading then would start a playing animation over.
    if (!event->spontaneous()) RunHandler(desktop_, [this] { ShowPreviewOfSelection(); });
}

void TOpenPictureDialog::StopAnimation() {
    animation_.reset();
    framePlayer_.reset();
}

void TOpenPictureDialog::ShowPreviewOfSelection() {
    const QString typed = nameBox_ != nullptr ? FirstTypedName(nameBox_->text()) : QString();
    if (!typed.isEmpty()) {
        // A relative name is taken in the folder shown, while a typed absolute path stays as it
        // is.
        ShowPreviewOf(directory().absoluteFilePath(typed));
        return;
    }
    // value(0) gives an empty path when nothing is selected, which empties the pane.
    ShowPreviewOf(selectedFiles().value(0));
}

void TOpenPictureDialog::ShowPreviewOf(const QString& path) {
    // The old player must stop before the new file loads, or its next frame would paint over the
    // new picture.
    StopAnimation();
    QImage image;
    int width = 0;
    int height = 0;
    // Folders also become the current entry while browsing; they are not read and leave the pane
    // empty.
    if (!path.isEmpty() && QFileInfo(path).isFile()) {
        try {
            auto picture = std::make_unique<TPicture>();
            picture->LoadFromFile(QFile::encodeName(path).toStdString());
            if (TGraphic* graphic = picture->Graphic()) {
                width = graphic->Width();
                height = graphic->Height();
                const QColor background = ImageCtrl->palette().color(QPalette::Window);
                // Each frame the animation paints is shown in the pane.
                animation_ = TAnimationPlayer::Create(picture, background, kPreviewPixelBudget,
                                                      [this](const QImage& frame) { ImageCtrl->SetImage(frame); });
                if (animation_ != nullptr) {
                    animation_->Play();
                    // Taking the frame here keeps image from being null, so the second reader is
                    // skipped and the label and button are set as for a still picture.
                    image = animation_->Frame();
                } else {
                    // This still reads graphic, which belongs to picture, so it relies on Create
                    // leaving the picture in place when it returns null.
                    image = GraphicToImage(*graphic, background, kPreviewPixelBudget);
                }
            }
        } catch (...) {
            // Whatever does not load or draw simply has no preview.
            StopAnimation();
            image = QImage();
        }
        // The formats that only the descriptors know play their frames, or show their only one.
        if (image.isNull()) {
            try {
                TImage picture = ReadPicture(QFile::encodeName(path).toStdString(), TDecodeContext::Default());
                width = picture.Width();
                height = picture.Height();
                const QColor background = ImageCtrl->palette().color(QPalette::Window);
                if (TFramePlayer::Animates(picture)) {
                    framePlayer_ = TFramePlayer::Create(std::move(picture), background, kPreviewPixelBudget,
                                                        [this](const QImage& frame) { ImageCtrl->SetImage(frame); });
                }
                if (framePlayer_ != nullptr) {
                    framePlayer_->Play();
                    image = framePlayer_->Frame();
                } else {
                    image = PictureToImage(picture, background, kPreviewPixelBudget);
                }
            } catch (...) {
                // The failure may come after the player was made, so it is dropped along with the
                // image.
                StopAnimation();
                image = QImage();
            }
        }
    }
    if (image.isNull()) {
        PictureLabel->setText(QStringLiteral("Picture:"));
        PreviewButton->setEnabled(false);
    } else {
        // The size is the one the picture reports, not that of the image made for the pane.
        PictureLabel->setText(QString::asprintf(" (%dx%d)", width, height));
        PreviewButton->setEnabled(true);
    }
    ImageCtrl->SetImage(image);
}

void TOpenPictureDialog::PreviewClick() {
    if (ImageCtrl->Image().isNull()) return;
    // The window borrows the animation's graphic, so animation_ has to stay alive until
    // ExecuteModal returns. A still picture or one played by framePlayer_ passes null and hands
    // over just the current image.
    TPreviewWindow window(ImageCtrl->Image(), this, animation_ != nullptr ? &animation_->Graphic() : nullptr);
    desktop_.ExecuteModal(window);
}

}  // namespace varnel

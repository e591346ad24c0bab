#include "app/PreviewWindow.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include "app/AnimationPlayer.h"
#include "app/GraphicImage.h"
#include "app/WindowPlacement.h"
#include "gif/GIFImage.h"
#include "graphics/Picture.h"

namespace varnel {

TPreviewWindow::TPreviewWindow(const QImage& image, QWidget* parent, TGraphic* animated)
    : QDialog(parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), image_(image) {
    setWindowTitle(QStringLiteral("Preview"));
    const QSize margins(2 * Margin, 2 * Margin);
    QSize shown = image.size();
    // A picture larger than the screen opens at the largest size the screen holds, its
    // proportions kept.
    if (const QScreen* screen = parent != nullptr ? parent->screen() : QGuiApplication::primaryScreen()) {
        const QSize room = screen->availableGeometry().size() - QSize(kSizingFrameWidth, kSizingFrameHeight) - margins;
        if (!shown.isEmpty() && (shown.width() > room.width() || shown.height() > room.height()))
            shown = shown.scaled(room.expandedTo(QSize(1, 1)), Qt::KeepAspectRatio);
    }
    resize(shown + margins);

    if (!TAnimationPlayer::Animates(animated)) return;
    try {
        // A copy of its own: an image's painter draws on one canvas at a time, and the pane's
        // keeps playing behind this window.
        auto copy = std::make_unique<TGIFImage>();
        copy->Assign(animated);
        auto picture = std::make_unique<TPicture>();
        picture->SetGraphic(std::move(copy));
        player_ = TAnimationPlayer::Create(picture, palette().color(QPalette::Window), kPreviewPixelBudget,
                                           [this](const QImage& frame) { ShowFrame(frame); });
    } catch (...) {
        // Without a copy the window shows the picture as the pane showed it.
        player_.reset();
    }
}

// The painter stops before the window it shows its frames in goes.
TPreviewWindow::~TPreviewWindow() { player_.reset(); }

QRect TPreviewWindow::PictureRect() const {
    const QRect area = rect().adjusted(Margin, Margin, -Margin, -Margin);
    if (image_.isNull() || area.isEmpty()) return area;
    // Stretched with the window, its proportions kept, centred in the room left over.
    const QSize fitted = image_.size().scaled(area.size(), Qt::KeepAspectRatio);
    return QRect(area.left() + (area.width() - fitted.width()) / 2, area.top() + (area.height() - fitted.height()) / 2,
                 fitted.width(), fitted.height());
}

bool TPreviewWindow::Playing() const { return player_ != nullptr && player_->Playing(); }

void TPreviewWindow::ShowFrame(const QImage& frame) {
    image_ = frame;
    update();
}

void TPreviewWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(PictureRect(), image_);
}

void TPreviewWindow::showEvent(QShowEvent* event) {
    CentreOnScreen(this);
    QDialog::showEvent(event);
    if (player_ != nullptr && !player_->Playing()) {
        try {
            player_->Play();
            ShowFrame(player_->Frame());
        } catch (...) {
            // An animation that cannot be drawn leaves the picture as the pane showed it.
        }
    }
}

void TPreviewWindow::hideEvent(QHideEvent* event) {
    if (player_ != nullptr) player_->Stop();
    QDialog::hideEvent(event);
}

}  // namespace varnel

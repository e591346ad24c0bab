// TOpenPictureDialog, the file-open dialog for pictures: several existing files at once, the
// format registry's filter, and a preview pane that loads the selected file through TPicture
// (Qt's own widget dialog, since a native one cannot host the pane). TPreviewWindow shows the
// previewed picture in a window of its own.
#pragma once

#include <QDialog>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QStringList>
#include <QToolButton>
#include <memory>
#include <string>

#include "app/Desktop.h"

namespace varnel {

class TBitmap;
class TPicture;

// The registry's filter text ("Description (*.a;*.b)|*.a;*.b|...") as Qt name filters, one per
// description and pattern pair, with the patterns in the form Qt reads.
QStringList NameFiltersOf(const std::string& filter);

// The most pixels a preview is drawn with; larger pictures are drawn scaled down.
inline constexpr int64_t kPreviewPixelBudget = 16'000'000;

// The pane's picture area: the picture centred when it fits, otherwise scaled down with its
// proportions kept at the top left; "(None)" in the middle when there is none.
class TPreviewImage : public QWidget {
    Q_OBJECT

public:
    explicit TPreviewImage(QWidget* parent = nullptr);
    void SetImage(const QImage& image);
    const QImage& Image() const { return image_; }
    // Where the picture is drawn in a pane of the given size.
    static QRect PictureRect(const QSize& picture, const QSize& pane);

signals:
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QImage image_;
};

// The modal "Preview" tool window: the picture stretched over the client area inside a 5-pixel
// margin; Escape closes it.
class TPreviewWindow : public QDialog {
    Q_OBJECT

public:
    explicit TPreviewWindow(const QImage& image, QWidget* parent = nullptr);
    static constexpr int Margin = 5;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QImage image_;
};

class TOpenPictureDialog : public QFileDialog {
    Q_OBJECT

public:
    explicit TOpenPictureDialog(IDesktop& desktop, QWidget* parent = nullptr);
    ~TOpenPictureDialog() override;

    // The full paths of the chosen files.
    QStringList Files() const { return selectedFiles(); }
    // Loads the file into the preview pane; anything that does not load leaves it empty. An
    // animated GIF plays in the pane until another file is shown or the dialog closes.
    void ShowPreviewOf(const QString& path);
    // Opens the "Preview" window for the picture in the pane.
    void PreviewClick();
    // The picture whose animation plays in the pane, or null.
    TPicture* AnimatedPicture() const { return animatedPicture_.get(); }
    // Stops the animation in the pane; the pane keeps the frame it shows.
    void StopAnimation();

    void done(int result) override;

    QLabel* PictureLabel;
    QToolButton* PreviewButton;
    TPreviewImage* ImageCtrl;

private:
    // Starts playing the picture's animation into the pane's bitmap and gives the first frame;
    // a null image when the picture does not animate.
    QImage StartAnimation(std::unique_ptr<TPicture>& picture);
    // Shows the animation's current frame in the pane.
    void ShowAnimationFrame();

    IDesktop& desktop_;
    std::unique_ptr<TPicture> animatedPicture_;
    // What the animation is drawn on, at the pane's drawing size, over the pane's colour.
    std::unique_ptr<TBitmap> animationBitmap_;
};

}  // namespace varnel

// TOpenPictureDialog, the file-open dialog for pictures: several existing files at once, the
// format registry's filter, and a preview pane that loads the selected file through TPicture
// (Qt's own widget dialog, since a native one cannot host the pane); TPreviewImage is the pane's
// picture area.
#pragma once

#include <QDialog>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QStringList>
#include <QToolButton>
#include <memory>
#include <string>

#include "app/Desktop.h"
#include "app/PreviewWindow.h"

namespace varnel {

class TAnimationPlayer;
class TFramePlayer;

// The registry's filter text ("Description (*.a;*.b)|*.a;*.b|...") as Qt name filters, one per
// description and pattern pair, with the patterns in the form Qt reads.
QStringList NameFiltersOf(const std::string& filter);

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

class TOpenPictureDialog : public QFileDialog {
    Q_OBJECT

public:
    explicit TOpenPictureDialog(IDesktop& desktop, QWidget* parent = nullptr);
    ~TOpenPictureDialog() override;

    // The full paths of the chosen files.
    QStringList Files() const { return selectedFiles(); }
    // Loads the file into the preview pane; anything that does not load leaves it empty. An
    // animated GIF, WebP or JPEG XL plays in the pane until another file is shown or the dialog
    // closes.
    void ShowPreviewOf(const QString& path);
    // Shows the file the dialog would return first: the first name in the name box, taken in
    // the folder shown, or else the first selected file.
    void ShowPreviewOfSelection();
    // Opens the "Preview" window for the picture in the pane.
    void PreviewClick();
    // The animation that plays in the pane, or null: a GIF's, or the frames of a picture that
    // only the format descriptors read.
    TAnimationPlayer* Animation() const { return animation_.get(); }
    TFramePlayer* FramePlayer() const { return framePlayer_.get(); }
    // Stops the animation in the pane; the pane keeps the frame it shows.
    void StopAnimation();

    void done(int result) override;

    QLabel* PictureLabel;
    QToolButton* PreviewButton;
    TPreviewImage* ImageCtrl;

protected:
    // Each opening loads the pane afresh, so that it never shows what an earlier opening left.
    void showEvent(QShowEvent* event) override;

private:
    IDesktop& desktop_;
    // The dialog's own name box, when its layout has one (borrowed).
    QLineEdit* nameBox_ = nullptr;
    std::unique_ptr<TAnimationPlayer> animation_;
    std::unique_ptr<TFramePlayer> framePlayer_;
};

}  // namespace varnel

// TPreviewWindow, the modal "Preview" tool window of the open-picture dialog: the picture
// stretched with the client area inside a 5-pixel margin, its proportions kept, an animated GIF
// playing there while the window is shown; Escape closes it.
#pragma once

#include <QDialog>
#include <QImage>
#include <cstdint>
#include <memory>

namespace varnel {

class TAnimationPlayer;
class TGraphic;

// The most pixels a preview is drawn with; larger pictures are drawn scaled down.
inline constexpr int64_t kPreviewPixelBudget = 16'000'000;

class TPreviewWindow : public QDialog {
    Q_OBJECT

public:
    // image: the picture as the pane shows it. animated: when given and it animates, a copy of
    // it plays in the window through its own painter, from its first frame on, while the window
    // is shown; the painter stops when the window is hidden or closed.
    explicit TPreviewWindow(const QImage& image, QWidget* parent = nullptr, TGraphic* animated = nullptr);
    ~TPreviewWindow() override;
    static constexpr int Margin = 5;

    // The picture or frame shown now.
    const QImage& Image() const { return image_; }
    // True while the window's animation plays.
    // Where the picture is drawn: as large as the client area inside the margin holds it.
    QRect PictureRect() const;
    bool Playing() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void ShowFrame(const QImage& frame);

    QImage image_;
    std::unique_ptr<TAnimationPlayer> player_;
};

}  // namespace varnel

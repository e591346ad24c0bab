#include "app/AnimationPlayer.h"

#include <QSize>

#include "app/GraphicImage.h"
#include "gif/GIFImage.h"
#include "graphics/Bitmap.h"
#include "graphics/Picture.h"

namespace varnel {

bool TAnimationPlayer::Animates(const TGraphic* graphic) {
    const auto* gif = dynamic_cast<const TGIFImage*>(graphic);
    return gif != nullptr && gif->FrameCount() > 1 && (gif->DrawFlags() & dfAnimate) != 0;
}

std::unique_ptr<TAnimationPlayer> TAnimationPlayer::Create(std::unique_ptr<TPicture>& picture,
                                                           const QColor& background, int64_t maxPixels,
                                                           TFrameHandler onFrame) {
    TGraphic* graphic = picture != nullptr ? picture->Graphic() : nullptr;
    if (!Animates(graphic)) return nullptr;
    const QSize size = DrawingSize(graphic->Width(), graphic->Height(), maxPixels);
    if (size.isEmpty()) return nullptr;
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetPixelFormat(TBitmapPixelFormat::px32Bit);
    bitmap->SetSize(size.width(), size.height());
    TCanvas& canvas = bitmap->Canvas();
    canvas.Brush().Color = RGB(static_cast<uint8_t>(background.red()), static_cast<uint8_t>(background.green()),
                               static_cast<uint8_t>(background.blue()));
    canvas.FillRect(canvas.ClipRect());
    return std::unique_ptr<TAnimationPlayer>(
        new TAnimationPlayer(std::move(picture), std::move(bitmap), std::move(onFrame)));
}

TAnimationPlayer::TAnimationPlayer(std::unique_ptr<TPicture> picture, std::unique_ptr<TBitmap> bitmap,
                                   TFrameHandler onFrame)
    : bitmap_(std::move(bitmap)), onFrame_(std::move(onFrame)), picture_(std::move(picture)) {
    // The painter runs this handler on the UI thread after each frame it paints.
    static_cast<TGIFImage&>(Graphic()).OnFramePainted = [this](void*) { ShowFrame(); };
}

TAnimationPlayer::~TAnimationPlayer() { Stop(); }

TGraphic& TAnimationPlayer::Graphic() const { return *picture_->Graphic(); }

void TAnimationPlayer::Play() {
    if (playing_) return;
    playing_ = true;
    try {
        TCanvas& canvas = bitmap_->Canvas();
        // Starts the painter and returns once it has painted the first frame.
        Graphic().Draw(canvas, canvas.ClipRect());
        frame_ = BitmapToImage(*bitmap_);
    } catch (...) {
        Stop();
        throw;
    }
}

void TAnimationPlayer::Stop() {
    // Frames the painter still hands over while it stops are not taken.
    playing_ = false;
    if (auto* gif = dynamic_cast<TGIFImage*>(picture_->Graphic())) gif->StopAllPainters();
}

void TAnimationPlayer::ShowFrame() {
    if (!playing_) return;
    try {
        TCanvas& canvas = bitmap_->Canvas();
        // While the painter runs, drawing copies the image bitmap it paints into.
        Graphic().Draw(canvas, canvas.ClipRect());
        frame_ = BitmapToImage(*bitmap_);
    } catch (...) {
        // A frame that cannot be shown leaves the one before: a preview reports no errors.
        return;
    }
    if (onFrame_) onFrame_(frame_);
}

}  // namespace varnel

/*
 * Steps through a decoded animation with a single-shot timer. Create composes frame 0, so a
 * picture is ready before Play; Play hands it out and arms the timer, and each tick composes the
 * next frame, hands it on and arms the timer again. Frames must be composed in order, because the
 * canvas carries earlier ones into the next.
 */
#include "app/FramePlayer.h"

#include <QPainter>
#include <algorithm>

#include "app/GraphicImage.h"
#include "gif/GIFPainter.h"

namespace varnel {

bool TFramePlayer::Animates(TImage& picture) {
    return picture.Frames(TDecodeContext::Default()).size() > 1;
}

std::unique_ptr<TFramePlayer> TFramePlayer::Create(TImage picture, const QColor& background, int64_t maxPixels,
                                                   TFrameHandler onFrame) {
    if (!Animates(picture)) return nullptr;
    const QSize size = DrawingSize(picture.Width(), picture.Height(), maxPixels);
    if (size.isEmpty()) return nullptr;
    std::unique_ptr<TFramePlayer> player(new TFramePlayer(std::move(picture), background, size, std::move(onFrame)));
    player->Compose(0);
    return player;
}

TFramePlayer::TFramePlayer(TImage picture, const QColor& background, QSize size, TFrameHandler onFrame)
    : picture_(std::move(picture)), background_(background), size_(size), onFrame_(std::move(onFrame)) {
    // Single shot, since each frame has its own delay; play ends when Advance returns without
    // arming it again.
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Advance(); });
}

int TFramePlayer::ShowMilliseconds(int delayMilliseconds) {
    // The GIF painter's rule on hundredths of a second: none is its default, and a very short
    // one its minimum.
    const int hundredths = (std::max(delayMilliseconds, 0) + 5) / 10;
    // Rounding gives 1 for 14 ms and 2 for 15 ms; 4 ms or a negative delay gives 0 and so the
    // default.
    const int shown = hundredths == 0 ? DefaultDelay : std::max(hundredths, MinimumDelay);
    return shown * DelayScale;
}

void TFramePlayer::Play() {
    if (Playing()) return;
    if (onFrame_) onFrame_(frame_);
    timer_.start(ShowMilliseconds(picture_.Frames(TDecodeContext::Default())[index_].DelayMilliseconds));
}

void TFramePlayer::Stop() { timer_.stop(); }

void TFramePlayer::Compose(size_t index) {
    const TDecodeContext& context = TDecodeContext::Default();
    if (index == 0 || canvas_ == nullptr)
        canvas_ = std::make_unique<TAnimationCanvas>(picture_.Width(), picture_.Height(), context);
    const TImagePixels& canvas = canvas_->Draw(picture_.Frames(context)[index]);
    // Wraps the canvas's pixels without copying them, so it must be drawn before the canvas
    // changes again.
    const QImage rgba(canvas.Row(0).data(), canvas.Width(), canvas.Height(), static_cast<qsizetype>(canvas.RowBytes()),
                      QImage::Format_RGBA8888);
    QImage shown(size_, QImage::Format_RGB32);
    if (shown.isNull()) throw EOutOfMemory(SOutOfMemory);
    shown.fill(background_);
    {
        QPainter painter(&shown);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(QPoint(0, 0), size_), rgba);
    }
    // Set last, so that a throw above leaves the previous picture and its number in place.
    frame_ = std::move(shown);
    index_ = index;
}

void TFramePlayer::Advance() {
    const std::vector<TImageFrame>& frames = picture_.Frames(TDecodeContext::Default());
    size_t next = index_ + 1;
    if (next == frames.size()) {
        // A loop count of 0 plays without end.
        ++loopsPlayed_;
        // With a loop count of 2, the first pass makes loopsPlayed_ 1 and wraps to frame 0; the
        // second makes it 2 and stops on the last frame.
        if (picture_.LoopCount() > 0 && loopsPlayed_ >= picture_.LoopCount()) return;
        next = 0;
    }
    try {
        Compose(next);
    } catch (...) {
        // A frame that cannot be shown ends the play on the one before: a preview reports no errors.
        return;
    }
    if (onFrame_) onFrame_(frame_);
    timer_.start(ShowMilliseconds(frames[next].DelayMilliseconds));
}

}  // namespace varnel

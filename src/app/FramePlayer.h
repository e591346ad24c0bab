// TFramePlayer plays a decoded picture's frames (an animated WebP or JPEG XL, which only the
// format descriptors read) the way TAnimationPlayer plays a GIF: each frame composed on the
// animation's canvas with its disposal and blending, over a background colour, scaled to a pixel
// budget, shown for its delay on the GIF painter's clock, looping as the picture says. The
// open-picture dialog's pane plays those animations with it.
#pragma once

#include <QColor>
#include <QImage>
#include <QSize>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>

#include "image/AnimationCanvas.h"
#include "image/Image.h"

namespace varnel {

class TFramePlayer {
public:
    using TFrameHandler = std::function<void(const QImage& frame)>;

    // True when the picture has several frames to play.
    static bool Animates(TImage& picture);

    // A player for the picture when it animates and has a size, else null. Nothing plays
    // before Play. Raises what composing the first frame raises.
    static std::unique_ptr<TFramePlayer> Create(TImage picture, const QColor& background, int64_t maxPixels,
                                                TFrameHandler onFrame);
    TFramePlayer(const TFramePlayer&) = delete;
    TFramePlayer& operator=(const TFramePlayer&) = delete;

    // Shows the first frame and starts the clock, unless it plays already; every later frame
    // comes to the handler on the UI thread.
    void Play();
    // Stops the clock; the last frame stays.
    void Stop();
    bool Playing() const { return timer_.isActive(); }

    // The frame shown last, and its number.
    const QImage& Frame() const { return frame_; }
    size_t FrameIndex() const { return index_; }

    // How long a frame of that delay shows, in milliseconds, as the GIF painter times it.
    static int ShowMilliseconds(int delayMilliseconds);

private:
    TFramePlayer(TImage picture, const QColor& background, QSize size, TFrameHandler onFrame);
    // Composes frame number index (from a fresh canvas for the first) into frame_.
    void Compose(size_t index);
    // The timer's tick: the next frame, or the end of the last loop.
    void Advance();

    TImage picture_;
    QColor background_;
    QSize size_;
    TFrameHandler onFrame_;
    std::unique_ptr<TAnimationCanvas> canvas_;
    QImage frame_;
    size_t index_ = 0;
    int loopsPlayed_ = 0;
    QTimer timer_;
};

}  // namespace varnel

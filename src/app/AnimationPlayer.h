// TAnimationPlayer plays an animated GIF with the image's own drawing (its painter, on a thread
// of its own) into a bitmap and hands every frame to the window that shows it, as a QImage. The
// open-picture dialog's pane and the "Preview" window play their animations with it.
#pragma once

#include <QColor>
#include <QImage>
#include <cstdint>
#include <functional>
#include <memory>

namespace varnel {

class TBitmap;
class TGraphic;
class TPicture;

class TAnimationPlayer {
public:
    using TFrameHandler = std::function<void(const QImage& frame)>;

    // True when drawing the graphic plays an animation: a GIF of several frames that animates.
    static bool Animates(const TGraphic* graphic);

    // A player for the picture when its graphic animates and has a size, else null and the
    // picture stays with the caller. It plays over the background colour (which shows where the
    // frames are transparent), at the picture's own size or scaled down with its proportions
    // kept to at most maxPixels pixels. Nothing plays before Play.
    static std::unique_ptr<TAnimationPlayer> Create(std::unique_ptr<TPicture>& picture, const QColor& background,
                                                    int64_t maxPixels, TFrameHandler onFrame);
    // Stops the painter first.
    ~TAnimationPlayer();
    TAnimationPlayer(const TAnimationPlayer&) = delete;
    TAnimationPlayer& operator=(const TAnimationPlayer&) = delete;

    // Starts the painter from the first frame, unless it plays already, and returns when that
    // frame is painted. Every frame the painter paints later comes to the handler on the UI
    // thread. Raises what drawing raises.
    void Play();
    // Stops the painter and waits until it has ended; the last frame stays.
    void Stop();
    bool Playing() const { return playing_; }

    TGraphic& Graphic() const;
    // The frame painted last.
    const QImage& Frame() const { return frame_; }

private:
    TAnimationPlayer(std::unique_ptr<TPicture> picture, std::unique_ptr<TBitmap> bitmap, TFrameHandler onFrame);
    // Takes the painter's latest frame and hands it on.
    void ShowFrame();

    std::unique_ptr<TBitmap> bitmap_;
    QImage frame_;
    TFrameHandler onFrame_;
    bool playing_ = false;
    // Last, so that it goes first: the image waits for its painters as it goes.
    std::unique_ptr<TPicture> picture_;
};

}  // namespace varnel

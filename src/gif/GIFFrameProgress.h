// TGIFFrameProgress reports the progress of one piece of work on a frame (an import, a
// rendering) to the frame's image, with the frame as sender and one message throughout.
#pragma once

#include <cstdint>

#include "graphics/Graphic.h"

namespace varnel {

class TGIFImage;
class TGIFSubImage;

class TGIFFrameProgress {
public:
    // The message is borrowed (a string literal). A frame without an image reports nothing.
    TGIFFrameProgress(TGIFSubImage& frame, const char* message);

    // The ending report asks for a redraw when the image's palette changed meanwhile.
    void Report(TProgressStage stage, int percent);
    // A running report every 32 rows, at the share of rows done.
    void Row(int32_t y, int32_t height);
    // The ending report; a palette that changed meanwhile is also announced as a change of the
    // image.
    void FinishWithChange(int percent);

private:
    TGIFSubImage& frame_;
    TGIFImage* image_;
    const char* message_;
};

}  // namespace varnel

/*
 * Manages when a picture's frames are decoded and how long its origin may stand for them. Frames
 * decodes once and keeps the result; the calls that open the picture to change also release the
 * origin.
 */
#include "image/Image.h"

#include "platform/Exceptions.h"

namespace varnel {

TImage::TImage(TImagePixels pixels) : width_(pixels.Width()), height_(pixels.Height()) {
    frames_.push_back(TImageFrame{std::move(pixels)});
}

const std::vector<TImageFrame>& TImage::Frames(const TDecodeContext& context) {
    if (!framesDecoded_) {
        frames_ = origin_->DecodeFrames(context);
        // Set only after decoding succeeds, so a decoder that throws leaves the next call to try
        // again.
        framesDecoded_ = true;
    }
    return frames_;
}

std::vector<TImageFrame>& TImage::MutableFrames(const TDecodeContext& context) {
    Frames(context);
    // The origin goes only after Frames has used it to decode.
    origin_.reset();
    return frames_;
}

void TImage::SetFrames(std::vector<TImageFrame> frames) {
    frames_ = std::move(frames);
    framesDecoded_ = true;
    origin_.reset();
}

const TImageFrame& TImage::FirstFrame(const TDecodeContext& context) {
    const std::vector<TImageFrame>& frames = Frames(context);
    if (frames.empty() || frames.front().Pixels.Empty()) throw EInvalidGraphic(SEmptyPicture);
    return frames.front();
}

void TImage::SetOrigin(std::shared_ptr<TImageOrigin> origin) {
    origin_ = std::move(origin);
    frames_.clear();
    // Without an origin there is nothing to decode from, so the now empty frame list counts as
    // decoded.
    framesDecoded_ = origin_ == nullptr;
}

void TImage::DropOrigin(const TDecodeContext& context) {
    Frames(context);
    origin_.reset();
}

}  // namespace varnel

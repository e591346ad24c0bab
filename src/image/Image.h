// TImage, the decoded picture between reading and writing: a canvas size, its frames (one for a
// still picture), the loop count of an animation and the picture's information. A reader may
// leave the frames undecoded and keep instead what it read (its origin), from which they are
// decoded on first use; a writer of the same family can then give the file's own form back.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "image/DecodeContext.h"
#include "image/ImageFrame.h"
#include "image/ImageInfo.h"

namespace varnel {

// What a reader kept of the file it read. Writers that know its kind may use it instead of the
// decoded frames, as long as nothing has changed the picture since it was read.
class TImageOrigin {
public:
    virtual ~TImageOrigin() = default;
    // The frames of the picture, decoded from what was kept.
    virtual std::vector<TImageFrame> DecodeFrames(const TDecodeContext& context) = 0;
    // True when what was kept holds no picture at all (a GIF without frames).
    virtual bool Empty() const = 0;
};

class TImage {
public:
    TImage() = default;
    // A still picture of one frame at the canvas's top-left corner.
    explicit TImage(TImagePixels pixels);

    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    void SetSize(int32_t width, int32_t height) {
        width_ = width;
        height_ = height;
    }
    // No pixels: a canvas without area, or an origin that holds no picture.
    bool Empty() const { return width_ == 0 || height_ == 0 || (origin_ && origin_->Empty()); }

    // The frames, decoded from the origin on first use.
    const std::vector<TImageFrame>& Frames(const TDecodeContext& context);
    // For a step that changes the frames: decoded first, and the origin no longer speaks for
    // the picture.
    std::vector<TImageFrame>& MutableFrames(const TDecodeContext& context);
    void SetFrames(std::vector<TImageFrame> frames);
    bool FramesDecoded() const { return framesDecoded_; }
    // The first frame; EInvalidGraphic "The picture is empty" when there is none.
    const TImageFrame& FirstFrame(const TDecodeContext& context);

    // Times an animation plays; 0 plays it without end. Meaningless for one frame.
    int LoopCount() const { return loopCount_; }
    void SetLoopCount(int value) { loopCount_ = value; }

    TImageInfo& Info() { return info_; }
    const TImageInfo& Info() const { return info_; }

    // When a reader gave the picture at another size than its file's (a JPEG decoded at a
    // fraction, a metafile drawn at the size the steps will make of it): the file's own size,
    // and the size the picture was read at. Both 0 × 0 when it was read at its own size.
    TPictureSize NaturalSize() const { return naturalSize_; }
    TPictureSize ReadSize() const { return readSize_; }
    void SetNaturalSize(TPictureSize natural, TPictureSize read) {
        naturalSize_ = natural;
        readSize_ = read;
    }

    const std::shared_ptr<TImageOrigin>& Origin() const { return origin_; }
    // The kept file; frames left undecoded until asked for.
    void SetOrigin(std::shared_ptr<TImageOrigin> origin);
    // Called by a step that changes the picture in any way the origin would not show: the
    // frames are decoded first when they were not.
    void DropOrigin(const TDecodeContext& context);

private:
    int32_t width_ = 0;
    int32_t height_ = 0;
    std::vector<TImageFrame> frames_;
    bool framesDecoded_ = true;
    int loopCount_ = 0;
    TImageInfo info_;
    TPictureSize naturalSize_;
    TPictureSize readSize_;
    std::shared_ptr<TImageOrigin> origin_;
};

inline constexpr const char* SEmptyFile = "The file is empty";
inline constexpr const char* SEmptyPicture = "The picture is empty";

}  // namespace varnel

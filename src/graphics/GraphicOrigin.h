// TGraphicOrigin, a picture read through one of the graphic classes and kept as that graphic,
// so that writers of the graphic family take it over by the classes' own rules and give their
// files byte for byte; its frames are decoded from it only when a step or another writer asks.
#pragma once

#include <functional>
#include <initializer_list>
#include <span>
#include <memory>
#include <vector>

#include "graphics/Bitmap.h"
#include "graphics/Graphic.h"
#include "image/Image.h"

namespace varnel {

class TGraphicOrigin : public TImageOrigin {
public:
    using TFrameDecoder = std::function<std::vector<TImageFrame>(TGraphic& graphic, const TDecodeContext& context)>;

    // opaque: the picture has no transparency and no sample beyond 8 bits, so that the graphic
    // classes' conversions lose nothing of it. Without a decoder the frames are the graphic
    // assigned to a bitmap.
    TGraphicOrigin(std::unique_ptr<TGraphic> graphic, bool opaque, TFrameDecoder decoder = nullptr);

    TGraphic& Graphic() { return *graphic_; }
    const TGraphic& Graphic() const { return *graphic_; }
    bool Opaque() const { return opaque_; }
    std::vector<TImageFrame> DecodeFrames(const TDecodeContext& context) override;
    bool Empty() const override { return graphic_->Empty(); }

    // The origin of a picture when it is a graphic's, else null.
    static TGraphicOrigin* Of(const TImage& image);
    // The destination takes the picture's graphic over by the classes' own rules; then the
    // picture lets its origin go, so that the source's pixels and file bytes are not held
    // beside the destination's while it is encoded.
    static void HandOver(TImage& image, TGraphic& destination);

private:
    std::unique_ptr<TGraphic> graphic_;
    bool opaque_;
    TFrameDecoder decoder_;
};

// A picture of one frame read through a graphic class: the canvas is the graphic's size.
TImage ImageOfGraphic(std::unique_ptr<TGraphic> graphic, bool opaque,
                      TGraphicOrigin::TFrameDecoder decoder = nullptr);
// Loads the stream into the graphic under the context (borrowed for the picture's life: its
// frames may be decoded later) and makes it the picture's origin, opaque as the loaded graphic
// is judged.
using TOpacityJudge = bool (*)(TGraphic& loaded);
TImage ReadThroughGraphic(std::unique_ptr<TGraphic> graphic, TStream& stream, const TDecodeContext& context,
                          TOpacityJudge opaque, TGraphicOrigin::TFrameDecoder decoder = nullptr);
inline bool AlwaysOpaque(TGraphic&) { return true; }
inline bool NeverOpaque(TGraphic&) { return false; }

// True when the head of a file starts with these bytes.
bool StartsWith(std::span<const uint8_t> head, std::initializer_list<uint8_t> bytes);

// The pixels of a bitmap: indexed with its colour table for 8 or fewer bits, RGB otherwise.
TImagePixels PixelsOfBitmap(TBitmap& bitmap, const TDecodeContext& context);
// A bitmap of 8-bit samples: indexed pixels at 8 bits with their palette (alpha left out), grey
// as 8 bits with a grey ramp, colour at 24 bits. Alpha samples are left out: a picture with
// transparency is flattened before it becomes a bitmap.
void BitmapOfPixels(const TImagePixels& pixels, TBitmap& bitmap);

}  // namespace varnel

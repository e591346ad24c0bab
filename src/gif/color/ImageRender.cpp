// The GIF image as a bitmap and on a canvas: import of other graphics as one frame, the image
// bitmap made from the first frame, conversion to bitmaps, and drawing.
#include "gif/GIFImage.h"

#include "platform/Exceptions.h"

namespace varnel {

namespace {

// Sets a flag for the length of a scope.
class TScopeFlag {
public:
    explicit TScopeFlag(bool& flag) : flag_(flag) { flag_ = true; }
    ~TScopeFlag() { flag_ = false; }
    TScopeFlag(const TScopeFlag&) = delete;
    TScopeFlag& operator=(const TScopeFlag&) = delete;

private:
    bool& flag_;
};

}  // namespace

void TGIFImage::AssignGraphic(TGraphic& source) {
    ClearImage();
    auto frame = std::make_unique<TGIFSubImage>(this);
    try {
        frame->Assign(&source);
    } catch (const EConvertError&) {
        // A graphic the import cannot take is asked to convert itself, which refuses with the
        // names of both classes.
        frame.reset();
        TGraphic::Assign(&source);
        return;
    }
    AddFrame(std::move(frame));
}

void TGIFImage::AssignTo(TGraphic& dest) {
    if (auto* bitmap = dynamic_cast<TBitmap*>(&dest)) {
        bitmap->Assign(ImageBitmap());
        return;
    }
    TGraphic::AssignTo(dest);
}

TBitmap* TGIFImage::ImageBitmap() {
    if (Empty()) return nullptr;
    if (imageBitmap_ != nullptr) return imageBitmap_.get();
    TGIFSubImage& first = *FrameAt(0);
    // Made aside and kept once finished, so that nothing that runs while the frame is painted
    // can free it under the painting.
    std::unique_ptr<TBitmap> bitmap;
    if (first.FrameWidth() == Width() && first.FrameHeight() == Height()) {
        bitmap = std::make_unique<TBitmap>();
        bitmap->Assign(first.RenderedBitmap());
    } else {
        bitmap = std::make_unique<TBitmap>();
        bitmap->SetPalette(Palette());
        bitmap->SetHeight(Height());
        bitmap->SetWidth(Width());
        TCanvas& canvas = bitmap->Canvas();
        first.PaintFrame(canvas, canvas.ClipRect(), false, false);
    }
    bitmap->OnChange = [this](void*) { Changed(this); };
    imageBitmap_ = std::move(bitmap);
    return imageBitmap_.get();
}

TBitmap& TGIFImage::BlankImageBitmap() {
    if (imageBitmap_ == nullptr) {
        auto bitmap = std::make_unique<TBitmap>();
        bitmap->SetPalette(Palette());
        bitmap->SetHeight(Height());
        bitmap->SetWidth(Width());
        bitmap->OnChange = [this](void*) { Changed(this); };
        imageBitmap_ = std::move(bitmap);
    }
    return *imageBitmap_;
}

void TGIFImage::BlitImageBitmap(TCanvas& canvas, const TRect& rect) {
    TBitmap* bitmap = ImageBitmap();
    if (bitmap == nullptr) return;
    if ((drawFlags_ & dfTile) == 0) {
        canvas.StretchDraw(rect, *bitmap);
        return;
    }
    const int32_t width = Width();
    const int32_t height = Height();
    if (width <= 0 || height <= 0) return;
    for (int64_t top = rect.Top; top < rect.Bottom; top += height)
        for (int64_t left = rect.Left; left < rect.Right; left += width) {
            const auto x = static_cast<int32_t>(left), y = static_cast<int32_t>(top);
            canvas.StretchDraw(Rect(x, y, x + width, y + height), *bitmap);
        }
}

void TGIFImage::Draw(TCanvas& canvas, const TRect& rect) {
    if (drawing_ || Empty()) return;
    TScopeFlag drawing(drawing_);
    const bool transparent = (drawFlags_ & dfTransparent) != 0;
    const bool tile = (drawFlags_ & dfTile) != 0;
    if (FrameCount() == 1 || (drawFlags_ & dfAnimate) == 0) {
        FrameAt(0)->PaintFrame(canvas, rect, transparent, tile);
        return;
    }
    // An animation that is running paints into the image bitmap.
    if (imageBitmap_ != nullptr && (drawFlags_ & dfPaintDirect) == 0) {
        BlitImageBitmap(canvas, rect);
        return;
    }
    DrawAnimated(canvas, rect);
}

void TGIFImage::DrawAnimated(TCanvas& canvas, const TRect& rect) {
    // The animation's first picture: frame 0 at its place, as playing starts with it.
    FrameAt(0)->PaintFrame(canvas, rect, (drawFlags_ & dfTransparent) != 0, (drawFlags_ & dfTile) != 0);
}

}  // namespace varnel

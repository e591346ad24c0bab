// Rendering of GIF frames into bitmaps (plain, or dithered onto the 216-colour cube), their
// transparency masks, and the drawing of frames onto a canvas.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "color/ColorLookup.h"
#include "color/ColorReduction.h"
#include "color/DIB.h"
#include "color/DitherEngine.h"
#include "gif/GIFException.h"
#include "gif/GIFFrameProgress.h"
#include "gif/GIFImage.h"
#include "gif/GIFSubImage.h"
#include "gif/MaskedStretchBlit.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"

namespace varnel {

namespace {

constexpr const char* kRendering = "Rendering...";

// The transparency mask while it is built: rows of (Width + 15) / 16 * 2 bytes, top row
// first, the leftmost pixel in the most significant bit, 1 for a transparent pixel.
class TMaskBuilder {
public:
    TMaskBuilder(int32_t width, int32_t height)
        : width_(width),
          height_(height),
          rowBytes_((static_cast<int64_t>(width) + 15) / 16 * 2),
          bits_(static_cast<size_t>(rowBytes_ * height), 0) {}

    uint8_t* Row(int32_t y) { return bits_.data() + rowBytes_ * y; }
    void Mark(uint8_t* row, int32_t x) {
        row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
        used_ = true;
    }
    // Marks every pixel of a row that has the index.
    void MarkRow(int32_t y, const uint8_t* pixels, uint8_t index) {
        uint8_t* row = Row(y);
        for (int32_t x = 0; x < width_; ++x)
            if (pixels[x] == index) Mark(row, x);
    }
    bool Used() const { return used_; }

    // The mask as a monochrome bitmap.
    std::unique_ptr<TBitmap> Bitmap() const {
        auto image = std::make_shared<TBitmapImage>();
        TPixelStorage& storage = image->Storage;
        storage.ColorTable() = DefaultColorTable(1);
        storage.Allocate(width_, height_, 1);
        const size_t used = (static_cast<size_t>(width_) + 7) / 8;
        for (int32_t y = 0; y < height_; ++y) std::memcpy(storage.Row(y), bits_.data() + rowBytes_ * y, used);
        auto mask = std::make_unique<TBitmap>();
        mask->SetImage(std::move(image));
        return mask;
    }

private:
    int32_t width_;
    int32_t height_;
    int64_t rowBytes_;
    std::vector<uint8_t> bits_;
    bool used_ = false;
};

// A new result bitmap, for the display of the image's decode context; a large one is switched
// to 1 bit first, so that the empty bitmap's interim allocations stay small.
std::unique_ptr<TBitmap> NewFrameBitmap(const TGIFImage* image, int32_t width, int32_t height) {
    auto bitmap = image != nullptr ? image->NewBitmap() : std::make_unique<TBitmap>();
    if (static_cast<int64_t>(width) * height > LargeFrameThreshold) bitmap->SetPixelFormat(TBitmapPixelFormat::px1Bit);
    return bitmap;
}

// Takes a frame's mask request for one rendering and gives it back when the rendering fails,
// so that a later one builds the mask.
class TMaskRequest {
public:
    explicit TMaskRequest(bool& maskNeeded) : maskNeeded_(maskNeeded), was_(maskNeeded) { maskNeeded = false; }
    ~TMaskRequest() {
        if (!done_) maskNeeded_ = was_;
    }
    TMaskRequest(const TMaskRequest&) = delete;
    TMaskRequest& operator=(const TMaskRequest&) = delete;
    bool Was() const { return was_; }
    void Done() { done_ = true; }

private:
    bool& maskNeeded_;
    bool was_;
    bool done_ = false;
};

}  // namespace

TBitmap* TGIFSubImage::RenderedBitmap() {
    if (cachedBitmap_ != nullptr) return cachedBitmap_.get();
    if (IsEmpty()) return nullptr;
    TGIFFrameProgress progress(*this, kRendering);
    try {
        std::unique_ptr<TBitmap> bitmap;
        try {
            progress.Report(TProgressStage::psStarting, 0);
            TGIFImage* image = OwnerImage();
            bitmap = image != nullptr && image->RequiresDither() ? RenderDithered() : RenderPlain();
        } catch (...) {
            progress.FinishWithChange(0);
            throw;
        }
        // Cached before the ending report, so that a handler that draws the frame finds it.
        cachedBitmap_ = std::move(bitmap);
        progress.FinishWithChange(100);
    } catch (const EAbort&) {
        // Cancelled by a handler: nothing is cached (the cache was empty on entry).
        cachedBitmap_.reset();
        return nullptr;
    }
    return cachedBitmap_.get();
}

std::unique_ptr<TBitmap> TGIFSubImage::RenderEmpty() {
    auto bitmap = NewFrameBitmap(OwnerImage(), frameWidth_, frameHeight_);
    bitmap->SetWidth(frameWidth_);
    bitmap->SetHeight(frameHeight_);
    bitmap->SetPalette(FramePalette());
    return bitmap;
}

std::unique_ptr<TBitmap> TGIFSubImage::RenderPlain() {
    if (IsEmpty()) return RenderEmpty();
    auto bitmap = NewFrameBitmap(OwnerImage(), frameWidth_, frameHeight_);
    HPALETTE palette = FramePalette();
    if (palette == nullptr) throw GIFException(sNoColorTable);
    TDIBWriter writer(*bitmap, TBitmapPixelFormat::px8Bit, frameWidth_, frameHeight_, palette);

    TMaskRequest request(maskNeeded_);
    const bool masking = request.Was() && hasTransparentIndex_ && controlExtension_ != nullptr;
    const uint8_t transparent = masking ? controlExtension_->TransparentIndex() : 0;
    std::unique_ptr<TMaskBuilder> mask;
    if (masking) mask = std::make_unique<TMaskBuilder>(frameWidth_, frameHeight_);

    TGIFFrameProgress progress(*this, kRendering);
    const size_t width = frameWidth_;
    for (int32_t y = 0; y < frameHeight_; ++y) {
        uint8_t* out = writer.RowAddress(y);
        progress.Row(y, frameHeight_);
        const uint8_t* pixels = pixels_.data() + width * static_cast<size_t>(y);
        std::memcpy(out, pixels, width);
        if (masking) mask->MarkRow(y, pixels, transparent);
    }
    writer.Commit();
    if (masking && mask->Used()) transparencyMask_ = mask->Bitmap();
    request.Done();
    return bitmap;
}

std::unique_ptr<TBitmap> TGIFSubImage::RenderDithered() {
    if (IsEmpty()) return RenderEmpty();
    auto bitmap = NewFrameBitmap(OwnerImage(), frameWidth_, frameHeight_);
    // Without a table there are no colours to dither: refused like the plain rendering does.
    const TGIFColorMap& table = ActiveTable();
    if (table.EntryCount() == 0) throw GIFException(sNoColorTable);
    // Indices beyond the table take its first colour.
    std::array<TGIFColor, kMaxGIFColors> colors;
    colors.fill(table.Entries()[0]);
    std::copy(table.Entries().begin(), table.Entries().end(), colors.begin());

    TNetscapeColorLookup lookup;
    TFloydSteinbergDitherer ditherer(frameWidth_, lookup);
    TDIBWriter writer(*bitmap, TBitmapPixelFormat::px8Bit, frameWidth_, frameHeight_, FramePalette());

    TMaskRequest request(maskNeeded_);
    const bool masking = request.Was() && hasTransparentIndex_ && controlExtension_ != nullptr;
    const uint8_t transparent = masking ? controlExtension_->TransparentIndex() : 0;
    std::unique_ptr<TMaskBuilder> mask;
    uint8_t fill = 0;
    if (masking) {
        mask = std::make_unique<TMaskBuilder>(frameWidth_, frameHeight_);
        // The cube entry of the transparent colour, one further (216 for white).
        const TGIFColor& c = colors[transparent];
        fill = static_cast<uint8_t>((MulDiv(36, c.Red, 51) + MulDiv(6, c.Green, 51) + c.Blue / 51 + 1) % 256);
    }

    TGIFFrameProgress progress(*this, kRendering);
    const size_t width = frameWidth_;
    std::vector<uint8_t> row(3 * width);
    for (int32_t y = 0; y < frameHeight_; ++y) {
        progress.Row(y, frameHeight_);
        uint8_t* out = writer.RowAddress(y);
        const uint8_t* pixels = pixels_.data() + width * static_cast<size_t>(y);
        if (!masking) {
            for (size_t x = 0; x < width; ++x) {
                const TGIFColor& c = colors[pixels[x]];
                row[3 * x] = c.Blue;
                row[3 * x + 1] = c.Green;
                row[3 * x + 2] = c.Red;
            }
            ditherer.DitherRow(row.data(), out);
        } else {
            // Transparent pixels keep the fill and pass no error on; the ditherer's cursor
            // steps over them together with its column.
            std::memset(out, fill, width);
            uint8_t* maskRow = mask->Row(y);
            uint8_t r, g, b;
            while (ditherer.ColumnInRow()) {
                const int32_t x = ditherer.CurrentColumn();
                const uint8_t index = pixels[x];
                if (index == transparent) {
                    mask->Mark(maskRow, x);
                    ditherer.SkipPixel();
                } else {
                    const TGIFColor& c = colors[index];
                    out[x] = ditherer.DitherPixel(c.Red, c.Green, c.Blue, r, g, b);
                }
            }
        }
        ditherer.AdvanceLine();
    }
    writer.Commit();
    if (masking && mask->Used()) transparencyMask_ = mask->Bitmap();
    request.Done();
    return bitmap;
}

bool TGIFSubImage::HasTransparencyMask() {
    if (maskNeeded_ && hasTransparentIndex_) {
        DropCachedBitmap();
        RenderedBitmap();
    }
    return transparencyMask_ != nullptr;
}

void TGIFSubImage::AssignTo(TGraphic& dest) {
    if (auto* bitmap = dynamic_cast<TBitmap*>(&dest)) {
        bitmap->Assign(RenderedBitmap());
        return;
    }
    throw EConvertError(Format(SCannotAssign, "TGIFSubImage", dest.ClassName()));
}

TRect TGIFSubImage::FrameRectIn(const TRect& rect) const {
    const TGIFImage* image = OwnerImage();
    const int32_t screenWidth = image != nullptr ? image->Width() : 0;
    const int32_t screenHeight = image != nullptr ? image->Height() : 0;
    const int32_t width = rect.Right - rect.Left;
    const int32_t height = rect.Bottom - rect.Top;
    return Rect(rect.Left + MulDiv(frameLeft_, width, screenWidth), rect.Top + MulDiv(frameTop_, height, screenHeight),
                rect.Left + MulDiv(frameLeft_ + frameWidth_, width, screenWidth),
                rect.Top + MulDiv(frameTop_ + frameHeight_, height, screenHeight));
}

void TGIFSubImage::PaintFrame(TCanvas& canvas, const TRect& rect, bool doTransparent, bool doTile) {
    PaintStretched(canvas, doTile ? rect : FrameRectIn(rect), doTransparent, doTile);
}

void TGIFSubImage::PaintStretched(TCanvas& canvas, const TRect& rect, bool doTransparent, bool doTile) {
    const bool transparent = doTransparent && hasTransparentIndex_ && HasTransparencyMask();
    TBitmap* bitmap = RenderedBitmap();
    if (bitmap == nullptr) return;
    const int32_t width = frameWidth_;
    const int32_t height = frameHeight_;

    // Tiles of the frame's size at its place in every copy of the logical screen. A screen of
    // size 0 (possible in a file) steps by the frame's size, so that the walk ends.
    const auto eachTile = [&](auto&& draw) {
        const TGIFImage* image = OwnerImage();
        const int64_t stepX = image != nullptr && image->Width() > 0 ? image->Width() : width;
        const int64_t stepY = image != nullptr && image->Height() > 0 ? image->Height() : height;
        for (int64_t left = int64_t{rect.Left} + frameLeft_; left < rect.Right; left += stepX)
            for (int64_t top = int64_t{rect.Top} + frameTop_; top < rect.Bottom; top += stepY)
                draw(static_cast<int32_t>(left), static_cast<int32_t>(top));
    };

    if (transparent) {
        TCanvas& mask = transparencyMask_->Canvas();
        TCanvas& source = bitmap->Canvas();
        if (doTile) {
            eachTile([&](int32_t left, int32_t top) {
                MaskedStretchBlit(canvas, left, top, width, height, source, 0, 0, width, height, mask, 0, 0);
            });
        } else {
            MaskedStretchBlit(canvas, rect.Left, rect.Top, rect.Right - rect.Left, rect.Bottom - rect.Top, source, 0,
                              0, width, height, mask, 0, 0);
        }
        canvas.Changed();
    } else if (doTile) {
        eachTile([&](int32_t left, int32_t top) {
            canvas.StretchDraw(Rect(left, top, left + width, top + height), *bitmap);
        });
    } else {
        canvas.StretchDraw(rect, *bitmap);
    }
}

}  // namespace varnel

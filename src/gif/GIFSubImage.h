// TGIFSubImage, one frame of a GIF image: the extensions that precede it, its image
// descriptor, its local colour table and its pixel indices, plus the rendered bitmap, mask and
// palette derived from them; and TGIFImageList, the frames of an image in file order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "gif/GIFColorMap.h"
#include "gif/GIFExtensions.h"
#include "gif/GIFItem.h"
#include "graphics/Bitmap.h"
#include "platform/Palette.h"
#include "platform/PixelBuffer.h"
#include "platform/Types.h"

namespace varnel {

class TCanvas;
class TGraphic;
class TPicture;

inline constexpr uint8_t kFrameLocalTable = 0x80;
inline constexpr uint8_t kFrameInterlaced = 0x40;
inline constexpr uint8_t kFrameSorted = 0x20;

class TGIFSubImage : public TGIFItem {
public:
    explicit TGIFSubImage(TGIFImage* ownerImage);
    ~TGIFSubImage() override;

    TGIFExtensionList& ExtensionList() { return *extensionList_; }
    const TGIFExtensionList& ExtensionList() const { return *extensionList_; }
    TGIFLocalColorMap& LocalTable() { return *localTable_; }
    const TGIFLocalColorMap& LocalTable() const { return *localTable_; }

    // The image descriptor.
    uint8_t SeparatorByte() const { return separatorByte_; }
    uint16_t FrameLeft() const { return frameLeft_; }
    uint16_t FrameTop() const { return frameTop_; }
    uint16_t FrameWidth() const { return frameWidth_; }
    uint16_t FrameHeight() const { return frameHeight_; }
    uint8_t FrameFlags() const { return frameFlags_; }
    void SetFrameFlags(uint8_t value) { frameFlags_ = value; }
    // A changed size drops the cached bitmap and mask and reallocates the pixels (all zero);
    // a frame beyond the logical screen grows the screen, with warnings unless it was 0 wide or
    // high. Values outside 0..65535, or a frame reaching past 65535, raise GIFException.
    void SetFrameBounds(int32_t left, int32_t top, int32_t width, int32_t height);
    void SetFrameLeft(int32_t value) { SetFrameBounds(value, frameTop_, frameWidth_, frameHeight_); }
    void SetFrameTop(int32_t value) { SetFrameBounds(frameLeft_, value, frameWidth_, frameHeight_); }
    void SetFrameWidth(int32_t value) { SetFrameBounds(frameLeft_, frameTop_, value, frameHeight_); }
    void SetFrameHeight(int32_t value) { SetFrameBounds(frameLeft_, frameTop_, frameWidth_, value); }
    // FrameLeft, FrameTop, FrameLeft + FrameWidth, FrameTop + FrameHeight.
    TRect FrameBounds() const;
    bool IsEmpty() const { return pixels_.empty() || frameWidth_ == 0 || frameHeight_ == 0; }
    bool IsInterlaced() const { return (frameFlags_ & kFrameInterlaced) != 0; }

    // The pixel indices, FrameWidth × FrameHeight bytes, rows top to bottom without padding.
    std::span<uint8_t> Pixels() { return pixels_; }
    std::span<const uint8_t> Pixels() const { return pixels_; }
    int64_t PixelBytes() const { return static_cast<int64_t>(pixels_.size()); }
    // Allocates FrameWidth × FrameHeight bytes of `fill` (no buffer for an empty size). Raises
    // EOutOfResources before allocating when the frame is beyond the bitmap limit or when the
    // image's frames together would exceed the image memory limit.
    void AllocatePixels(uint8_t fill = 0);
    void ReleasePixels();
    // Allocates when there is no buffer; raises "Image is empty" when there is still none.
    void EnsurePixels();
    // Raises "Invalid pixel coordinates" outside the frame.
    uint8_t* RowAt(int32_t y);
    uint8_t& PixelAt(int32_t x, int32_t y);

    bool HasTransparentIndex() const { return hasTransparentIndex_; }
    void SetHasTransparentIndex(bool value) { hasTransparentIndex_ = value; }
    // The frame's graphic control extension, owned by the extension list; null when none.
    TGIFGraphicControlExtension* ControlExtension() const { return controlExtension_; }
    void SetControlExtension(TGIFGraphicControlExtension* extension) { controlExtension_ = extension; }
    // The colour index that stands for "transparent" (0 for an opaque frame): the value that
    // pixels take where the image data gives none.
    uint8_t FillValue() const;

    // The local table when it has entries, else the global table when it has entries, else
    // the (empty) local table.
    TGIFColorMap& ActiveTable();
    int IndexBits() const { return localTable_->IndexBits(); }
    int LocalResolution() const { return IndexBits() - 1; }
    // 2 when the local table is sorted or the frame has extensions; otherwise 1.
    int FormatVersion() const override;

    // The rendered bitmap, its transparency mask and the frame palette: derived state that is
    // dropped whenever its source changes and rebuilt on demand by the frame's own rendering.
    TBitmap* CachedBitmap() const { return cachedBitmap_.get(); }
    void DropCachedBitmap() { cachedBitmap_.reset(); }
    TBitmap* TransparencyMask() const { return transparencyMask_.get(); }
    bool MaskNeeded() const { return maskNeeded_; }
    HPALETTE FramePaletteHandle() const { return framePaletteHandle_.Get(); }
    // The frame's palette (borrowed): the cached bitmap's, the kept handle, the 216-colour
    // palette when the image renders dithered, one made from the local table, or the image's.
    HPALETTE FramePalette();
    // Takes ownership of the handle (null: none) and drops a cached bitmap of another palette.
    void ReplacePalette(HPALETTE handle);

    // Deletes the extensions, empties the local table, releases the pixels and sets the size
    // to 0 × 0; the position and the flags stay.
    void ResetFrame();
    // A copy of another frame: descriptor, transparency, pixels, local table, extensions and
    // cached bitmap (null source: ResetFrame).
    void Assign(const TGIFSubImage* source);
    void Assign(std::nullptr_t) { ResetFrame(); }

    // Import of other graphics (GIFFrameImport.cpp). A bitmap of 1, 4 or 8 bits
    // gives its colour table and indices; any other bitmap is reduced to a palette with the
    // image's reduction settings first; any other graphic is turned into a bitmap first. A
    // transparent bitmap adds a transparent colour. Null clears the frame.
    void Assign(TGraphic* source);
    void Assign(TPicture& picture);
    // Optimises the local table, then gives every pixel marked in the mask (non-zero) a new
    // black entry and announces it by a graphic control extension; nothing is added when the
    // table is empty or full or no pixel is marked. The mask is only read.
    void ApplyTransparencyMask(TBitmap& mask);
    // Makes the bitmap a 24-bit drawing of the graphic at its size.
    static void DrawIntoTrueColor(TBitmap& bitmap, TGraphic& graphic);

    // Rendering (GIFFrameRender.cpp). The rendered bitmap is cached in the frame
    // (null for an empty frame, or when a progress handler aborts); the transparency mask is
    // built by the same rendering.
    TBitmap* RenderedBitmap();
    // A frame without pixels renders as a bitmap of its size and palette only.
    std::unique_ptr<TBitmap> RenderEmpty();
    // The indices 1:1 in an 8-bit bitmap whose colour table is FramePalette.
    std::unique_ptr<TBitmap> RenderPlain();
    // The colours mapped onto the 216-colour cube with Floyd-Steinberg error diffusion.
    std::unique_ptr<TBitmap> RenderDithered();
    // Renders again when a mask is due but missing; true when the frame has a mask.
    bool HasTransparencyMask();
    // A TBitmap destination receives a copy of the rendered bitmap; others are refused.
    void AssignTo(TGraphic& dest);
    // The frame's place within a rectangle that shows the whole logical screen.
    TRect FrameRectIn(const TRect& rect) const;
    // Draws the frame at its place in the rectangle, or tiled over it.
    void PaintFrame(TCanvas& canvas, const TRect& rect, bool doTransparent, bool doTile);
    // Draws the frame stretched into the rectangle, or tiled from it at the logical screen's
    // steps; transparent pixels keep the canvas where the frame has a mask.
    void PaintStretched(TCanvas& canvas, const TRect& rect, bool doTransparent, bool doTile);

    // Writes the local table's flags into FrameFlags; a frame with a local table is written,
    // and afterwards held, as not interlaced.
    void ComposeFlags();
    void SaveToStream(TStream& stream) override;
    void LoadFromStream(TStream& stream) override;
    // Compresses the pixels into image data with the image's compression method.
    void EncodePixels(TStream& stream);

private:
    // Replaces the cached bitmap by a new empty one.
    void RenewCachedBitmap();
    // Deletes the mask and marks it as needed again.
    void DropMask();
    void ImportBitmap(TBitmap& source);
    void ImportGraphic(TGraphic& source);

    std::unique_ptr<TGIFExtensionList> extensionList_;
    std::unique_ptr<TGIFLocalColorMap> localTable_;
    uint8_t separatorByte_ = kImageSeparator;
    uint16_t frameLeft_ = 0;
    uint16_t frameTop_ = 0;
    uint16_t frameWidth_ = 0;
    uint16_t frameHeight_ = 0;
    uint8_t frameFlags_ = 0;
    TPixelBuffer pixels_;
    bool hasTransparentIndex_ = false;
    TGIFGraphicControlExtension* controlExtension_ = nullptr;
    std::unique_ptr<TBitmap> cachedBitmap_;
    std::unique_ptr<TBitmap> transparencyMask_;
    bool maskNeeded_ = true;
    TPaletteHandle framePaletteHandle_;
};

class TGIFImageList : public TGIFList {
public:
    using TGIFList::TGIFList;

    TGIFSubImage* FrameAt(int index) const { return static_cast<TGIFSubImage*>(ItemAt(index)); }
    // Reads frames until the trailer, the end of the stream or a block it does not know.
    void LoadFromStream(TStream& stream, TGIFImage& image);
    // Every frame, with a progress report after each.
    void SaveToStream(TStream& stream) override;
};

}  // namespace varnel

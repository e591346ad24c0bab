// TGIFImage, the GIF member of the graphic family: owns the document tree (screen header and
// frames), carries the image-wide settings, reads and writes GIF files, copies other GIF
// images; plus the defaults of new images and the GIF unit's start-up and shutdown.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gif/GIFHeader.h"
#include "gif/GIFSubImage.h"
#include "graphics/Bitmap.h"
#include "graphics/Graphic.h"
#include "platform/Thread.h"

namespace varnel {

// Draw flags of an image (a 16-bit set).
using TGIFDrawFlags = uint16_t;
inline constexpr TGIFDrawFlags dfThreaded = 1 << 0;
inline constexpr TGIFDrawFlags dfTransparent = 1 << 1;
inline constexpr TGIFDrawFlags dfAnimate = 1 << 2;
inline constexpr TGIFDrawFlags dfRepeat = 1 << 3;
inline constexpr TGIFDrawFlags dfLoopForever = 1 << 4;
inline constexpr TGIFDrawFlags dfCheckCanvas = 1 << 5;
inline constexpr TGIFDrawFlags dfPaintDirect = 1 << 6;
inline constexpr TGIFDrawFlags dfResetOnLoop = 1 << 7;
inline constexpr TGIFDrawFlags dfTile = 1 << 8;
inline constexpr TGIFDrawFlags dfDither = 1 << 9;
inline constexpr TGIFDrawFlags dfAutoDither = 1 << 10;

// Compression methods of the image data.
inline constexpr uint8_t gcmLZW = 0;
inline constexpr uint8_t gcmRLE = 1;

// Defaults copied into every new image; each image has its own setters.
struct TGIFImageDefaults {
    TGIFDrawFlags DrawFlags = dfThreaded | dfTransparent | dfAnimate | dfRepeat | dfDither | dfAutoDither;
    uint8_t ReductionMethod = 6;  // the 216-colour cube
    int32_t ReductionBitCount = 8;
    uint8_t DitherMethod = 0;  // nearest colour
    uint8_t CompressionMethod = gcmLZW;
    uint8_t PainterPriority = tpNormal;
    int32_t AnimationPercent = 100;
};
inline constexpr TGIFImageDefaults kGIFImageDefaults{};

// What a loading image tells its decode context's warning sink.
inline constexpr const char* SGIFEndsEarly = "the picture ends early; its last frame is incomplete";
inline constexpr const char* SGIFRestLeftOut =
    "the picture's data is damaged; the frames after the damage are left out";
inline constexpr const char* SGIFUndefinedColor =
    "the picture names a colour it does not have; its first colour is used";

class TGIFPainter;

// Sender, severity, message.
using TGIFWarningEvent = std::function<void(void* sender, int severity, const std::string& message)>;

class TGIFImage : public TGraphic {
    VARNEL_GRAPHIC_CLASS(TGIFImage)

public:
    TGIFImage();
    ~TGIFImage() override;

    TGIFHeader& ScreenHeader() { return *header_; }
    const TGIFHeader& ScreenHeader() const { return *header_; }
    TGIFImageList& Frames() { return *frames_; }
    const TGIFImageList& Frames() const { return *frames_; }
    int FrameCount() const { return frames_->ItemCount(); }
    TGIFSubImage* FrameAt(int index) const { return frames_->FrameAt(index); }

    // Settings.
    TGIFDrawFlags DrawFlags() const { return drawFlags_; }
    void SetDrawFlags(TGIFDrawFlags value) { drawFlags_ = value; }
    uint8_t ReductionMethod() const { return reductionMethod_; }
    void SetReductionMethod(uint8_t value) { reductionMethod_ = value; }
    int32_t ReductionBitCount() const { return reductionBitCount_; }
    void SetReductionBitCount(int32_t value) { reductionBitCount_ = value; }
    // The colours of the prOctree palette, 2..256, in place of 2^ReductionBitCount; the frame's
    // colour table then holds exactly that many entries. 0 (the default) leaves it to the bit
    // count. Like the bit count, it is not copied from another image.
    int32_t ReductionColorCount() const { return reductionColorCount_; }
    void SetReductionColorCount(int32_t value) { reductionColorCount_ = value; }
    // Matches true-colour pixels to the palettes without a formula of their own exactly (the
    // nearest entry by squared distance) instead of through the cached lookup's 15-bit cells.
    // Off by default; not copied from another image either.
    bool NearestMatching() const { return nearestMatching_; }
    void SetNearestMatching(bool value) { nearestMatching_ = value; }
    // The quantizer of the prOctree palette (TPaletteQuantizer): 0, the octree, by default;
    // 1 for the variance cut refined by k-means. Not copied from another image either.
    uint8_t ReductionQuantizer() const { return reductionQuantizer_; }
    void SetReductionQuantizer(uint8_t value) { reductionQuantizer_ = value; }
    uint8_t DitherMethod() const { return ditherMethod_; }
    void SetDitherMethod(uint8_t value) { ditherMethod_ = value; }
    uint8_t CompressionMethod() const { return compressionMethod_; }
    void SetCompressionMethod(uint8_t value) { compressionMethod_ = value; }
    uint8_t PainterPriority() const { return painterPriority_; }
    void SetPainterPriority(uint8_t value) { painterPriority_ = value; }
    int32_t AnimationPercent() const { return animationPercent_; }
    void SetAnimationPercent(int32_t value) { animationPercent_ = value; }
    TColor DrawBackground() const { return drawBackground_; }
    void SetDrawBackground(TColor value) { drawBackground_ = value; }

    // Problems that do not stop reading; dropped when no handler is set. Each also reaches
    // the decode context's warning sink, in words a user understands (UserWarning).
    TGIFWarningEvent WarningHandler;
    virtual void ReportWarning(void* sender, int severity, const std::string& message);
    // Tells the decode context's sink the text, once per load of the image.
    void UserWarning(const std::string& text);

    // Deletes every frame, empties the global table and sets the screen to 0 × 0.
    void ClearImage();
    // Frees the cached image bitmap, stopping first a painter that paints into it.
    void DropImageBitmap();
    TBitmap* ImageBitmapCache() const { return imageBitmap_.get(); }

    bool Empty() const override { return frames_->ItemCount() == 0; }
    int32_t Width() const override { return header_->LogicalWidth(); }
    int32_t Height() const override { return header_->LogicalHeight(); }
    // Raise "Image width/height too small for contained frames" when a frame reaches past the
    // new size, and "Invalid image size" outside 0..65535.
    void SetWidth(int32_t value) override;
    void SetHeight(int32_t value) override;
    // The image's palette (owned by the image, a frame or the cached bitmap). A query from
    // inside a query raises "No global or local color table defined".
    HPALETTE Palette() override;
    // Keeps a copy of the palette (null: none); drops an image bitmap of another palette.
    void SetPalette(HPALETTE palette) override;
    // Frames render through the 216-colour palette with dithering: with dfDither, unless
    // dfAutoDither leaves it to the decode context's display, which then has 8 or fewer bits.
    bool RequiresDither() const;
    // True only for this very object.
    bool Equals(TGraphic& other) override;

    // A failed read moves the stream back to where it was and keeps the frames read so far.
    void LoadFromStream(TStream& stream) override;
    // An image without frames raises "Unsupported GIF version".
    void SaveToStream(TStream& stream) override;
    // Null clears the image; another TGIFImage is copied with its frames and settings (except
    // ReductionBitCount, CompressionMethod and AnimationPercent); anything else becomes the
    // only frame through the frame's import, and a graphic that the import refuses is handed
    // to its own conversion.
    void Assign(TGraphic* source) override;
    // A TBitmap or derived destination receives ImageBitmap; anything else is refused.
    void AssignTo(TGraphic& dest) override;
    // Paints the image into the rectangle: one frame, or with dfAnimate the running
    // animation, started on the first call (into the image bitmap, or straight onto the
    // canvas with dfPaintDirect). Calls made while drawing are ignored.
    void Draw(TCanvas& canvas, const TRect& rect) override;

    // Animation (GIFImageRender.cpp and GIFPainter.cpp). Events every painter the
    // image starts gets a copy of; the sender is the painter.
    TNotifyEvent OnAnimStart;
    TNotifyEvent OnFramePaint;
    TNotifyEvent OnFramePainted;
    TNotifyEvent OnAnimLoop;
    TNotifyEvent OnAnimEnd;
    // Makes a painter for the rectangle of the canvas and lists it; null (and the slot
    // cleared) for an empty image or rectangle. A threaded painter is returned for the caller
    // to launch; any other plays at once, frees itself, and null is returned (an error it
    // caught is raised).
    TGIFPainter* StartPainter(TGIFPainter** slot, TGIFDrawFlags flags, const TRect& rect, TCanvas& canvas);
    // Stops the painter Draw started and waits until it has ended, then drops the image bitmap.
    void StopDrawPainter();
    // Stops every painter of the image and waits until they have ended, then drops the image
    // bitmap. Steps the painters need done on the UI thread run meanwhile.
    void StopAllPainters();
    // The painters playing this image and the one Draw started; read and change them only
    // under PainterListLock().
    std::vector<TGIFPainter*>& PainterList() { return painterList_; }
    TGIFPainter* DrawPainter() const { return drawPainter_; }

    // The image as one bitmap, cached: the first frame's rendered bitmap when that frame
    // covers the logical screen, else the first frame painted into a bitmap of the screen's
    // size. Null for an empty image.
    TBitmap* ImageBitmap();
    // The cached image bitmap, or a new one of the screen's size with the image palette and
    // nothing painted yet, which becomes the cache.
    TBitmap& BlankImageBitmap();
    // A new empty bitmap for this image's pictures, of the decode context's display depth when
    // given a size without a format: it borrows the image's decode context, as the image does.
    std::unique_ptr<TBitmap> NewBitmap() const;
    // Stretch-draws ImageBitmap into the rectangle, or into tiles of the screen's size with
    // dfTile.
    void BlitImageBitmap(TCanvas& canvas, const TRect& rect);

    // Appends a frame; returns its index.
    int AddFrame(std::unique_ptr<TGIFSubImage> frame);

    // The colour of the background index in the global table.
    TColor ScreenBackground() { return header_->ScreenBackground(); }
    // The version the frames need (0 without frames, 1 for "87a", 2 for "89a").
    int ImageVersion() const;
    // The largest IndexBits of the global table and every local table.
    int ImageIndexBits() const;
    int ColorResolution() const { return ImageIndexBits() - 1; }
    // Pixel bytes held by the frames of this image (listed or being read), kept up to date by
    // the frames themselves for the image memory limit.
    int64_t FramePixelBytes() const { return framePixelBytes_; }
    void AddFramePixelBytes(int64_t delta) { framePixelBytes_ += delta; }

private:
    void CopyFrom(TGIFImage& source);
    // Imports any graphic that is not a GIF image as the only frame.
    void AssignGraphic(TGraphic& source);
    // Starts the draw painter, unless one already paints on this canvas and rectangle, and
    // shows its first frame.
    void DrawAnimated(TCanvas& canvas, const TRect& rect);

    std::unique_ptr<TGIFHeader> header_;
    std::unique_ptr<TGIFImageList> frames_;
    TPaletteHandle imagePalette_;
    std::unique_ptr<TBitmap> imageBitmap_;
    TGIFDrawFlags drawFlags_;
    uint8_t reductionMethod_;
    int32_t reductionBitCount_;
    int32_t reductionColorCount_ = 0;
    bool nearestMatching_ = false;
    uint8_t reductionQuantizer_ = 0;
    uint8_t ditherMethod_;
    uint8_t compressionMethod_;
    uint8_t painterPriority_;
    int32_t animationPercent_;
    TColor drawBackground_ = clNone;
    int64_t framePixelBytes_ = 0;
    // The texts given to the warning sink since the image was last cleared.
    std::vector<std::string> userWarnings_;
    std::mutex userWarningsLock_;
    bool inPaletteQuery_ = false;
    bool drawing_ = false;
    std::vector<TGIFPainter*> painterList_;
    TGIFPainter* drawPainter_ = nullptr;
};

// Registers "GIF" / "GIF Image" with the format registry and makes the extension registries;
// runs once.
void InitializeGIFUnit();
// Frees the extension registries and withdraws TGIFImage from the format registry.
void FinalizeGIFUnit();

}  // namespace varnel

// A drawing surface over pixel storage: a brush, a copy mode, fill, pixel access, draw and
// stretch-draw of any drawable graphic, and block copies with raster operations (nearest-pixel
// stretching, colour/monochrome conversion through the text and background colours).
#pragma once

#include <cstdint>

#include "platform/PixelStorage.h"
#include "platform/Types.h"

namespace varnel {

class TCanvas;

// What a canvas draws on. The target hands out its storage ready for writing (ending any
// sharing) and hears when the canvas changed it.
class TCanvasTarget {
public:
    virtual ~TCanvasTarget() = default;
    virtual TPixelStorage& CanvasStorage() = 0;
    // The storage for reading only (a block copy's source, a pixel read): no sharing ends.
    virtual const TPixelStorage& CanvasSourceStorage() { return CanvasStorage(); }
    virtual void CanvasChanged() {}
};

// Anything a canvas can draw: graphics implement it.
class IDrawable {
public:
    virtual ~IDrawable() = default;
    virtual int32_t Width() const = 0;
    virtual int32_t Height() const = 0;
    virtual void Draw(TCanvas& canvas, const TRect& rect) = 0;
};

// Raster operations of block copies (the classic ternary codes of the operations used).
using TRasterOp = uint32_t;
inline constexpr TRasterOp SRCCOPY = 0x00CC0020;      // D = S
inline constexpr TRasterOp SRCPAINT = 0x00EE0086;     // D = S | D
inline constexpr TRasterOp SRCAND = 0x008800C6;       // D = S & D
inline constexpr TRasterOp SRCINVERT = 0x00660046;    // D = S ^ D
inline constexpr TRasterOp SRCERASE = 0x00440328;     // D = S & ~D
inline constexpr TRasterOp NOTSRCCOPY = 0x00330008;   // D = ~S
inline constexpr TRasterOp NOTSRCERASE = 0x001100A6;  // D = ~(S | D)
inline constexpr TRasterOp MERGEPAINT = 0x00BB0226;   // D = ~S | D
inline constexpr TRasterOp DSTINVERT = 0x00550009;    // D = ~D
inline constexpr TRasterOp BLACKNESS = 0x00000042;    // D = 0
inline constexpr TRasterOp WHITENESS = 0x00FF0062;    // D = 1
inline constexpr TRasterOp KEEPDEST = 0x00AA0029;     // D = D
inline constexpr TRasterOp PATCOPY = 0x00F00021;      // D = brush

// A four-operand code for MaskBlt: foreground for mask bit 1, background for mask bit 0.
constexpr uint32_t MakeROP4(TRasterOp fore, TRasterOp back) { return ((back << 8) & 0xFF000000u) | fore; }

enum class TBrushStyle { bsSolid, bsClear };

struct TBrush {
    TColor Color = clWhite;
    TBrushStyle Style = TBrushStyle::bsSolid;
};

// A device context: the identity of a canvas's drawing state while it is allocated. 0 is none.
using HDC = uint64_t;
// True while the context is allocated (its canvas exists and has not released it).
bool IsDeviceContext(HDC dc);

class TCanvas {
public:
    explicit TCanvas(TCanvasTarget& target) : target_(&target) {}
    ~TCanvas() { ReleaseHandle(); }
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;

    // The canvas's device context, allocated on first use; one that watches it (an animation
    // painting on the canvas) sees it end when the canvas releases it or is destroyed.
    HDC Handle();
    void ReleaseHandle();

    TBrush& Brush() { return brush_; }
    TRasterOp CopyMode() const { return copyMode_; }
    void SetCopyMode(TRasterOp mode) { copyMode_ = mode; }
    // Colours used when monochrome and colour pixels meet in a block copy: a 0 bit becomes the
    // text colour and a 1 bit the background colour; a colour pixel equal to the background
    // colour becomes 1, any other 0.
    TColor TextColor() const { return textColor_; }
    void SetTextColor(TColor color) { textColor_ = color; }
    TColor BackgroundColor() const { return backgroundColor_; }
    void SetBackgroundColor(TColor color) { backgroundColor_ = color; }

    // The whole surface.
    TRect ClipRect();
    // The storage for writing (ends sharing of the target's pixels) and for reading only.
    TPixelStorage& Storage() { return target_->CanvasStorage(); }
    const TPixelStorage& SourceStorage() { return target_->CanvasSourceStorage(); }

    TColor Pixel(int32_t x, int32_t y);  // clNone outside the surface
    void SetPixel(int32_t x, int32_t y, TColor color);
    // Fills the rectangle (clipped) with the brush colour; a clear brush fills nothing.
    void FillRect(const TRect& rect);
    // Draws a graphic unscaled with its top-left corner at (x, y).
    void Draw(int32_t x, int32_t y, IDrawable& graphic);
    // Draws a graphic scaled into the rectangle.
    void StretchDraw(const TRect& rect, IDrawable& graphic);
    // Copies the source rectangle of another canvas into the destination rectangle, stretched
    // to nearest pixels, combined through the copy mode.
    void CopyRect(const TRect& dest, TCanvas& source, const TRect& sourceRect);
    // Tells the target that its pixels changed.
    void Changed() { target_->CanvasChanged(); }

private:
    TCanvasTarget* target_;
    HDC handle_ = 0;
    TBrush brush_;
    TRasterOp copyMode_ = SRCCOPY;
    TColor textColor_ = clBlack;
    TColor backgroundColor_ = clWhite;
};

// Block copies between canvases, clipped to both surfaces. Negative destination sizes mirror.
bool BitBlt(TCanvas& dest, int32_t x, int32_t y, int32_t width, int32_t height, TCanvas& source, int32_t sx,
            int32_t sy, TRasterOp rop);
bool StretchBlt(TCanvas& dest, int32_t x, int32_t y, int32_t width, int32_t height, TCanvas& source, int32_t sx,
                int32_t sy, int32_t sourceWidth, int32_t sourceHeight, TRasterOp rop);
// Combines source and destination through the foreground operation where the monochrome
// mask's bit is 1 and through the background operation where it is 0 (see MakeROP4).
bool MaskBlt(TCanvas& dest, int32_t x, int32_t y, int32_t width, int32_t height, TCanvas& source, int32_t sx,
             int32_t sy, TCanvas& mask, int32_t mx, int32_t my, uint32_t rop4);
// MaskBlt with stretching: the mask is read at the source pixel each destination pixel takes.
bool StretchMaskBlt(TCanvas& dest, int32_t x, int32_t y, int32_t width, int32_t height, TCanvas& source,
                    int32_t sx, int32_t sy, int32_t sourceWidth, int32_t sourceHeight, TCanvas& mask, int32_t mx,
                    int32_t my, uint32_t rop4);

// The pixels of one block copy's source: storage, and the background colour that decides
// which source colours become 1 on a monochrome destination.
struct TBlitSource {
    const TPixelStorage* Storage = nullptr;
    TColor Background = clWhite;
};

// The work of every block copy above, for graphics that draw their own pixels: stretches the
// source block (nearest pixel) into the destination canvas's rectangle, clipped to both
// surfaces. Without a mask rop is a raster operation, with one a MakeROP4 code. A source
// storage that is the destination's own is read from a snapshot.
bool BlitPixels(TCanvas& dest, int32_t x, int32_t y, int32_t width, int32_t height, const TBlitSource& source,
                int32_t sx, int32_t sy, int32_t sourceWidth, int32_t sourceHeight, const TPixelStorage* mask,
                int32_t mx, int32_t my, uint32_t rop);

}  // namespace varnel

// TBitmap, the raster image in which all codecs meet: size, pixel format, palette, scan lines
// (row 0 on top, bottom-up in memory), transparency and a canvas; its stream operations read
// and write BMP files. Copies share their pixels until one of them changes (copy on write).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "graphics/Graphic.h"
#include "platform/Canvas.h"
#include "platform/PixelStorage.h"

namespace varnel {

enum class TBitmapPixelFormat { pxDevice, px1Bit, px4Bit, px8Bit, px15Bit, px16Bit, px24Bit, px32Bit, pxCustom };

enum class TTransparentMode { tmAuto, tmFixed };

// The image a bitmap refers to; shared between copies, copied before a change.
struct TBitmapImage {
    TPixelStorage Storage;
    // A bitmap whose format was never set, or that was read from an RLE file: its depth becomes
    // the display's (that of the owning bitmap's decode context) as soon as rows are accessed
    // or the bitmap is written.
    bool Device = false;
    // For a bitmap read from a run-length encoded BMP file: every byte after the 14-byte file
    // header, written back unchanged until the pixels change.
    std::vector<uint8_t> KeptFileBytes;
    // Where the encoded pixels start within the kept bytes (the file's pixel offset minus 14).
    uint32_t KeptPixelOffset = 0;
};

class TBitmap : public TGraphic, public TCanvasTarget {
    VARNEL_GRAPHIC_CLASS(TBitmap)

public:
    TBitmap();
    ~TBitmap() override;

    // A TBitmap or derived source shares its pixels and copies its transparency settings; no
    // source empties the bitmap; anything else falls back to source->AssignTo(*this).
    void Assign(TGraphic* source) override;
    void Draw(TCanvas& canvas, const TRect& rect) override;
    bool Empty() const override;
    int32_t Width() const override;
    int32_t Height() const override;
    // Keep format and palette; old pixels stay top-left, new ones take the brush colour.
    void SetWidth(int32_t value) override;
    void SetHeight(int32_t value) override;
    void SetSize(int32_t width, int32_t height);
    // SetSize for a reader that then writes every pixel itself: new pixels are left zero rather
    // than painted with the brush colour, which would only be overwritten.
    void SetSizeForOverwrite(int32_t width, int32_t height);
    // The colour table as a palette handle owned by the bitmap (null without a colour table).
    HPALETTE Palette() override;
    // Replaces the colour table's first entries with the palette's; pixels keep their colours as
    // closely as the new table allows. Marks the palette modified.
    void SetPalette(HPALETTE palette) override;
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) override;

    TBitmapPixelFormat PixelFormat() const;
    // Converts the pixels; pxCustom raises EInvalidGraphic "Invalid pixel format".
    void SetPixelFormat(TBitmapPixelFormat format);
    // Row 0 is the top row; raises EInvalidGraphicOperation "Scan line index out of range"
    // outside 0..Height-1. Counts as a change of the pixels: ends sharing, drops kept file bytes.
    uint8_t* ScanLine(int32_t row);

    // The see-through colour: fixed, or automatic (the bottom-left pixel; white for 1 bit).
    TColor TransparentColor();
    void SetTransparentColor(TColor color);  // makes the mode fixed
    TTransparentMode TransparentMode() const { return transparentMode_; }
    void SetTransparentMode(TTransparentMode mode);
    // 1-bit image of the same size, bit 1 where the pixel's colour equals TransparentColor;
    // built on demand and dropped when the pixels change.
    TBitmap& TransparencyMask();

    TCanvas& Canvas() { return canvas_; }
    // The pixel storage for reading (no copy is made; the depth of a device bitmap is resolved).
    const TPixelStorage& Storage();
    // The pixel storage for writing: ends sharing and drops kept file bytes and caches.
    TPixelStorage& MutableStorage();
    bool HasKeptFileBytes() const { return !image_->KeptFileBytes.empty(); }
    // Replaces the whole image (used by readers that build a storage of their own).
    void SetImage(std::shared_ptr<TBitmapImage> image);
    const std::shared_ptr<TBitmapImage>& Image() const { return image_; }

    // TCanvasTarget
    TPixelStorage& CanvasStorage() override { return MutableStorage(); }
    const TPixelStorage& CanvasSourceStorage() override { return Storage(); }
    void CanvasChanged() override;

protected:
    // Called before the pixels change: marks the transparency mask for rebuilding. (The mask
    // object itself stays, so that a block copy holding it keeps a valid source.)
    void PixelsChanging();
    // Called when the colour table is replaced: drops the palette handle as well.
    void ColorTableChanging();

private:
    void ResolveDeviceFormat();
    void Resize(int32_t width, int32_t height, bool paintNewPixels);
    // Gives the bitmap an image of its own (when shared) and drops the kept file bytes.
    TBitmapImage& PrivateImage();
    // Converts the pixels to a depth (with masks for 16 and 32 bits when given).
    void Convert(int bitsPerPixel, const TBitMasks* masks);

    std::shared_ptr<TBitmapImage> image_;
    TPaletteHandle paletteCache_;
    std::unique_ptr<TBitmap> maskCache_;
    bool maskValid_ = false;
    TTransparentMode transparentMode_ = TTransparentMode::tmAuto;
    TColor transparentColor_ = clNone;
    TCanvas canvas_;
};

// Bits per pixel of a pixel format; 0 for pxDevice, whose depth is the display's, and pxCustom.
int BitsPerPixelOf(TBitmapPixelFormat format);
// The colour table a bitmap gets when set to an indexed depth: black and white for 1 bit, four
// greys for 2, the standard 16 colours for 4, the halftone palette for 8.
std::vector<TRGBQuad> DefaultColorTable(int bitsPerPixel);

}  // namespace varnel

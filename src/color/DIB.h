// Row access for the colour engine. TDIBReader reads the rows of an existing bitmap after
// forcing it into the pixel format the caller needs; TDIBWriter lets the caller fill the rows of
// a private buffer and hands the finished image to a bitmap in one piece, as an in-memory BMP
// file. Only two formats are used: 8 bits with a colour table, and 24 bits (blue, green, red).
#pragma once

#include <cstdint>
#include <memory>

#include "graphics/Bitmap.h"
#include "platform/Palette.h"

namespace varnel {

class TDIB {
public:
    // The bitmap is borrowed: the caller keeps it alive longer than this object.
    TDIB(TBitmap& bitmap, TBitmapPixelFormat pixelFormat) : bitmap_(&bitmap), pixelFormat_(pixelFormat) {}
    virtual ~TDIB() = default;
    TDIB(const TDIB&) = delete;
    TDIB& operator=(const TDIB&) = delete;

    // The first byte of row Row (row 0 is the top row).
    virtual uint8_t* RowAddress(int32_t row) = 0;

    TBitmap& Bitmap() const { return *bitmap_; }
    TBitmapPixelFormat PixelFormat() const { return pixelFormat_; }

protected:
    TBitmap* bitmap_;
    TBitmapPixelFormat pixelFormat_;
};

class TDIBReader final : public TDIB {
public:
    // Converts the caller's bitmap to pixelFormat in place.
    TDIBReader(TBitmap& bitmap, TBitmapPixelFormat pixelFormat);

    // The bitmap's own scan line (writable, so it ends any sharing of the pixels).
    uint8_t* RowAddress(int32_t row) override;
    // The same row for reading only: pixels shared with other bitmaps stay shared. Raises
    // EInvalidGraphicOperation "Scan line index out of range" outside 0..Height-1.
    const uint8_t* ConstRowAddress(int32_t row) const;
    int32_t Width() const { return bitmap_->Width(); }
    int32_t Height() const { return bitmap_->Height(); }
};

class TDIBWriter final : public TDIB {
public:
    // pixelFormat must be px8Bit or px24Bit (else GIFException "Unsupported PixelFormat"); width
    // and height must be positive (else GIFException "Invalid image dimensions"). The palette is
    // borrowed and read when the first row is asked for; it may be null. Nothing is allocated
    // yet.
    TDIBWriter(TBitmap& bitmap, TBitmapPixelFormat pixelFormat, int32_t width, int32_t height, HPALETTE palette);
    // Commits the rows to the bitmap when any were asked for. Errors cannot leave a destructor,
    // so callers that want to see them call Commit first.
    ~TDIBWriter() override;

    // Allocates the image on first use (all pixels 0). Raises EOutOfMemory "Failed to allocate
    // memory for GIF DIB" when it cannot, and EInvalidGraphicOperation "Scan line index out of
    // range" outside 0..Height-1.
    uint8_t* RowAddress(int32_t row) override;
    // Hands the finished image to the bitmap in one piece and lets go of it; does nothing when
    // no row was asked for. The bitmap then holds exactly what its BMP reader makes of an
    // uncompressed bottom-up BMP file with a 40-byte header: an 8-bit image whose colour table is
    // the palette completed with black to 256 entries (colours used 256, colours important the
    // palette's entries), or a 24-bit image.
    void Commit();

    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    // Bytes of one row (padded to a multiple of 4) and of all rows; 0 before the first row.
    int64_t RowBytes() const;
    int64_t PixelBufferSize() const;
    // The rows as they lie in memory, bottom row first; null before the first row.
    const uint8_t* PixelBuffer() const;

private:
    void EnsureDIB();
    void AllocateDIB();
    void ReleaseDIB();
    void CommitToBitmap();
    int BitCount() const { return pixelFormat_ == TBitmapPixelFormat::px8Bit ? 8 : 24; }

    // The image under construction, as the bitmap's BMP reader would build it from the file
    // this writer describes; committing hands it over without another copy of the pixels.
    std::shared_ptr<TBitmapImage> image_;
    HPALETTE palette_;
    int32_t height_;
    int32_t width_;
};

}  // namespace varnel

#include "tiff/TIFFWriter.h"

#include <tiffio.h>

#include "image/Image.h"
#include "tiff/TIFFHandle.h"

namespace varnel {

void WriteTIFF(const TImagePixels& source, const TImageInfo& info, TTIFFCompression compression, TStream& stream,
               const TDecodeContext& context) {
    if (source.Empty()) throw ETIFF(SEmptyPicture);
    const TImagePixels pixels =
        source.Layout() != TSampleLayout::Indexed
            ? source
            : source.Converted(source.HasTransparency() ? TSampleLayout::RGBA : TSampleLayout::RGB, 8, context);
    TTIFFHandle handle;
    TIFF* tiff = handle.Get();
    const TSampleLayout layout = pixels.Layout();
    const auto channels = static_cast<uint16_t>(pixels.Channels());
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(pixels.Width()));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(pixels.Height()));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(pixels.BitsPerSample()));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, channels);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, LayoutIsColor(layout) ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    if (pixels.HasAlphaChannel()) {
        const uint16_t kind = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, uint16_t{1}, &kind);
    }
    const uint16_t scheme = compression == TTIFFCompression::LZW       ? COMPRESSION_LZW
                            : compression == TTIFFCompression::Deflate ? COMPRESSION_ADOBE_DEFLATE
                                                                       : COMPRESSION_NONE;
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, scheme);
    // Differences from the pixel to the left compress photographs and scans far better.
    if (scheme != COMPRESSION_NONE) TIFFSetField(tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));
    if (info.Orientation >= 2 && info.Orientation <= 8)
        TIFFSetField(tiff, TIFFTAG_ORIENTATION, static_cast<uint16_t>(info.Orientation));
    if (info.Resolution.Known()) {
        TIFFSetField(tiff, TIFFTAG_XRESOLUTION, static_cast<float>(info.Resolution.X));
        TIFFSetField(tiff, TIFFTAG_YRESOLUTION, static_cast<float>(info.Resolution.Y));
        TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, info.Resolution.Unit == TResolutionUnit::Centimetre ? RESUNIT_CENTIMETER
                                                   : info.Resolution.Unit == TResolutionUnit::Inch     ? RESUNIT_INCH
                                                                                                       : RESUNIT_NONE);
    }
    if (!info.IccProfile.empty())
        TIFFSetField(tiff, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(info.IccProfile.size()), info.IccProfile.data());
    if (!info.Xmp.empty())
        TIFFSetField(tiff, TIFFTAG_XMLPACKET, static_cast<uint32_t>(info.Xmp.size()), info.Xmp.data());

    // The library may change the row it is given (the predictor works in place).
    std::vector<uint8_t> row(pixels.RowBytes());
    for (int32_t y = 0; y < pixels.Height(); ++y) {
        const std::span<const uint8_t> samples = pixels.Row(y);
        std::copy(samples.begin(), samples.end(), row.begin());
        if (TIFFWriteScanline(tiff, row.data(), static_cast<uint32_t>(y), 0) < 0) handle.Fail("a row could not be written");
    }
    const std::vector<uint8_t> bytes = handle.Finish();
    stream.WriteBuffer(bytes);
}

}  // namespace varnel

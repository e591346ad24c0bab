/*
 * Encodes a list of pictures as the pages of one TIFF in memory. PagesOf turns an image's frames
 * into such a list, and EncodeTIFF opens one handle, has WritePage write each page's fields,
 * strips and directory, and then takes the finished bytes. The EXIF and GPS directories come last,
 * appended to those bytes. The order within a page matters as well: the library works out strip
 * sizes and accepts some tags according to the fields set before them.
 */
#include "tiff/TIFFWriter.h"

#include <tiffio.h>

#include <algorithm>

#include "image/AnimationCanvas.h"
#include "image/ExifBlock.h"
#include "image/Image.h"
#include "image/ImageSteps.h"
#include "tiff/TIFFExif.h"
#include "tiff/TIFFHandle.h"

namespace varnel {

namespace {

// One page's fields and strips, then the directory is closed so that the next page may start.
void WritePage(TTIFFHandle& handle, const TImagePixels& source, const TImageInfo& info, TTIFFCompression compression,
               bool first, const TDecodeContext& context) {
    // Palette pictures are not written as such: they are expanded to 8-bit RGB, or to RGBA when
    // the palette picture has transparency.
    const TImagePixels pixels =
        source.Layout() != TSampleLayout::Indexed
            ? source
            : source.Converted(source.HasTransparency() ? TSampleLayout::RGBA : TSampleLayout::RGB, 8, context);
    TIFF* tiff = handle.Get();
    const TSampleLayout layout = pixels.Layout();
    const auto channels = static_cast<uint16_t>(pixels.Channels());
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(pixels.Width()));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(pixels.Height()));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(pixels.BitsPerSample()));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, channels);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, LayoutIsColor(layout) ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // Declares the fourth sample, or the second of a grey page, as alpha that is not multiplied
    // into the colours. The reader then takes the samples back without a division.
    if (pixels.HasAlphaChannel()) {
        const uint16_t kind = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, uint16_t{1}, &kind);
    }
    const uint16_t scheme = compression == TTIFFCompression::LZW       ? COMPRESSION_LZW
                            : compression == TTIFFCompression::Deflate ? COMPRESSION_ADOBE_DEFLATE
                                                                       : COMPRESSION_NONE;
    // Has to come before the predictor: that tag belongs to the codec, and the library knows it
    // only once the codec is chosen. With it a grey row of 10, 12, 15 is compressed as 10, 2, 3.
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, scheme);
    // Differences from the pixel to the left compress photographs and scans far better.
    if (scheme != COMPRESSION_NONE) TIFFSetField(tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    // The 0 leaves the choice to the library, which derives it from the bytes of a row, so width,
    // samples and bits must be set by now. A picture lower than that gets a single strip.
    const uint32_t rowsPerStrip = std::min<uint32_t>(TIFFDefaultStripSize(tiff, 0), static_cast<uint32_t>(pixels.Height()));
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    // 1 is what a reader assumes without the tag, so it is not written.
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
    // The first page carries the metadata. The EXIF block's first directory describes the
    // picture as this one does: its texts (camera, software, date, author) are this directory's.
    // The EXIF and GPS directories are added after the library has written the file: it takes
    // no such directory as bytes. The entries pointing to them are written now and set then.
    if (first) {
        for (const uint16_t tag : kExifTextTags) {
            const std::string text = ExifText(info.Exif, tag);
            if (!text.empty()) TIFFSetField(tiff, tag, text.c_str());
        }
        // The same two tests guard the appending in EncodeTIFF, so that an entry is written just
        // when its directory will follow. They must be changed together.
        if (HoldsExifDirectory(info.Exif)) TIFFSetField(tiff, TIFFTAG_EXIFIFD, uint64_t{8});
        if (HoldsExifDirectory(info.Exif, kGpsDirectoryTag)) TIFFSetField(tiff, TIFFTAG_GPSIFD, uint64_t{8});
        if (!info.Iptc.empty())
            TIFFSetField(tiff, TIFFTAG_PHOTOSHOP, static_cast<uint32_t>(info.Iptc.size()), info.Iptc.data());
    }
    // Outside the block above, so every page gets the packet, as it does the profile, the
    // resolution and the orientation.
    if (!info.Xmp.empty())
        TIFFSetField(tiff, TIFFTAG_XMLPACKET, static_cast<uint32_t>(info.Xmp.size()), info.Xmp.data());

    // Whole strips at once: the library then compresses each in one call (with libdeflate where
    // it has it), and may change the buffer it is given (the predictor works in place).
    const size_t rowBytes = pixels.RowBytes();
    std::vector<uint8_t> strip(rowBytes * rowsPerStrip);
    // The index is the strip's number and rises with top. A height of 100 with 30 rows per strip
    // gives strips 0 to 3, the last with 10 rows; only the bytes of those rows are passed on, not
    // the stale rest of the buffer.
    for (uint32_t top = 0, index = 0; top < static_cast<uint32_t>(pixels.Height()); top += rowsPerStrip, ++index) {
        PollStop();
        const uint32_t rows = std::min<uint32_t>(rowsPerStrip, static_cast<uint32_t>(pixels.Height()) - top);
        for (uint32_t r = 0; r < rows; ++r) {
            const std::span<const uint8_t> samples = pixels.Row(static_cast<int32_t>(top + r));
            std::copy(samples.begin(), samples.end(), strip.begin() + static_cast<std::ptrdiff_t>(r * rowBytes));
        }
        if (TIFFWriteEncodedStrip(tiff, index, strip.data(), static_cast<tmsize_t>(rows * rowBytes)) < 0)
            handle.Fail("a strip could not be written");
    }
    // This also leaves the library with a fresh directory, so no field carries over and each page
    // sets all of its own.
    if (!TIFFWriteDirectory(tiff)) handle.Fail("a page could not be written");
}

}  // namespace

std::vector<uint8_t> EncodeTIFF(const std::vector<TImagePixels>& pages, const TImageInfo& info,
                                TTIFFCompression compression, const TDecodeContext& context) {
    // An empty page is refused before anything is opened; WritePage relies on a height of at least
    // 1 for its strips to advance.
    if (pages.empty() || std::ranges::any_of(pages, &TImagePixels::Empty)) throw ETIFF(SEmptyPicture);
    TTIFFHandle handle;
    for (size_t i = 0; i < pages.size(); ++i) {
        if (pages.size() > 1) {
            TIFFSetField(handle.Get(), TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
            // Numbers count from 0 beside the total, so three pages give 0 of 3, 1 of 3 and 2 of
            // 3. The tag holds 16-bit values, hence the cap at 65535.
            TIFFSetField(handle.Get(), TIFFTAG_PAGENUMBER, static_cast<uint16_t>(std::min<size_t>(i, 65535)),
                         static_cast<uint16_t>(std::min<size_t>(pages.size(), 65535)));
        }
        WritePage(handle, pages[i], info, compression, i == 0, context);
    }
    // The library must be finished with the file first, since the directories below are added to
    // its final bytes.
    std::vector<uint8_t> bytes = handle.Finish();
    if (HoldsExifDirectory(info.Exif)) AppendExifDirectory(info.Exif, bytes);
    if (HoldsExifDirectory(info.Exif, kGpsDirectoryTag)) AppendExifDirectory(info.Exif, bytes, kGpsDirectoryTag);
    return bytes;
}

std::vector<TImagePixels> PagesOf(TImage& image, const TDecodeContext& context) {
    if (image.Frames(context).size() <= 1) KeepFirstFrame(image, context);
    // Fetched again and not kept from the test above, as KeepFirstFrame is given the image to
    // change.
    const std::vector<TImageFrame>& frames = image.Frames(context);
    std::vector<TImagePixels> pages;
    if (frames.size() <= 1 || FramesArePages(frames, image.Width(), image.Height())) {
        for (const TImageFrame& frame : frames) pages.push_back(frame.Pixels);
        return pages;
    }
    // Frames that are not whole pages go through one canvas in their order, and what it returns
    // for each becomes the page.
    TAnimationCanvas canvas(image.Width(), image.Height(), context);
    int64_t bytes = 0;
    for (const TImageFrame& frame : frames) {
        pages.push_back(canvas.Draw(frame));
        bytes += static_cast<int64_t>(pages.back().RowBytes()) * pages.back().Height();
        // Checked after each page, so that a long sequence stops at the limit and not after all
        // its pages have been drawn.
        context.CheckFrameBytesTotal(bytes);
    }
    return pages;
}

}  // namespace varnel

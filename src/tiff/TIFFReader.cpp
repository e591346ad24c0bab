/*
 * Decodes a TIFF held in memory into an image with one frame per page. ReadTIFF walks the
 * directories; for each page it fills a TPage, checks the size against the context's limits and
 * picks one of two ways: ReadOwnSamples copies grey and RGB samples as stored, ReadRendered has
 * the library draw the other layouts as RGBA. Both go piece by piece through a TPieceReader, which
 * decides whether a failure ends the read or earns a warning. These steps share the handle's
 * stored error text, so an error that has been dealt with must be cleared.
 */
#include "tiff/TIFFReader.h"

#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <memory>

#include "platform/Format.h"
#include "tiff/TIFFExif.h"
#include "tiff/TIFFHandle.h"

namespace varnel {

namespace {

// The fields of the library's current directory that decide how its pixels are read. They hold for
// that directory alone and are taken anew for each page.
struct TPage {
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint16_t SamplesPerPixel = 1;
    uint16_t BitsPerSample = 1;
    uint16_t Photometric = PHOTOMETRIC_MINISBLACK;
    uint16_t Planar = PLANARCONFIG_CONTIG;
    uint16_t SampleFormat = SAMPLEFORMAT_UINT;
    uint16_t Compression = COMPRESSION_NONE;
    // The alpha's kind as the library's RGBA rendering takes it: 0 (none), associated or not.
    uint16_t Alpha = 0;
};

TPage PageOf(TTIFFHandle& handle) {
    TIFF* tiff = handle.Get();
    TPage page;
    if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &page.Width) || !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &page.Height))
        handle.Fail("the page has no size");
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &page.SamplesPerPixel);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &page.BitsPerSample);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &page.Planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &page.SampleFormat);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &page.Compression);
    if (!TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &page.Photometric))
        page.Photometric = page.SamplesPerPixel >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISWHITE;
    uint16_t extraCount = 0;
    uint16_t* extraKinds = nullptr;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extraKinds);
    // The first extra sample is the one that can become alpha. Grey with a second sample of
    // unnamed kind keeps Alpha at 0, so ReadOwnSamples drops that sample; RGB with a fourth of
    // unnamed kind gets associated alpha.
    if (extraCount >= 1 && extraKinds != nullptr) {
        if (extraKinds[0] == EXTRASAMPLE_ASSOCALPHA || extraKinds[0] == EXTRASAMPLE_UNASSALPHA)
            page.Alpha = extraKinds[0];
        else if (page.SamplesPerPixel > 3)  // an unnamed fourth sample is taken as alpha, as the library does
            page.Alpha = EXTRASAMPLE_ASSOCALPHA;
    } else if (page.SamplesPerPixel == 4 && page.Photometric == PHOTOMETRIC_RGB) {
        // Four samples without the extra-samples tag. The photometric test matters, as the fourth
        // sample of a CMYK page is an ink and not alpha.
        page.Alpha = EXTRASAMPLE_ASSOCALPHA;
    }
    return page;
}

// Grey and RGB of 8 or 16 whole bits per sample are read as they are stored, 16 bits kept and
// alpha unassociated; the library's RGBA rendering would give 8 bits and associated alpha.
bool ReadsOwnSamples(const TPage& page) {
    // ReadOwnSamples takes the first 3 or 1 samples of a pixel as its colour, so a page with fewer
    // must not get there: RGB with 2 samples goes to the library's rendering instead.
    const int base = page.Photometric == PHOTOMETRIC_RGB ? 3 : 1;
    const bool grey = page.Photometric == PHOTOMETRIC_MINISBLACK || page.Photometric == PHOTOMETRIC_MINISWHITE;
    return (grey || page.Photometric == PHOTOMETRIC_RGB) && (page.BitsPerSample == 8 || page.BitsPerSample == 16) &&
           page.SampleFormat == SAMPLEFORMAT_UINT && page.SamplesPerPixel >= base &&
           page.Compression != COMPRESSION_OJPEG && (page.Planar == PLANARCONFIG_CONTIG || page.Planar == PLANARCONFIG_SEPARATE);
}

TSampleLayout LayoutOf(bool color, bool alpha) {
    if (color) return alpha ? TSampleLayout::RGBA : TSampleLayout::RGB;
    return alpha ? TSampleLayout::GreyAlpha : TSampleLayout::Grey;
}

// Colour over premultiplied alpha back to the colour itself.
template <class T>
void Unassociate(T* pixel, int colors, uint32_t maximum) {
    // Each colour is divided by alpha, rounded to nearest and capped: with 8 bits, 64 under alpha
    // 128 gives (64 * 255 + 64) / 128 = 128. With 16 bits the largest sum, 65535 * 65535 + 32767,
    // still fits in 32 unsigned bits. Full alpha changes nothing, and alpha 0 gives 0 instead of a
    // division by zero.
    const uint32_t alpha = pixel[colors];
    if (alpha == maximum) return;
    for (int c = 0; c < colors; ++c)
        pixel[c] = alpha == 0 ? 0 : static_cast<T>(std::min<uint32_t>(maximum, (pixel[c] * maximum + alpha / 2) / alpha));
}

// Strips or tiles, read one after another: a page whose first piece fails is an error, one that
// fails later is kept with a warning, the rest of it blank.
class TPieceReader {
public:
    TPieceReader(TTIFFHandle& handle, const TDecodeContext& context) : handle_(handle), context_(context) {}
    // False when the piece could not be read.
    bool Result(bool ok) {
        if (ok) {
            anyRead_ = true;
            return true;
        }
        if (!anyRead_) handle_.Fail("the picture's data cannot be read");
        if (!warned_) context_.Warn(SPictureDamaged);
        warned_ = true;
        // Left in place, this error would make ReadTIFF warn again after the last page, and would
        // be given as the reason of a later, unrelated failure.
        handle_.TakeError("");
        return false;
    }

private:
    TTIFFHandle& handle_;
    const TDecodeContext& context_;
    // Set by the first good piece; until then a failure is final. Each page makes its own reader,
    // so a second page whose first piece fails ends the whole read with ETIFF, even though the
    // first page was decoded.
    bool anyRead_ = false;
    bool warned_ = false;
};

struct TPieceSize {
    uint32_t Width = 0;
    uint32_t Height = 0;
};

// The size of the page's strips (whole rows, no more than the page has) or tiles; an error when
// it has none.
TPieceSize PieceSizeOf(TTIFFHandle& handle, const TPage& page) {
    TIFF* tiff = handle.Get();
    TPieceSize size{page.Width, page.Height};
    if (TIFFIsTiled(tiff)) {
        if (!TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &size.Width) || !TIFFGetField(tiff, TIFFTAG_TILELENGTH, &size.Height))
            handle.Fail("the tiles have no size");
    } else {
        // Without the tag the library gives 4294967295 rows, meaning one strip for the whole page;
        // on a page of 100 rows this becomes 100. A stored 0 becomes 1. Tiles are not cut down
        // like this, since they are stored whole even where they hang over the page's edge.
        TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &size.Height);
        size.Height = std::min(std::max<uint32_t>(size.Height, 1), page.Height);
    }
    // The callers step through the page by these sizes, so a step of 0 would never reach its end.
    if (size.Width == 0 || size.Height == 0) handle.Fail("the tiles have no size");
    return size;
}

TImagePixels ReadOwnSamples(TTIFFHandle& handle, const TPage& page, const TDecodeContext& context) {
    TIFF* tiff = handle.Get();
    const bool color = page.Photometric == PHOTOMETRIC_RGB;
    const int colors = color ? 3 : 1;
    const bool alpha = page.Alpha != 0 && page.SamplesPerPixel > colors;
    const int kept = colors + (alpha ? 1 : 0);
    const int bytes = page.BitsPerSample / 8;
    // With one sample per pixel both arrangements are the same, so such a page is read as
    // contiguous.
    const bool separate = page.Planar == PLANARCONFIG_SEPARATE && page.SamplesPerPixel > 1;
    TImagePixels pixels(static_cast<int32_t>(page.Width), static_cast<int32_t>(page.Height),
                        LayoutOf(color, alpha), page.BitsPerSample, context);

    const bool tiled = TIFFIsTiled(tiff) != 0;
    const TPieceSize pieceSize = PieceSizeOf(handle, page);
    const uint32_t pieceWidth = pieceSize.Width;
    const uint32_t pieceHeight = pieceSize.Height;
    // The distance between neighbouring pixels in a decoded piece, in samples: a separate plane
    // holds one sample per pixel.
    const int stride = separate ? 1 : page.SamplesPerPixel;
    const tmsize_t pieceBytes = tiled ? TIFFTileSize(tiff) : TIFFStripSize(tiff);
    // The copy below steps by pieceWidth and stride, and would run past a smaller buffer. A strip
    // 100 wide and 10 high with 4 samples of 2 bytes needs 8000 bytes.
    const int64_t needed = int64_t{pieceWidth} * pieceHeight * stride * bytes;
    if (pieceBytes <= 0 || pieceBytes < needed) handle.Fail("the strips or tiles have no valid size");
    // The limits are applied before the buffer is allocated. The last argument is the bits per
    // pixel, 64 for four 16-bit samples.
    context.ValidateImageSize(pieceWidth, pieceHeight, int64_t{8} * stride * bytes);
    std::vector<uint8_t> piece(static_cast<size_t>(pieceBytes));

    TPieceReader reader(handle, context);
    for (uint32_t top = 0; top < page.Height; top += pieceHeight) {
        // A strip is as wide as the page, so for strips this loop runs once.
        for (uint32_t left = 0; left < page.Width; left += pieceWidth, PollStop()) {
            // Planes beyond the kept ones are not decoded: RGB with alpha and a fifth sample reads
            // planes 0 to 3.
            for (int plane = 0; plane < (separate ? kept : 1); ++plane) {
                const auto sample = static_cast<uint16_t>(plane);
                const tmsize_t got =
                    tiled ? TIFFReadEncodedTile(tiff, TIFFComputeTile(tiff, left, top, 0, sample), piece.data(), pieceBytes)
                          : TIFFReadEncodedStrip(tiff, TIFFComputeStrip(tiff, top, sample), piece.data(), pieceBytes);
                // With separate planes a failure costs one channel of this piece; its other planes
                // are still read.
                if (!reader.Result(got >= 0)) continue;
                const uint32_t rows = std::min(pieceHeight, page.Height - top);
                // Pieces at the right and bottom edges are cut to the page. At a width of 300 with
                // tiles of 256, the second tile gives 44 columns, while its rows still lie 256
                // pixels apart in the buffer.
                const uint32_t columns = std::min(pieceWidth, page.Width - left);
                const int firstChannel = separate ? plane : 0;
                const int channelCount = separate ? 1 : kept;
                // The samples of each row into their channels, as 8- or 16-bit values.
                const auto copy = [&](auto sampleType) {
                    using T = decltype(sampleType);
                    for (uint32_t r = 0; r < rows; ++r) {
                        const T* source = reinterpret_cast<const T*>(piece.data()) + size_t{r} * pieceWidth * stride;
                        T* target = reinterpret_cast<T*>(pixels.MutableRow(static_cast<int32_t>(top + r)).data()) +
                                    size_t{left} * kept;
                        // Every sample of the piece is kept, in the same order: the row as it is.
                        if (stride == kept) {
                            std::memcpy(target, source, size_t{columns} * kept * sizeof(T));
                            continue;
                        }
                        // Skips samples that are not kept, or puts one plane into its channel.
                        // With stride 5 and kept 4, pixel 2 copies samples 10 to 13 to 8 to 11;
                        // for plane 1 of three, pixel 2 copies sample 2 to 7.
                        for (uint32_t x = 0; x < columns; ++x)
                            for (int c = 0; c < channelCount; ++c)
                                target[size_t{x} * kept + firstChannel + c] = source[size_t{x} * stride + c];
                    }
                };
                // The argument only picks the type. The library has already brought 16-bit samples
                // into the machine's byte order, so they are copied as numbers.
                if (bytes == 2) copy(uint16_t{});
                else copy(uint8_t{});
            }
        }
    }

    const uint32_t maximum = bytes == 2 ? 0xFFFF : 0xFF;
    const bool invert = page.Photometric == PHOTOMETRIC_MINISWHITE;
    const bool associated = alpha && page.Alpha == EXTRASAMPLE_ASSOCALPHA;
    // The pass below works on the finished page, because with separate planes alpha arrives after
    // the colours it divides.
    if (!invert && !associated) return pixels;
    for (int32_t y = 0; y < pixels.Height(); ++y) {
        const auto finish = [&](auto* row) {
            for (uint32_t x = 0; x < page.Width; ++x) {
                auto* pixel = row + size_t{x} * kept;
                // White-is-zero becomes black-is-zero: 0 turns into 255, or into 65535 with 16
                // bits. This happens on grey pages alone, so the first channel is the only colour,
                // and alpha stays as it is.
                if (invert) pixel[0] = static_cast<std::remove_reference_t<decltype(pixel[0])>>(maximum - pixel[0]);
                if (associated) Unassociate(pixel, colors, maximum);
            }
        };
        if (bytes == 2) finish(pixels.MutableRow16(y).data());
        else finish(pixels.MutableRow(y).data());
    }
    return pixels;
}

struct TRGBAImageEnd {
    void operator()(TIFFRGBAImage* image) const { TIFFRGBAImageEnd(image); }
};

// Every other layout, as the library renders it into 8-bit RGBA with associated alpha: grey
// pages stay grey, alpha is unassociated again.
TImagePixels ReadRendered(TTIFFHandle& handle, const TPage& page, const TDecodeContext& context) {
    TIFF* tiff = handle.Get();
    char message[1024] = {};
    // The library writes its reason into message; Fail uses it when the error handler has recorded
    // nothing.
    if (!TIFFRGBAImageOK(tiff, message)) handle.Fail(message);
    TIFFRGBAImage image{};
    // The 1 makes the library stop at a read error and report it, which is how the TPieceReader
    // below learns of damage.
    if (!TIFFRGBAImageBegin(&image, tiff, 1, message)) handle.Fail(message);
    // Made only after Begin has succeeded; from here on the image is released on every way out, an
    // exception included.
    std::unique_ptr<TIFFRGBAImage, TRGBAImageEnd> end(&image);
    // The rows as stored: the orientation goes into the picture's information.
    image.req_orientation = image.orientation;

    const bool grey = page.Photometric == PHOTOMETRIC_MINISBLACK || page.Photometric == PHOTOMETRIC_MINISWHITE;
    const bool alpha = image.alpha != 0;
    const TSampleLayout layout = LayoutOf(!grey, alpha);
    const int channels = ChannelCount(layout);
    TImagePixels pixels(static_cast<int32_t>(page.Width), static_cast<int32_t>(page.Height), layout, 8, context);

    // In bands of whole strips or tiles, so that a page that ends early keeps its first bands.
    // The library holds one strip or tile at a time besides: its size is checked too.
    const TPieceSize piece = PieceSizeOf(handle, page);
    context.ValidateImageSize(piece.Width, piece.Height, 32);
    const uint32_t band = std::min(piece.Height, page.Height);
    context.ValidateImageSize(page.Width, band, 32);
    std::vector<uint32_t> raster(size_t{page.Width} * band);
    TPieceReader reader(handle, context);
    for (uint32_t top = 0; top < page.Height; top += band) {
        PollStop();
        const uint32_t rows = std::min(band, page.Height - top);
        image.row_offset = static_cast<int>(top);
        image.col_offset = 0;
        // Keeps pixels of the previous band out of any place the library leaves unfilled.
        std::fill(raster.begin(), raster.end(), 0);
        if (!reader.Result(TIFFRGBAImageGet(&image, raster.data(), page.Width, rows) != 0)) continue;
        for (uint32_t r = 0; r < rows; ++r) {
            uint8_t* target = pixels.MutableRow(static_cast<int32_t>(top + r)).data();
            const uint32_t* source = raster.data() + size_t{r} * page.Width;
            for (uint32_t x = 0; x < page.Width; ++x, target += channels) {
                const uint32_t value = source[x];
                target[0] = static_cast<uint8_t>(TIFFGetR(value));
                if (!grey) {
                    target[1] = static_cast<uint8_t>(TIFFGetG(value));
                    target[2] = static_cast<uint8_t>(TIFFGetB(value));
                }
                if (alpha) {
                    // The last channel's index is also the number of colours before it: 1 for
                    // grey, 3 otherwise.
                    target[channels - 1] = static_cast<uint8_t>(TIFFGetA(value));
                    Unassociate(target, channels - 1, 255);
                }
            }
        }
    }
    return pixels;
}

template <class T>
std::vector<uint8_t> FieldBytes(TIFF* tiff, uint32_t tag) {
    // T must be the exact type the library stores the tag's count in: the pointer goes through a
    // variable argument list, where the compiler cannot check it.
    T count = 0;
    const void* data = nullptr;
    if (!TIFFGetField(tiff, tag, &count, &data) || data == nullptr) return {};
    const auto* bytes = static_cast<const uint8_t*>(data);
    // The data belongs to the library and lasts no longer than the current directory, hence the
    // copy.
    return {bytes, bytes + count};
}

// Reads from the library's current directory, so it has to run before ReadTIFF moves on from the
// first page.
void ReadInfo(TTIFFHandle& handle, std::span<const uint8_t> file, TImageInfo& info) {
    TIFF* tiff = handle.Get();
    info.IccProfile = FieldBytes<uint32_t>(tiff, TIFFTAG_ICCPROFILE);
    info.Xmp = FieldBytes<uint32_t>(tiff, TIFFTAG_XMLPACKET);
    info.Iptc = FieldBytes<uint32_t>(tiff, TIFFTAG_PHOTOSHOP);
    uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &orientation);
    if (orientation >= 1 && orientation <= 8) info.Orientation = orientation;
    float x = 0, y = 0;
    uint16_t unit = RESUNIT_INCH;
    if (TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &x) && TIFFGetField(tiff, TIFFTAG_YRESOLUTION, &y) && x > 0 && y > 0) {
        TIFFGetFieldDefaulted(tiff, TIFFTAG_RESOLUTIONUNIT, &unit);
        info.Resolution.X = x;
        info.Resolution.Y = y;
        info.Resolution.Unit = unit == RESUNIT_CENTIMETER ? TResolutionUnit::Centimetre
                               : unit == RESUNIT_INCH     ? TResolutionUnit::Inch
                                                          : TResolutionUnit::None;
    }
    // A camera's file: its EXIF and GPS directories, and the texts that go with them.
    TExifSources sources;
    toff_t offset = 0;
    if (TIFFGetField(tiff, TIFFTAG_EXIFIFD, &offset)) sources.ExifDirectory = offset;
    if (TIFFGetField(tiff, TIFFTAG_GPSIFD, &offset)) sources.GpsDirectory = offset;
    // Without either directory the texts are left out too, and info.Exif stays as it was.
    if (sources.ExifDirectory == 0 && sources.GpsDirectory == 0) return;
    for (const uint16_t tag : kExifTextTags) {
        const char* text = nullptr;
        if (TIFFGetField(tiff, tag, &text) && text != nullptr && *text != '\0') sources.Texts.emplace_back(tag, text);
    }
    // The directories are known by their offsets from the start of the file, so the whole file
    // goes along.
    info.Exif = ExifBlockOfFile(file, sources);
}

}  // namespace

TImage ReadTIFF(TStream& stream, const TDecodeContext& context) {
    if (stream.Remaining() <= 0) throw EInvalidGraphic(SEmptyFile);
    // Directories are reached by offset and may lie anywhere in a TIFF, so the rest of the stream
    // is taken into memory first.
    return ReadTIFF(stream.ReadRemaining(), context);
}

TImage ReadTIFF(std::span<const uint8_t> file, const TDecodeContext& context) {
    if (file.empty()) throw EInvalidGraphic(SEmptyFile);
    TTIFFHandle handle(file, context.Limits.MaxBytes);
    TIFF* tiff = handle.Get();

    TImage image;
    std::vector<TImageFrame> frames;
    int32_t canvasWidth = 0;
    int32_t canvasHeight = 0;
    int64_t frameBytes = 0;
    // Opening the handle has already read the first directory, so the body runs once before
    // TIFFReadDirectory is called.
    do {
        uint32_t subfile = 0;
        // The continue below still evaluates the loop's condition and so moves on to the next
        // directory. A first page marked as reduced is kept, because frames is still empty then.
        TIFFGetFieldDefaulted(tiff, TIFFTAG_SUBFILETYPE, &subfile);
        // A reduced copy of a page (a thumbnail, a pyramid level) is not a page of its own.
        if (!frames.empty() && (subfile & FILETYPE_REDUCEDIMAGE) != 0) continue;
        context.CheckFrameCount(static_cast<int64_t>(frames.size()) + 1);
        const TPage page = PageOf(handle);
        // Errors noted while the tags were read did not stop the page; they are dropped so that
        // they are not given as the reason of a later failure.
        handle.TakeError("");
        if (page.Width == 0 || page.Height == 0) handle.Fail("the page has no size");
        context.ValidateImageSize(page.Width, page.Height, 32);
        if (frames.empty()) ReadInfo(handle, file, image.Info());
        TImageFrame frame;
        frame.Pixels = ReadsOwnSamples(page) ? ReadOwnSamples(handle, page, context) : ReadRendered(handle, page, context);
        frameBytes += static_cast<int64_t>(frame.Pixels.RowBytes()) * frame.Pixels.Height();
        // The first page alone is not held to the total, but its bytes count when the second is
        // checked.
        if (!frames.empty()) context.CheckFrameBytesTotal(frameBytes);
        // The canvas takes the largest width and the largest height, which may come from different
        // pages: 100 by 200 and 300 by 50 give 300 by 200.
        canvasWidth = std::max(canvasWidth, frame.Pixels.Width());
        canvasHeight = std::max(canvasHeight, frame.Pixels.Height());
        frames.push_back(std::move(frame));
    } while (TIFFReadDirectory(tiff) == 1);
    // A directory after the first that cannot be read ends the pages.
    if (!handle.TakeError("").empty()) context.Warn(SPictureDamaged);
    image.SetSize(canvasWidth, canvasHeight);
    image.SetFrames(std::move(frames));
    return image;
}

}  // namespace varnel

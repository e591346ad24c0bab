/*
 * Keeps a loaded graphic as the origin of a picture and converts between bitmaps and pixel
 * buffers. ReadThroughGraphic loads a stream into a graphic, has its opacity judged and passes it
 * to ImageOfGraphic, which sets the canvas size and attaches the origin. Frames come later from
 * DecodeFrames, through the given decoder or through a bitmap and PixelsOfBitmap. HandOver is the
 * other way out: it assigns the graphic itself to a destination and detaches it from the picture.
 * BitmapOfPixels goes from pixels back to a bitmap and needs no origin.
 */
#include "graphics/GraphicOrigin.h"

#include <algorithm>

#include "platform/Exceptions.h"

namespace varnel {

TGraphicOrigin::TGraphicOrigin(std::unique_ptr<TGraphic> graphic, bool opaque, TFrameDecoder decoder)
    : graphic_(std::move(graphic)), opaque_(opaque), decoder_(std::move(decoder)) {}

std::vector<TImageFrame> TGraphicOrigin::DecodeFrames(const TDecodeContext& context) {
    // The decoder works on the held graphic itself, so it may cast to the concrete class, as the
    // icon format's decoder does.
    if (decoder_) return decoder_(*graphic_, context);
    TBitmap bitmap;
    bitmap.Assign(graphic_.get());
    std::vector<TImageFrame> frames;
    frames.push_back(TImageFrame{PixelsOfBitmap(bitmap, context)});
    return frames;
}

// Null also for a picture without an origin, as dynamic_cast of null gives null. The result is
// borrowed: it lives no longer than the shared origin behind it.
TGraphicOrigin* TGraphicOrigin::Of(const TImage& image) { return dynamic_cast<TGraphicOrigin*>(image.Origin().get()); }

// The picture's origin must be a TGraphicOrigin, since the result of Of is used at once. The
// assignment comes first because dropping the origin may destroy the graphic.
void TGraphicOrigin::HandOver(TImage& image, TGraphic& destination) {
    destination.Assign(&Of(image)->Graphic());
    image.SetOrigin(nullptr);
}

TImage ImageOfGraphic(std::unique_ptr<TGraphic> graphic, bool opaque, TGraphicOrigin::TFrameDecoder decoder) {
    TImage image;
    // Read the size while the graphic is still here: the next statement moves it into the origin.
    image.SetSize(graphic->Width(), graphic->Height());
    image.SetOrigin(std::make_shared<TGraphicOrigin>(std::move(graphic), opaque, std::move(decoder)));
    return image;
}

TImage ReadThroughGraphic(std::unique_ptr<TGraphic> graphic, TStream& stream, const TDecodeContext& context,
                          TOpacityJudge opaque, TGraphicOrigin::TFrameDecoder decoder) {
    // Set before loading, because a graphic may consult its context while it loads: TIcon picks
    // and decodes its entry by it.
    graphic->SetDecodeContext(&context);
    graphic->LoadFromStream(stream);
    // Judged in a statement of its own, after the load and before the move; as an argument beside
    // std::move(graphic) it could meet a null pointer.
    const bool isOpaque = opaque(*graphic);
    return ImageOfGraphic(std::move(graphic), isOpaque, std::move(decoder));
}

bool StartsWith(std::span<const uint8_t> head, std::initializer_list<uint8_t> bytes) {
    // The length test comes first, since std::equal reads as many bytes from head as the pattern
    // has. A 3-byte head is no match for a 4-byte pattern.
    return head.size() >= bytes.size() && std::equal(bytes.begin(), bytes.end(), head.begin());
}

TImagePixels PixelsOfBitmap(TBitmap& bitmap, const TDecodeContext& context) {
    const TPixelStorage& storage = bitmap.Storage();
    const int32_t width = storage.Width();
    const int32_t height = storage.Height();
    // Indices of 1, 4 or 8 bits all come out as one byte each.
    if (storage.BitsPerPixel() <= 8) {
        TImagePixels pixels(width, height, TSampleLayout::Indexed, 8, context);
        std::vector<TImageColor> palette;
        for (const TRGBQuad& entry : storage.ColorTable())
            palette.push_back({entry.rgbRed, entry.rgbGreen, entry.rgbBlue, 255});
        // Without a colour table, index 0 is black and index 1 is white.
        if (palette.empty()) palette = {{0, 0, 0, 255}, {255, 255, 255, 255}};
        pixels.SetPalette(std::move(palette));
        // One buffer serves all rows. Values of at most 8 bits fit the narrowing to a byte below.
        std::vector<uint32_t> values(static_cast<size_t>(width));
        for (int32_t y = 0; y < height; ++y) {
            storage.ReadValues(y, 0, width, values.data());
            std::span<uint8_t> row = pixels.MutableRow(y);
            for (int32_t x = 0; x < width; ++x) row[static_cast<size_t>(x)] = static_cast<uint8_t>(values[static_cast<size_t>(x)]);
        }
        return pixels;
    }
    TImagePixels pixels(width, height, TSampleLayout::RGB, 8, context);
    std::vector<TColor> colors(static_cast<size_t>(width));
    for (int32_t y = 0; y < height; ++y) {
        storage.ReadColors(y, 0, width, colors.data());
        std::span<uint8_t> row = pixels.MutableRow(y);
        for (int32_t x = 0; x < width; ++x) {
            const TColor c = colors[static_cast<size_t>(x)];
            row[3 * static_cast<size_t>(x)] = GetRValue(c);
            row[3 * static_cast<size_t>(x) + 1] = GetGValue(c);
            row[3 * static_cast<size_t>(x) + 2] = GetBValue(c);
        }
    }
    return pixels;
}

void BitmapOfPixels(const TImagePixels& source, TBitmap& bitmap) {
    // Other depths are brought to 8 bits first: the grey layouts to Grey, the rest, indexed
    // included, to RGB. 16-bit RGBA thus arrives with 3 channels, while 8-bit RGBA keeps its 4.
    const TImagePixels pixels =
        source.BitsPerSample() == 8 ? source
                                    : source.Converted(source.Layout() == TSampleLayout::Grey ||
                                                               source.Layout() == TSampleLayout::GreyAlpha
                                                           ? TSampleLayout::Grey
                                                           : TSampleLayout::RGB,
                                                       8, TDecodeContext::Default());
    const int32_t width = pixels.Width();
    const int32_t height = pixels.Height();
    const TSampleLayout layout = pixels.Layout();
    const bool indexed = layout == TSampleLayout::Indexed || layout == TSampleLayout::Grey ||
                         layout == TSampleLayout::GreyAlpha;
    bitmap.SetPixelFormat(indexed ? TBitmapPixelFormat::px8Bit : TBitmapPixelFormat::px24Bit);
    TPixelStorage& storage = bitmap.MutableStorage();
    if (indexed) {
        std::vector<TRGBQuad> table;
        if (layout == TSampleLayout::Indexed) {
            for (const TImageColor& c : pixels.Palette()) table.push_back({c.Blue, c.Green, c.Red, 0});
        } else {
            // Entry v is the grey of value v, so a grey sample serves directly as its index: 128
            // finds {128, 128, 128}.
            for (int v = 0; v < 256; ++v) {
                const auto b = static_cast<uint8_t>(v);
                table.push_back({b, b, b, 0});
            }
        }
        storage.ColorTable() = std::move(table);
    }
    bitmap.SetSizeForOverwrite(width, height);
    // Asked for again after the resize, so that writing the rows does not depend on the earlier
    // reference still being current.
    TPixelStorage& rows = bitmap.MutableStorage();
    const int channels = pixels.Channels();
    for (int32_t y = 0; y < height; ++y) {
        const std::span<const uint8_t> in = pixels.Row(y);
        uint8_t* out = rows.Row(y);
        for (int32_t x = 0; x < width; ++x) {
            // The step is the source's channel count, which passes over alpha. With RGBA, pixel 2
            // reads bytes 8, 9 and 10 and writes them in reverse, as blue, green, red, to bytes 6,
            // 7 and 8.
            const size_t i = static_cast<size_t>(x) * static_cast<size_t>(channels);
            if (indexed) {
                out[x] = in[i];
            } else {
                out[3 * x] = in[i + 2];
                out[3 * x + 1] = in[i + 1];
                out[3 * x + 2] = in[i];
            }
        }
    }
    // The rows were written straight into the storage, so the change is announced here, once they
    // are complete.
    bitmap.Changed(&bitmap);
}

}  // namespace varnel

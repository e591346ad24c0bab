/*
 * Describes the BMP format through names and callbacks for recognising, reading and writing it.
 * Reading loads a TBitmap; writing fills a temporary one, either from the picture's original
 * graphic or from its first frame's pixels, and saves that. OriginConvertsToBitmap chooses between
 * the two ways and also serves as the WritesOrigin callback.
 */
#include "graphics/BMPFormat.h"

#include "graphics/Bitmap.h"
#include "graphics/GraphicOrigin.h"
#include "image/BackgroundOption.h"
#include "graphics/Icon.h"
#include "graphics/Metafile.h"

namespace varnel {

bool OriginConvertsToBitmap(const TImageOrigin& origin) {
    const auto* graphic = dynamic_cast<const TGraphicOrigin*>(&origin);
    // An origin that holds no graphic, or one that is not opaque, gives false, so Write falls back
    // to the frame's pixels.
    if (graphic == nullptr || !graphic->Opaque()) return false;
    const TGraphic& source = graphic->Graphic();
    return !source.InheritsFrom(TIcon::StaticClass()) && !source.InheritsFrom(TMetafile::StaticClass());
}

namespace {

TFormatDescriptor MakeBMPFormat() {
    TFormatDescriptor format;
    format.Name = "BMP";
    format.ReadPlace = TReadPlace::Program;
    format.Extensions = {{"bmp", "Bitmaps"}};
    format.MimeTypes = {"image/bmp", "image/x-bmp", "image/x-ms-bmp"};
    format.ComboText = "BMP image (*.bmp)";
    format.ExtensionText = "BMP";
    format.Words = {"bmp"};
    format.DestinationOrder = 1;
    format.OptionsPageTitle = "BMP";
    format.Options = {BackgroundOption()};
    format.Sniff = [](std::span<const uint8_t> head) { return StartsWith(head, {'B', 'M'}); };
    // A bitmap's 32-bit pixels keep their fourth byte as the classes always did; what a BMP
    // holds counts as opaque.
    format.Read = [](TStream& stream, const TDecodeContext& context) {
        return ReadThroughGraphic(std::make_unique<TBitmap>(), stream, context, AlwaysOpaque);
    };
    format.WritesOrigin = OriginConvertsToBitmap;
    format.Write = [](TImage& image, TStream& stream, const TWriteRequest& request) {
        TBitmap bitmap;
        if (TGraphicOrigin* origin = TGraphicOrigin::Of(image); origin != nullptr && OriginConvertsToBitmap(*origin))
            TGraphicOrigin::HandOver(image, bitmap);
        else
            BitmapOfPixels(image.FirstFrame(request.Context).Pixels, bitmap);
        bitmap.SaveToStream(stream);
    };
    return format;
}

}  // namespace

const TFormatDescriptor& BMPFormat() {
    // Built at the first call and shared by all callers; the language makes the initialisation of
    // a local static run once even with several threads.
    static const TFormatDescriptor format = MakeBMPFormat();
    return format;
}

}  // namespace varnel

#include "graphics/JPEGFormat.h"

#include "graphics/GraphicOrigin.h"
#include "image/BackgroundOption.h"
#include "graphics/JPEGImage.h"
#include "graphics/JPEGMetadata.h"

namespace varnel {

namespace {

const TOptionDescriptor& QualityOption() {
    static const TOptionDescriptor option = [] {
        TOptionDescriptor option;
        option.Name = "jpeg-quality";
        option.Kind = TOptionKind::Integer;
        option.Minimum = 1;
        option.Maximum = 100;
        option.Default = "90";
        option.Caption = "&Quality (1 to 100):";
        option.SettingsKey = "JPEGQuality";
        option.Help = "JPEG quality, 1 to 100 (default 90)";
        option.ToolTip = "Higher gives better pictures and larger files";
        option.ValueName = "N";
        option.Subject = "the JPEG quality";
        return option;
    }();
    return option;
}

const TOptionDescriptor& ProgressiveOption() {
    static const TOptionDescriptor option = [] {
        TOptionDescriptor option;
        option.Name = "jpeg-progressive";
        option.Kind = TOptionKind::Flag;
        option.Default = "false";
        option.Caption = "&Progressive (shows a coarse picture first while loading)";
        option.SettingsKey = "JPEGProgressive";
        option.Help = "write progressive JPEG files";
        option.ValueName = "";
        option.Subject = "progressive JPEG";
        return option;
    }();
    return option;
}

// A TJPEGImage takes over another JPEG image's bytes, and any bitmap (PNG images included).
bool WritesOrigin(const TImageOrigin& origin) {
    const auto* graphic = dynamic_cast<const TGraphicOrigin*>(&origin);
    if (graphic == nullptr) return false;
    const TGraphic& source = graphic->Graphic();
    if (source.InheritsFrom(TJPEGImage::StaticClass())) return true;
    return graphic->Opaque() && source.InheritsFrom(TBitmap::StaticClass());
}

TFormatDescriptor MakeJPEGFormat() {
    TFormatDescriptor format;
    format.Name = "JPEG";
    // The dialog filter lists them from the last: the usual two first.
    format.Extensions = {{"jfif", "JPEG Image File"}, {"jpe", "JPEG Image File"}, {"jif", "JPEG Image File"},
                         {"jpeg", "JPEG Image File"}, {"jpg", "JPEG Image File"}};
    format.MimeTypes = {"image/jpeg", "image/pjpeg"};
    format.ComboText = "JPEG image (*.jpg)";
    format.ExtensionText = "JPG";
    format.Words = {"jpg", "jpeg"};
    format.DestinationOrder = 2;
    format.OptionsPageTitle = "JPEG";
    format.Options = {QualityOption(), ProgressiveOption(), BackgroundOption()};
    format.Sniff = [](std::span<const uint8_t> head) { return StartsWith(head, {0xFF, 0xD8, 0xFF}); };
    format.Read = [](TStream& stream, const TDecodeContext& context) {
        TImage image = ReadThroughGraphic(std::make_unique<TJPEGImage>(), stream, context, AlwaysOpaque);
        const auto& jpeg = static_cast<const TJPEGImage&>(TGraphicOrigin::Of(image)->Graphic());
        if (jpeg.Data() != nullptr) ReadJPEGMetadata(jpeg.Data()->Bytes, image.Info());
        return image;
    };
    format.WritesOrigin = WritesOrigin;
    format.Write = [](TImage& image, TStream& stream, const TWriteRequest& request) {
        TJPEGImage jpeg;
        jpeg.SetCompressionQuality(request.Options.Integer(QualityOption()));
        jpeg.SetProgressiveEncoding(request.Options.Flag(ProgressiveOption()));
        if (TGraphicOrigin* origin = TGraphicOrigin::Of(image); origin != nullptr && WritesOrigin(*origin)) {
            TGraphicOrigin::HandOver(image, jpeg);
        } else {
            TBitmap bitmap;
            BitmapOfPixels(image.FirstFrame(request.Context).Pixels, bitmap);
            jpeg.Assign(&bitmap);
        }
        // A file taken over keeps its own segments; a compressed one gets the picture's.
        if (jpeg.Data() != nullptr || !HoldsJPEGMetadata(image.Info())) {
            jpeg.SaveToStream(stream);
            return;
        }
        jpeg.Compress();
        if (jpeg.Data() != nullptr) stream.WriteBuffer(WithJPEGMetadata(jpeg.Data()->Bytes, image.Info()));
    };
    return format;
}

}  // namespace

const TFormatDescriptor& JPEGFormat() {
    static const TFormatDescriptor format = MakeJPEGFormat();
    return format;
}

}  // namespace varnel

#include "png/PNGFormat.h"

#include "graphics/BMPFormat.h"
#include "graphics/GraphicOrigin.h"
#include "png/PNGImage.h"

namespace varnel {

namespace {

const TOptionDescriptor& LevelOption() {
    static const TOptionDescriptor option = [] {
        TOptionDescriptor option;
        option.Name = "png-level";
        option.Kind = TOptionKind::Integer;
        option.Minimum = 0;
        option.Maximum = 9;
        option.Default = "6";
        option.Caption = "&Compression level (0 to 9):";
        option.SettingsKey = "PNGLevel";
        option.Help = "PNG compression level, 0 to 9 (default 6)";
        option.ToolTip = "Higher gives smaller files and takes longer; the picture is the same";
        option.Subject = "the PNG compression level";
        return option;
    }();
    return option;
}

TFormatDescriptor MakePNGFormat() {
    TFormatDescriptor format;
    format.Name = "PNG";
    format.Extensions = {{"png", "Portable Graphics Network"}};
    format.MimeTypes = {"image/png"};
    format.ComboText = "PNG image (*.png)";
    format.ExtensionText = "PNG";
    format.Words = {"png"};
    format.DestinationOrder = 3;
    format.WritesAlpha = true;
    format.Writes16Bit = true;
    format.OptionsPageTitle = "PNG";
    format.Options = {LevelOption()};
    format.Sniff = [](std::span<const uint8_t> head) { return StartsWith(head, {0x89, 'P', 'N', 'G', 13, 10, 26, 10}); };
    format.Read = [](TStream& stream, const TDecodeContext& context) {
        return ReadThroughGraphic(std::make_unique<TPNGImage>(), stream, context, AlwaysOpaque);
    };
    format.WritesOrigin = OriginConvertsToBitmap;
    format.Write = [](TImage& image, TStream& stream, const TWriteRequest& request) {
        TPNGImage png;
        png.SetCompressionLevel(request.Options.Integer(LevelOption()));
        if (TGraphicOrigin* origin = TGraphicOrigin::Of(image); origin != nullptr && OriginConvertsToBitmap(*origin))
            png.Assign(&origin->Graphic());
        else
            BitmapOfPixels(image.FirstFrame(request.Context).Pixels, png);
        png.SaveToStream(stream);
    };
    return format;
}

}  // namespace

const TFormatDescriptor& PNGFormat() {
    static const TFormatDescriptor format = MakePNGFormat();
    return format;
}

}  // namespace varnel

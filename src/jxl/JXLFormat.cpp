#include "jxl/JXLFormat.h"

#include <jxl/decode.h>

#include "graphics/GraphicOrigin.h"
#include "graphics/JPEGImage.h"
#include "image/AnimationCanvas.h"
#include "image/ImageSteps.h"
#include "jxl/JXLDecoder.h"
#include "jxl/JXLEncoder.h"
#include "jxl/JXLErrors.h"

namespace varnel {

namespace {

constexpr const char* kDistanceOption = "jxl-distance";
constexpr const char* kLosslessOption = "jxl-lossless";

TOptionDescriptor MakeDistanceOption() {
    TOptionDescriptor option;
    option.Name = kDistanceOption;
    option.Kind = TOptionKind::Number;
    option.Minimum = 0.1;
    option.Maximum = 15;
    option.Default = "1.0";
    option.Caption = "&Distance (0.1 to 15):";
    option.SettingsKey = "JXLDistance";
    option.Help = "JPEG XL lossy distance, 0.1 to 15 (default 1.0; 1.0 looks the same as the source)";
    option.ToolTip = "Lower gives better pictures and larger files";
    option.ValueName = "D";
    option.Subject = "the JPEG XL distance";
    option.EnabledWithOption = kLosslessOption;
    option.EnabledWithValues = {"false"};
    return option;
}

TOptionDescriptor MakeLosslessOption() {
    TOptionDescriptor option;
    option.Name = kLosslessOption;
    option.Kind = TOptionKind::Flag;
    option.Default = "false";
    option.Caption = "&Lossless (every pixel kept; a JPEG is kept as it is, and can be rebuilt)";
    option.SettingsKey = "JXLLossless";
    option.Help = "write lossless JPEG XL files; a JPEG source keeps its own data and can be rebuilt exactly";
    option.ValueName = "";
    option.Subject = "lossless JPEG XL";
    return option;
}

// The JPEG file a picture was read from, unchanged since: its own bytes can be recompressed.
const TJPEGData* JPEGSource(const TImageOrigin& origin) {
    const auto* graphic = dynamic_cast<const TGraphicOrigin*>(&origin);
    if (graphic == nullptr || !graphic->Graphic().InheritsFrom(TJPEGImage::StaticClass())) return nullptr;
    const auto& jpeg = static_cast<const TJPEGImage&>(graphic->Graphic());
    return jpeg.Data() != nullptr && !jpeg.Data()->Bytes.empty() ? jpeg.Data().get() : nullptr;
}

// A JPEG's picture is opaque and of 8 bits, which this writer holds as it is: left as read, so
// that a lossless destination can take the JPEG's own bytes.
bool WritesOrigin(const TImageOrigin& origin) { return JPEGSource(origin) != nullptr; }

void WriteJXL(TImage& image, TStream& stream, const TWriteRequest& request) {
    const TFormatDescriptor& format = JXLFormat();
    TJXLEncodeSettings settings;
    settings.Lossless = request.Options.Flag(*format.Option(kLosslessOption));
    settings.Distance = static_cast<float>(request.Options.Number(*format.Option(kDistanceOption)));
    const TJPEGData* jpeg = image.Origin() ? JPEGSource(*image.Origin()) : nullptr;
    std::vector<uint8_t> bytes;
    if (jpeg != nullptr && settings.Lossless) bytes = RecompressJPEG(jpeg->Bytes);
    if (bytes.empty()) {
        const std::vector<TImageFrame>& frames = image.Frames(request.Context);
        if (frames.size() > 1 && !FramesArePages(frames, image.Width(), image.Height())) {
            bytes = EncodeJXLAnimation(image, settings, request.Context);
        } else {
            // Pages (a TIFF file's) are no animation: the first stands for the picture.
            KeepFirstFrame(image, request.Context);
            bytes = EncodeJXL(image.FirstFrame(request.Context).Pixels, image.Info(), settings, request.Context);
            if (jpeg != nullptr && settings.Lossless) request.Context.Warn(SJXLJPEGNotKept);
        }
    }
    stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

TFormatDescriptor MakeDescriptor() {
    TFormatDescriptor format;
    format.Name = "JPEG XL";
    format.Extensions = {{"jxl", "JPEG XL Image File"}};
    format.MimeTypes = {"image/jxl"};
    format.ComboText = "JPEG XL image (*.jxl)";
    format.ExtensionText = "JXL";
    format.Words = {"jxl"};
    format.DestinationOrder = 8;
    format.WritesAlpha = true;
    format.Writes16Bit = true;
    format.WritesFrames = true;
    format.WritesColorProfile = true;
    format.OptionsPageTitle = "JPEG XL";
    format.Options = {MakeDistanceOption(), MakeLosslessOption()};
    format.Sniff = [](std::span<const uint8_t> head) {
        const JxlSignature signature = JxlSignatureCheck(head.data(), head.size());
        return signature == JXL_SIG_CODESTREAM || signature == JXL_SIG_CONTAINER;
    };
    format.Read = [](TStream& stream, const TDecodeContext& context) {
        const std::vector<uint8_t> bytes = stream.ReadRemaining();
        return DecodeJXL(bytes, context);
    };
    format.WritesOrigin = WritesOrigin;
    format.Write = WriteJXL;
    return format;
}

}  // namespace

const TFormatDescriptor& JXLFormat() {
    static const TFormatDescriptor descriptor = MakeDescriptor();
    return descriptor;
}

}  // namespace varnel

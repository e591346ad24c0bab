#include "avif/AVIFFormat.h"

#include "avif/AVIFErrors.h"
#include "avif/AVIFReader.h"
#include "avif/AVIFWriter.h"

namespace varnel {

namespace {

constexpr const char* kQualityOption = "avif-quality";
constexpr const char* kSpeedOption = "avif-speed";

// A whole-number option of the AVIF page.
TOptionDescriptor IntegerOption(const char* name, int maximum, const char* byDefault, const char* caption,
                                const char* settingsKey, const char* help, const char* toolTip, const char* subject) {
    TOptionDescriptor option;
    option.Name = name;
    option.Kind = TOptionKind::Integer;
    option.Minimum = 0;
    option.Maximum = maximum;
    option.Default = byDefault;
    option.Caption = caption;
    option.SettingsKey = settingsKey;
    option.Help = help;
    option.ToolTip = toolTip;
    option.ValueName = "N";
    option.Subject = subject;
    return option;
}

void WriteAVIF(TImage& image, TStream& stream, const TWriteRequest& request) {
    const TFormatDescriptor& avif = AVIFFormat();
    TAVIFSettings settings;
    settings.Quality = request.Options.Integer(*avif.Option(kQualityOption));
    settings.Speed = request.Options.Integer(*avif.Option(kSpeedOption));
    const std::vector<uint8_t> bytes =
        EncodeAVIF(image.FirstFrame(request.Context).Pixels, image.Info(), settings, request.Context);
    stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

TFormatDescriptor MakeDescriptor() {
    TFormatDescriptor avif;
    avif.Name = SAVIFFormatName;
    avif.Extensions = {{"avif", "AVIF Image File"}};
    avif.MimeTypes = {"image/avif"};
    avif.ComboText = "AVIF image (*.avif)";
    avif.ExtensionText = "AVIF";
    avif.Words = {"avif"};
    avif.DestinationOrder = 6;
    avif.WritesAlpha = true;
    avif.Writes16Bit = true;
    avif.WritesFrames = false;
    avif.WritesColorProfile = true;
    avif.OptionsPageTitle = "AVIF";
    avif.Options = {
        IntegerOption(kQualityOption, 100, "60", "&Quality (0 to 100):", "AVIFQuality",
                      "AVIF quality, 0 to 100 (default 60)", "Higher gives better pictures and larger files",
                      "the AVIF quality"),
        IntegerOption(kSpeedOption, 10, "6", "&Speed (0 to 10):", "AVIFSpeed",
                      "AVIF encoder speed, 0 (slowest, smallest files) to 10 (default 6)",
                      "Lower takes longer and gives smaller files of the same quality", "the AVIF encoder speed"),
    };
    avif.Sniff = SniffAVIF;
    avif.Read = [](TStream& stream, const TDecodeContext& context) {
        const std::vector<uint8_t> bytes = stream.ReadRemaining();
        return ReadAVIF(bytes, context);
    };
    avif.Write = WriteAVIF;
    return avif;
}

}  // namespace

const TFormatDescriptor& AVIFFormat() {
    static const TFormatDescriptor descriptor = MakeDescriptor();
    return descriptor;
}

}  // namespace varnel

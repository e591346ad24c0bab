#include "heif/HEIFFormat.h"

#include "heif/AVIFWriter.h"
#include "heif/HEIFHandles.h"
#include "heif/HEIFReader.h"

namespace varnel {

namespace {

constexpr const char* kQualityOption = "avif-quality";
constexpr const char* kSpeedOption = "avif-speed";

TOptionDescriptor QualityOption() {
    TOptionDescriptor option;
    option.Name = kQualityOption;
    option.Kind = TOptionKind::Integer;
    option.Minimum = 0;
    option.Maximum = 100;
    option.Default = "60";
    option.Caption = "&Quality (0 to 100):";
    option.SettingsKey = "AVIFQuality";
    option.Help = "AVIF quality, 0 to 100 (default 60)";
    option.ToolTip = "Higher gives better pictures and larger files";
    option.ValueName = "N";
    option.Subject = "the AVIF quality";
    return option;
}

TOptionDescriptor SpeedOption() {
    TOptionDescriptor option;
    option.Name = kSpeedOption;
    option.Kind = TOptionKind::Integer;
    option.Minimum = 0;
    option.Maximum = 10;
    option.Default = "6";
    option.Caption = "&Speed (0 to 10):";
    option.SettingsKey = "AVIFSpeed";
    option.Help = "AVIF encoder speed, 0 (slowest, smallest files) to 10 (default 6)";
    option.ToolTip = "Lower takes longer and gives smaller files of the same quality";
    option.ValueName = "N";
    option.Subject = "the AVIF encoder speed";
    return option;
}

void Write(TImage& image, TStream& stream, const TWriteRequest& request) {
    const TFormatDescriptor& avif = AVIFFormat();
    TAVIFSettings settings;
    settings.Quality = request.Options.Integer(*avif.Option(kQualityOption));
    settings.Speed = request.Options.Integer(*avif.Option(kSpeedOption));
    WriteAVIF(image.FirstFrame(request.Context).Pixels, image.Info(), settings, stream, request.Context);
}

TFormatDescriptor MakeHEIF() {
    TFormatDescriptor heif;
    heif.Name = SHEIFFormatName;
    heif.Extensions = {{"heif", "HEIF image"}, {"heic", "HEIC image"}};
    heif.MimeTypes = {"image/heic", "image/heif", "image/heic-sequence", "image/heif-sequence"};
    heif.Sniff = [](std::span<const uint8_t> head) { return SniffHEIF(head, /*avif*/ false); };
    heif.Read = ReadHEIF;
    return heif;
}

TFormatDescriptor MakeAVIF() {
    TFormatDescriptor avif;
    avif.Name = SAVIFFormatName;
    avif.Extensions = {{"avif", "AVIF image"}};
    avif.MimeTypes = {"image/avif"};
    avif.ComboText = "AVIF image (*.avif)";
    avif.ExtensionText = "AVIF";
    avif.Words = {"avif"};
    avif.DestinationOrder = 6;
    avif.WritesAlpha = true;
    avif.Writes16Bit = true;
    avif.WritesFrames = false;
    avif.OptionsPageTitle = "AVIF";
    avif.Options = {QualityOption(), SpeedOption()};
    avif.Sniff = [](std::span<const uint8_t> head) { return SniffHEIF(head, /*avif*/ true); };
    avif.Read = ReadHEIF;
    avif.Write = Write;
    return avif;
}

}  // namespace

const TFormatDescriptor& HEIFFormat() {
    static const TFormatDescriptor descriptor = MakeHEIF();
    return descriptor;
}

const TFormatDescriptor& AVIFFormat() {
    static const TFormatDescriptor descriptor = MakeAVIF();
    return descriptor;
}

}  // namespace varnel

/*
 * Describes HEIF and AVIF to the rest of the program as two separate formats. Both are read by the
 * same function and recognised by the same test, told apart by a flag. Only AVIF can be written:
 * its descriptor declares the quality and speed options, and Write looks them up there again to
 * fill the settings for WriteAVIF.
 */
#include "heif/HEIFFormat.h"

#include "heif/AVIFWriter.h"
#include "heif/HEIFHandles.h"
#include "heif/HEIFReader.h"

namespace varnel {

namespace {

// Used both to declare the options and to find them in Write, so the two cannot drift apart.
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

void Write(TImage& image, TStream& stream, const TWriteRequest& request) {
    const TFormatDescriptor& avif = AVIFFormat();
    TAVIFSettings settings;
    // The lookup result is dereferenced directly, so both names must stay in the descriptor's
    // option list.
    settings.Quality = request.Options.Integer(*avif.Option(kQualityOption));
    settings.Speed = request.Options.Integer(*avif.Option(kSpeedOption));
    // Only the first frame is encoded, in line with WritesFrames being false.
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
    // The defaults, 60 and 6, are the same as those in TAVIFSettings and are repeated in the help
    // texts, so a change has to be made in all these places. Speed goes up to 10 here, and
    // EncoderSpeed later brings 10 down to 9.
    avif.Options = {
        IntegerOption(kQualityOption, 100, "60", "&Quality (0 to 100):", "AVIFQuality",
                      "AVIF quality, 0 to 100 (default 60)", "Higher gives better pictures and larger files",
                      "the AVIF quality"),
        IntegerOption(kSpeedOption, 10, "6", "&Speed (0 to 10):", "AVIFSpeed",
                      "AVIF encoder speed, 0 (slowest, smallest files) to 10 (default 6)",
                      "Lower takes longer and gives smaller files of the same quality", "the AVIF encoder speed"),
    };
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
    // Built on the first call and kept. MakeAVIF only stores the address of Write, so Write can
    // call this function without entering the initialisation again.
    static const TFormatDescriptor descriptor = MakeAVIF();
    return descriptor;
}

}  // namespace varnel

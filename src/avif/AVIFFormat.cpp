/*
 * Describes AVIF to the rest of the program: how its files are recognised, which options it takes,
 * and how reading and writing reach the codec module. The descriptor and the codec are each built
 * on first use and then shared. A write looks its option values up through the same descriptor
 * that declares them.
 */
#include "avif/AVIFFormat.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "avif/AVIFCodec.h"
#include "avif/AVIFErrors.h"

namespace varnel {

namespace {

constexpr const char* kQualityOption = "avif-quality";
constexpr const char* kSpeedOption = "avif-speed";

constexpr size_t kBoxHeaderBytes = 8;
constexpr size_t kBrandBytes = 4;

// The brand must be exactly four bytes long to match, since the whole span is compared.
bool IsAvifBrand(std::span<const uint8_t> brand) {
    const std::string_view text(reinterpret_cast<const char*>(brand.data()), brand.size());
    return text == "avif" || text == "avis";
}

// libavif is loaded on the first AVIF read or write.
const TFormatModule<TAVIFSettings, EAVIF>& Codec() {
    static const TFormatModule<TAVIFSettings, EAVIF> codec(SAVIFFormatName, kAVIFModule, "VarnelAVIFCodec",
                                                           VarnelAVIFCodec);
    return codec;
}

// A whole-number option of the AVIF page.
TOptionDescriptor IntegerOption(const char* name, int maximum, const char* byDefault, const char* caption,
                                const char* settingsKey, const char* help, const char* toolTip, const char* subject) {
    TOptionDescriptor option;
    option.Name = name;
    option.Kind = TOptionKind::Integer;
    // Both options start at 0; only the upper end differs between them.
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
    // Fetched at the time of writing, when the descriptor is complete; calling this while
    // MakeDescriptor runs would enter the static's initialisation again.
    const TFormatDescriptor& avif = AVIFFormat();
    TAVIFSettings settings;
    // Option's result is dereferenced unchecked, so both names must stay among the options
    // MakeDescriptor lists.
    settings.Quality = request.Options.Integer(*avif.Option(kQualityOption));
    settings.Speed = request.Options.Integer(*avif.Option(kSpeedOption));
    Codec().Write(image, settings, stream, request.Context);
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
    // Matches the codec's writer, which encodes the first frame alone.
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
    // Codec() is called inside the lambda, so making the descriptor does not yet construct the
    // codec object.
    avif.Read = [](TStream& stream, const TDecodeContext& context) { return Codec().Read(stream, context); };
    avif.Write = WriteAVIF;
    return avif;
}

}  // namespace

// Twelve bytes are the least that hold the box's size, its type and the major brand, so the reads
// below stay inside the head.
bool SniffAVIF(std::span<const uint8_t> head) {
    if (head.size() < kBoxHeaderBytes + kBrandBytes || std::memcmp(head.data() + 4, "ftyp", 4) != 0) return false;
    // The size is big-endian: 00 00 00 1C gives 28. Widening each byte first keeps a high first
    // byte from overflowing an int when shifted.
    const size_t boxSize = size_t{head[0]} << 24 | size_t{head[1]} << 16 | size_t{head[2]} << 8 | head[3];
    // The head may be shorter than the box, and bytes after the box are not brands. With 28 bytes
    // of box in a longer head, the loop looks at 16, 20 and 24; a box size under 20 leaves it
    // nothing.
    const size_t end = std::min(head.size(), boxSize);
    if (IsAvifBrand(head.subspan(kBoxHeaderBytes, kBrandBytes))) return true;
    // After the major brand and its version, the compatible brands.
    for (size_t at = kBoxHeaderBytes + 2 * kBrandBytes; at + kBrandBytes <= end; at += kBrandBytes)
        if (IsAvifBrand(head.subspan(at, kBrandBytes))) return true;
    return false;
}

const TFormatDescriptor& AVIFFormat() {
    static const TFormatDescriptor descriptor = MakeDescriptor();
    return descriptor;
}

}  // namespace varnel

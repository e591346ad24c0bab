/*
 * Builds the descriptor through which the rest of the program reaches WebP: names, signature test,
 * options, and the read and write calls. The descriptor, both options and the codec are
 * function-local statics, made on first use and kept from then on. Reading and writing go through
 * the same Codec() object, and the write call turns the request's options into TWebPSettings
 * first.
 */
#include "webp/WebPFormat.h"

#include <algorithm>

#include "webp/WebPCodec.h"
#include "webp/WebPException.h"

namespace varnel {

namespace {

// Returns the same object each time, so the option listed in the descriptor and the one looked up
// when writing cannot drift apart.
const TOptionDescriptor& QualityOption() {
    static const TOptionDescriptor option = [] {
        TOptionDescriptor option;
        option.Name = "webp-quality";
        option.Kind = TOptionKind::Integer;
        option.Minimum = 0;
        option.Maximum = 100;
        option.Default = "80";
        option.Caption = "&Quality (0 to 100):";
        option.SettingsKey = "WebPQuality";
        option.Help = "WebP quality, 0 to 100 (default 80); with --webp-lossless the effort spent on compression";
        option.ToolTip = "Higher gives better pictures and larger files; for lossless files, smaller files that take longer";
        option.ValueName = "N";
        option.Subject = "the WebP quality";
        return option;
    }();
    return option;
}

const TOptionDescriptor& LosslessOption() {
    static const TOptionDescriptor option = [] {
        TOptionDescriptor option;
        option.Name = "webp-lossless";
        option.Kind = TOptionKind::Flag;
        option.Default = "false";
        option.Caption = "&Lossless (keeps every pixel and its alpha)";
        option.SettingsKey = "WebPLossless";
        option.Help = "write lossless WebP files";
        option.ValueName = "";
        option.Subject = "lossless WebP";
        return option;
    }();
    return option;
}

// libwebp is loaded on the first WebP read or write.
const TFormatModule<TWebPSettings, EWebP>& Codec() {
    // The quoted entry name repeats the identifier declared in WebPCodec.h, so the two have to be
    // renamed together.
    static const TFormatModule<TWebPSettings, EWebP> codec("WebP", kWebPModule, "VarnelWebPCodec", VarnelWebPCodec);
    return codec;
}

// A WebP file opens with "RIFF" in bytes 0 to 3, a file size in bytes 4 to 7 and "WEBP" in bytes 8
// to 11.
constexpr uint8_t kRiff[] = {'R', 'I', 'F', 'F'};
constexpr uint8_t kWebP[] = {'W', 'E', 'B', 'P'};

TFormatDescriptor MakeWebPFormat() {
    TFormatDescriptor format;
    format.Name = "WebP";
    format.Extensions = {{"webp", "WebP image"}};
    format.MimeTypes = {"image/webp"};
    format.ComboText = "WebP image (*.webp)";
    format.ExtensionText = "WEBP";
    format.Words = {"webp"};
    format.DestinationOrder = 5;
    format.WritesAlpha = true;
    format.Writes16Bit = false;
    format.WritesFrames = true;
    format.WritesColorProfile = true;
    format.OptionsPageTitle = "WebP";
    format.Options = {QualityOption(), LosslessOption()};
    format.Sniff = [](std::span<const uint8_t> head) {
        // The length test comes first because the second comparison reads up to byte 11: a head of
        // 11 bytes is refused, one of 12 is enough. The size in bytes 4 to 7 varies by file and is
        // not compared.
        return head.size() >= 12 && std::equal(std::begin(kRiff), std::end(kRiff), head.begin()) &&
               std::equal(std::begin(kWebP), std::end(kWebP), head.begin() + 8);
    };
    format.Read = [](TStream& stream, const TDecodeContext& context) { return Codec().Read(stream, context); };
    format.Write = [](TImage& image, TStream& stream, const TWriteRequest& request) {
        // The values are matched by position, quality and then lossless, so this order must follow
        // the fields of TWebPSettings.
        const TWebPSettings settings{request.Options.Integer(QualityOption()), request.Options.Flag(LosslessOption())};
        Codec().Write(image, settings, stream, request.Context);
    };
    return format;
}

}  // namespace

const TFormatDescriptor& WebPFormat() {
    static const TFormatDescriptor format = MakeWebPFormat();
    return format;
}

}  // namespace varnel

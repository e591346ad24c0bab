/*
 * Describes JPEG XL to the rest of the program and routes its reads and writes to the codec
 * module. The descriptor is built once and carries the two options, the signature test and the
 * read and write functions. A write looks its options up in that descriptor, then either has a
 * JPEG source's own bytes recompressed or sends the pixels to the encoder. The module object is
 * created on first use, so describing the format does not need it.
 */
#include "jxl/JXLFormat.h"

#include <algorithm>

#include "graphics/GraphicOrigin.h"
#include "graphics/JPEGImage.h"
#include "jxl/JXLCodec.h"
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
    // The distance has no effect on a lossless file, so it is offered only while that option is
    // false.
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
    // The class is checked before the static_cast below, which does no check of its own.
    if (graphic == nullptr || !graphic->Graphic().InheritsFrom(TJPEGImage::StaticClass())) return nullptr;
    const auto& jpeg = static_cast<const TJPEGImage&>(graphic->Graphic());
    // The pointer returned is borrowed from the JPEG image and must not be kept beyond it.
    return jpeg.Data() != nullptr && !jpeg.Data()->Bytes.empty() ? jpeg.Data().get() : nullptr;
}

// A JPEG's picture is opaque and of 8 bits, which this writer holds as it is: left as read, so
// that a lossless destination can take the JPEG's own bytes.
bool WritesOrigin(const TImageOrigin& origin) { return JPEGSource(origin) != nullptr; }

// libjxl is loaded on the first JPEG XL read or write.
const TFormatModule<TJXLWriteSettings, EJXL>& Codec() {
    static const TFormatModule<TJXLWriteSettings, EJXL> codec("JPEG XL", kJXLModule, "VarnelJXLCodec", VarnelJXLCodec);
    return codec;
}

// Makes one or two passes: a lossless write of a JPEG source first tries its bytes, and falls back
// to the pixels when that gives nothing. A lossy write goes straight to the pixels, even for a
// JPEG.
void WriteJXL(TImage& image, TStream& stream, const TWriteRequest& request) {
    const TFormatDescriptor& format = JXLFormat();
    TJXLWriteSettings settings;
    // Option's result is used unchecked, so both names must stay in the list MakeDescriptor fills.
    settings.Encode.Lossless = request.Options.Flag(*format.Option(kLosslessOption));
    settings.Encode.Distance = static_cast<float>(request.Options.Number(*format.Option(kDistanceOption)));
    const TJPEGData* jpeg = image.Origin() ? JPEGSource(*image.Origin()) : nullptr;
    if (jpeg != nullptr && settings.Encode.Lossless) {
        // Only a view of the JPEG's bytes, which must stay unchanged until WriteBytes returns.
        settings.Jpeg = jpeg->Bytes;
        // Collected in memory first, so a refused JPEG leaves nothing in the stream before the
        // second pass.
        const std::vector<uint8_t> bytes = Codec().WriteBytes(image, settings, request.Context);
        if (!bytes.empty()) {
            stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
            return;
        }
        request.Context.Warn(SJXLJPEGNotKept);
        // With the view still set, WriteFile would try the same JPEG again and return nothing.
        settings.Jpeg = {};
    }
    Codec().Write(image, settings, stream, request.Context);
}

// A bare codestream, or the container's signature box.
constexpr uint8_t kCodestreamMark[] = {0xFF, 0x0A};
constexpr uint8_t kContainerMark[] = {0, 0, 0, 0x0C, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A};

bool StartsWith(std::span<const uint8_t> head, std::span<const uint8_t> mark) {
    // The length test comes first because std::equal reads as many bytes from the head as the mark
    // has.
    return head.size() >= mark.size() && std::equal(mark.begin(), mark.end(), head.begin());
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
    // Two bytes are enough to know a codestream, but a container needs twelve; a shorter head
    // matches neither.
    format.Sniff = [](std::span<const uint8_t> head) {
        return StartsWith(head, kCodestreamMark) || StartsWith(head, kContainerMark);
    };
    format.Read = [](TStream& stream, const TDecodeContext& context) { return Codec().Read(stream, context); };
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

#include "app/run/ConversionJob.h"
#include "app/run/ColorStep.h"
#include "app/run/FormatUnits.h"

#include <array>

#include "graphics/FileFormats.h"
#include "graphics/GraphicOrigin.h"
#include "image/BackgroundOption.h"
#include "image/ImageSteps.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/SafeFileWriter.h"
#include "platform/Stream.h"
#include "resize/ResizeStep.h"
#include "sandbox/DecodeSandbox.h"

namespace varnel {

namespace {

// Enough of a file's start for every sniffer.
constexpr int64_t kSniffBytes = 64;

TImage ReadThrough(const TFormatDescriptor& format, TStream& stream, const TDecodeContext& context,
                   TDecodeSandbox* sandbox) {
    if (sandbox == nullptr || ReadsInProcess(format)) return format.Read(stream, context);
    return sandbox->Read(format, stream, context);
}

}  // namespace

bool ReadsInProcess(const TFormatDescriptor& format) {
    for (const char* own : {"GIF", "PNG", "BMP", "ICO", "JPEG", "Metafile"})
        if (format.Name == own) return true;
    return false;
}

TImage ReadPicture(const std::string& path, const TDecodeContext& context, TDecodeSandbox* sandbox) {
    const std::string extension = ExtractExtension(path);
    const TFormatRegistry& registry = ProgramFormats();
    const TFormatDescriptor* reader = registry.FindByExtension(extension);
    const TGraphicClass* graphicClass = reader == nullptr ? TFileFormatsList::Instance().FindExt(extension) : nullptr;
    if (reader == nullptr && graphicClass == nullptr)
        throw EInvalidGraphic(Format(SUnknownExtension, extension.c_str()));
    TFileStream stream(path, TFileMode::fmOpenRead);
    // A graphic class registered by extension alone reads as the picture holder loads it.
    if (reader == nullptr) {
        TImage picture = ReadThroughGraphic(graphicClass->Create(), stream, context, AlwaysOpaque);
        RequirePixels(picture);
        return picture;
    }
    std::array<uint8_t, kSniffBytes> head{};
    const int64_t got = stream.Read(head.data(), kSniffBytes);
    if (got <= 0) throw EInvalidGraphic(SEmptyFile);
    const std::span<const uint8_t> start(head.data(), static_cast<size_t>(got));
    // The extension's reader goes first; another format reads the file only when its bytes say
    // so and the extension's reader does not recognise them. A file that the other format
    // cannot read either fails with the extension's reader's own error.
    if (reader->Sniff && !reader->Sniff(start)) {
        const TFormatDescriptor* byBytes = registry.FindBySignature(start);
        if (byBytes != nullptr && byBytes != reader) {
            try {
                stream.Seek(0, TSeekOrigin::soBeginning);
                TImage picture = ReadThrough(*byBytes, stream, context, sandbox);
                RequirePixels(picture);
                return picture;
            } catch (const Exception&) {
            }
        }
    }
    stream.Seek(0, TSeekOrigin::soBeginning);
    TImage picture = ReadThrough(*reader, stream, context, sandbox);
    RequirePixels(picture);
    return picture;
}

void RequirePixels(const TImage& picture) {
    if (picture.Empty()) throw EInvalidGraphic(SEmptyPicture);
}

void ApplyConversionSteps(TImage& picture, const TConversionSettings& settings, const TDecodeContext& context) {
    TurnAndFlip(picture, settings.Options, context);
    ResizeAsAsked(picture, settings.Options, context);
    // After the resize, on the fewer pixels; before any palette is chosen.
    ApplyColorStep(picture, settings, context);
}

void PrepareReading(TDecodeContext& context, const TConversionSettings& settings) {
    context.TargetSize = ResizeTargetHint(settings.Options);
}

void FitToDestination(TImage& picture, const TConversionSettings& settings, const TDecodeContext& context) {
    const TFormatDescriptor& destination = *settings.Destination;
    if (picture.Origin() && destination.WritesOrigin && destination.WritesOrigin(*picture.Origin())) return;
    if (!destination.WritesFrames) KeepFirstFrame(picture, context);
    if (!destination.WritesAlpha && !destination.WritesTransparentColor)
        FlattenOnto(picture, BackgroundOf(settings.Options), context);
    if (!destination.Writes16Bit) ReduceToEightBits(picture, context);
}

void WritePicture(TImage& picture, const std::string& outputPath, const TConversionSettings& settings,
                  const TDecodeContext& context) {
    TSafeFileWriter writer(outputPath);
    settings.Destination->Write(picture, writer.Stream(), TWriteRequest{settings.Options, context});
    writer.Commit();
}

}  // namespace varnel

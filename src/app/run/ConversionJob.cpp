#include "app/run/ConversionJob.h"
#include "app/run/ColorStep.h"
#include "app/run/FormatUnits.h"
#include "colorprofile/PictureColors.h"

#include <array>

#include "gif/GIFFormat.h"
#include "graphics/FileFormats.h"
#include "graphics/GraphicOrigin.h"
#include "graphics/JPEGFormat.h"
#include "graphics/JPEGImage.h"
#include "image/BackgroundOption.h"
#include "image/ImageSteps.h"
#include "image/PhotoOptions.h"
#include "image/PhotoSteps.h"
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
                   TDecodeSandbox* sandbox, bool drawingsInProgram) {
    if (sandbox == nullptr || ReadsInProcess(format) || (drawingsInProgram && format.ReadPlace == TReadPlace::FontHelper))
        return format.Read(stream, context);
    return sandbox->Read(format, stream, context);
}

// Whether the destination's own coding options, given at all, ask for another coding than the
// source file's, so that a destination which could write the file as it was read encodes the
// picture instead. (The turns, flips, resizing and colour conversion asked for drop the origin
// themselves where they change the picture: a photo that a shrink-only resize leaves as it is,
// or a picture without a profile under --color srgb, stays as its file was.)
bool AsksForNewCoding(const TConversionSettings& settings) {
    const TFormatOptions& options = settings.Options;
    const TFormatDescriptor& destination = *settings.Destination;
    const TOptionDescriptor* progressive = destination.Option("jpeg-progressive");
    return (destination.Option("jpeg-quality") != nullptr && options.IsSet("jpeg-quality")) ||
           (progressive != nullptr && options.Flag(*progressive));
}

// Whether the destination, writing the picture's origin, would write the source file's own
// metadata too: a graphic of the destination's own class keeps its file's, and so may a writer
// outside the graphic family.
bool OriginCarriesMetadata(const TImage& picture, const TFormatDescriptor& destination) {
    const TGraphicOrigin* origin = TGraphicOrigin::Of(picture);
    const TGraphicClass* own = destination.Extensions.empty()
                                   ? nullptr
                                   : TFileFormatsList::Instance().FindExt(destination.Extensions.back().Extension);
    return origin == nullptr || own == nullptr || origin->Graphic().InheritsFrom(*own);
}

// Whether the destination writes the picture's origin as it was read.
bool WritesOriginAsRead(const TImage& picture, const TConversionSettings& settings) {
    const TFormatDescriptor& destination = *settings.Destination;
    if (!picture.Origin() || !destination.WritesOrigin || !destination.WritesOrigin(*picture.Origin())) return false;
    const bool metadataLeftOut = settings.Options.Flag(StripOption()) || settings.Options.Flag(StripLocationOption());
    return !AsksForNewCoding(settings) && !(metadataLeftOut && OriginCarriesMetadata(picture, destination));
}

// A JPEG file that the destination keeps as its own data (copied to JPG, or recompressed into
// a lossless JPEG XL file) keeps its orientation tag, and so shows upright.
bool KeepsJPEGFile(const TImage& picture, const TConversionSettings& settings) {
    const TGraphicOrigin* origin = TGraphicOrigin::Of(picture);
    if (origin == nullptr || !origin->Graphic().InheritsFrom(TJPEGImage::StaticClass()) ||
        !WritesOriginAsRead(picture, settings))
        return false;
    const TOptionDescriptor* lossless = settings.Destination->Option("jxl-lossless");
    return settings.Destination == &JPEGFormat() || (lossless != nullptr && settings.Options.Flag(*lossless));
}

}  // namespace

bool ReadsInProcess(const TFormatDescriptor& format) { return format.ReadPlace == TReadPlace::Program; }

bool DrawingsReadInProgram(const TConversionSettings& settings) { return settings.Destination == &GIFFormat(); }

TImage ReadPicture(const std::string& path, const TDecodeContext& context, TDecodeSandbox* sandbox,
                   bool drawingsInProgram) {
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
                TImage picture = ReadThrough(*byBytes, stream, context, sandbox, drawingsInProgram);
                RequirePixels(picture);
                return picture;
            } catch (const Exception&) {
            }
        }
    }
    stream.Seek(0, TSeekOrigin::soBeginning);
    TImage picture = ReadThrough(*reader, stream, context, sandbox, drawingsInProgram);
    RequirePixels(picture);
    return picture;
}

void RequirePixels(const TImage& picture) {
    if (picture.Empty()) throw EInvalidGraphic(SEmptyPicture);
}

void ApplyConversionSteps(TImage& picture, const TConversionSettings& settings, const TDecodeContext& context) {
    const TFormatOptions& options = settings.Options;
    // The turns, flips, resizing and colour conversion asked for apply to the picture as it
    // shows: upright.
    const bool stepsAsked = options.IsSet("rotate") || options.IsSet("flip") || options.IsSet("resize") ||
                            (options.Text(ColorOption()) == kColorSRGB && !picture.Info().IccProfile.empty());
    // A picture read at another size than its file's (resized while it was read) has changed.
    bool pixelsChanged = picture.NaturalSize() != picture.ReadSize();
    if ((stepsAsked || !KeepsJPEGFile(picture, settings)) && TurnUpright(picture, options, context))
        pixelsChanged = true;
    const int32_t width = picture.Width();
    const int32_t height = picture.Height();
    TurnAndFlip(picture, options, context);
    ResizeAsAsked(picture, options, context);
    pixelsChanged = pixelsChanged || picture.Width() != width || picture.Height() != height ||
                    options.IsSet("rotate") || options.IsSet("flip");
    // After the resize, on the fewer pixels; before any palette is chosen. It finds --strip
    // in the options, which drops the profile too.
    ApplyColorStep(picture, settings, context);
    // The metadata is settled last, for the pixels as they are written.
    SettleMetadata(picture.Info(), options, picture.Width(), picture.Height(), pixelsChanged);
}

void PrepareReading(TDecodeContext& context, const TConversionSettings& settings) {
    context.TargetSize = ResizeTargetHint(settings.Options);
    context.ResizeRows = ResizeWhileReading(settings.Options);
}

void FitToDestination(TImage& picture, const TConversionSettings& settings, const TDecodeContext& context) {
    const TFormatDescriptor& destination = *settings.Destination;
    if (WritesOriginAsRead(picture, settings)) return;
    // The options ask for other pixels, another coding or less metadata than the origin gives.
    if (picture.Origin() && destination.WritesOrigin && destination.WritesOrigin(*picture.Origin()))
        picture.DropOrigin(context);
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

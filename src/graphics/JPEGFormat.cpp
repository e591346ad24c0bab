#include "graphics/JPEGFormat.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>

#include <jpeglib.h>

// After jpeglib.h: the first inclusion of jerror.h defines the message code enumeration.
#include <jerror.h>

#include "colorprofile/ColorProfile.h"
#include "graphics/GraphicOrigin.h"
#include "graphics/JPEGCodec.h"
#include "graphics/JPEGColorProfile.h"
#include "graphics/JPEGErrors.h"
#include "image/BackgroundOption.h"
#include "graphics/JPEGImage.h"
#include "graphics/JPEGMetadata.h"
#include "image/RowStream.h"
#include "platform/Stream.h"

namespace varnel {

namespace {

const TOptionDescriptor& QualityOption() {
    static const TOptionDescriptor option = [] {
        TOptionDescriptor option;
        option.Name = "jpeg-quality";
        option.Kind = TOptionKind::Integer;
        option.Minimum = 1;
        option.Maximum = 100;
        option.Default = "90";
        option.Caption = "&Quality (1 to 100):";
        option.SettingsKey = "JPEGQuality";
        option.Help = "JPEG quality, 1 to 100 (default 90)";
        option.ToolTip = "Higher gives better pictures and larger files";
        option.ValueName = "N";
        option.Subject = "the JPEG quality";
        return option;
    }();
    return option;
}

const TOptionDescriptor& ProgressiveOption() {
    static const TOptionDescriptor option = [] {
        TOptionDescriptor option;
        option.Name = "jpeg-progressive";
        option.Kind = TOptionKind::Flag;
        option.Default = "false";
        option.Caption = "&Progressive (shows a coarse picture first while loading)";
        option.SettingsKey = "JPEGProgressive";
        option.Help = "write progressive JPEG files";
        option.ValueName = "";
        option.Subject = "progressive JPEG";
        return option;
    }();
    return option;
}

// libjpeg's scaled decodes (1/2, 1/4, 1/8) are the fractions the steps ask for.
TJPEGDecodeScale ScaleForSteps(int32_t width, int32_t height, const TDecodeContext& context) {
    switch (context.ShrinkDenominatorForSteps(width, height)) {
        case 8: return TJPEGDecodeScale::Eighth;
        case 4: return TJPEGDecodeScale::Quarter;
        case 2: return TJPEGDecodeScale::Half;
        default: return TJPEGDecodeScale::FullSize;
    }
}

// Starts the library's decode of grey or RGB rows at the scale asked for: their shape.
TRowShape StartStraightDecode(TJPEGDecompressor& decompressor, TJPEGDecodeScale scale, const TDecodeContext& context) {
    jpeg_decompress_struct& info = decompressor.Info();
    decompressor.ReadHeader();
    constexpr unsigned kDenominators[] = {1, 2, 4, 8};
    info.scale_num = 1;
    info.scale_denom = kDenominators[static_cast<int>(scale)];
    const bool grey = info.jpeg_color_space == JCS_GRAYSCALE;
    // A file whose colours the library cannot give as RGB (CMYK) fails here instead of
    // overrunning the rows.
    info.out_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    decompressor.CheckAllocationsAgainst(context, grey ? 8 : 24);
    decompressor.StartDecompress();
    if (info.output_components != (grey ? 1 : 3)) RaiseJPEGError(JERR_CONVERSION_NOTIMPL);
    return {static_cast<int32_t>(info.output_width), static_cast<int32_t>(info.output_height),
            grey ? TSampleLayout::Grey : TSampleLayout::RGB, 8};
}

void ReadStraightRow(TJPEGDecompressor& decompressor, uint8_t* row) {
    JSAMPROW rows = row;
    while (decompressor.ReadScanlines(&rows, 1) == 0) {
    }
}

void FinishStraightDecode(TJPEGDecompressor& decompressor, const TDecodeContext& context) {
    decompressor.FinishDecompress();
    if (decompressor.EndedEarly()) context.Warn(SJPEGEndsEarly);
    if (decompressor.DataDamaged()) context.Warn(SPictureDamaged);
}

// With a resize to come, the pixels go from the library straight into the picture, grey or
// RGB, without the bitmap of the graphic classes beside them: one copy of the decoded picture is
// in memory, not two.
std::vector<TImageFrame> JPEGFramesForSteps(TGraphic& graphic, const TDecodeContext& context) {
    auto& jpeg = static_cast<TJPEGImage&>(graphic);
    TJPEGDecompressor decompressor(jpeg.Data()->Bytes);
    const TRowShape shape = StartStraightDecode(decompressor, jpeg.DecodeScale(), context);
    TImagePixels pixels(shape.Width, shape.Height, shape.Layout, 8, context);
    for (int32_t y = 0; y < pixels.Height(); ++y) ReadStraightRow(decompressor, pixels.MutableRow(y).data());
    FinishStraightDecode(decompressor, context);
    std::vector<TImageFrame> frames;
    frames.push_back(TImageFrame{std::move(pixels)});
    return frames;
}

// With a resize that takes the rows as they come: the picture resized while it decodes, so that
// it is never held at the size read; nothing when the steps cannot take it so.
std::optional<TImage> JPEGResizedWhileRead(const TJPEGData& data, TPictureSize natural, TJPEGDecodeScale scale,
                                           const TDecodeContext& context) {
    TImageInfo info;
    ReadJPEGMetadata(data.Bytes, info);
    std::unique_ptr<TJPEGDecompressor> decompressor;
    TRowStream rows;
    rows.Natural = natural;
    rows.Orientation = info.Orientation;
    rows.Start = [&] {
        decompressor = std::make_unique<TJPEGDecompressor>(data.Bytes);
        return StartStraightDecode(*decompressor, scale, context);
    };
    rows.ReadRow = [&](uint8_t* row) { ReadStraightRow(*decompressor, row); };
    TImagePixels resized;
    if (!context.ResizeRows(rows, context, resized)) return std::nullopt;
    FinishStraightDecode(*decompressor, context);
    TImage picture(std::move(resized));
    picture.Info() = std::move(info);
    picture.SetNaturalSize(rows.Natural, {picture.Width(), picture.Height()});
    return picture;
}

TImage ReadJPEG(TStream& stream, const TDecodeContext& context) {
    auto jpeg = std::make_unique<TJPEGImage>();
    jpeg->SetDecodeContext(&context);
    jpeg->LoadFromStream(stream);
    const TPictureSize natural{jpeg->Width(), jpeg->Height()};
    jpeg->SetDecodeScale(ScaleForSteps(natural.Width, natural.Height, context));
    const TPictureSize read{jpeg->Width(), jpeg->Height()};
    // A CMYK file decodes through its profile in the graphic; the straight path gives grey or RGB.
    const bool cmyk = jpeg->Data() != nullptr && jpeg->Data()->CMYK;
    const std::vector<uint8_t> profile = jpeg->Data() != nullptr && !cmyk ? JPEGIccProfile(jpeg->Data()->Bytes)
                                                                          : std::vector<uint8_t>{};
    const std::shared_ptr<const TJPEGData> data = jpeg->Data();
    if (context.ResizeRows && data != nullptr && !cmyk) {
        if (std::optional<TImage> resized = JPEGResizedWhileRead(*data, natural, jpeg->DecodeScale(), context)) {
            resized->Info().IccProfile = profile;
            return std::move(*resized);
        }
    }
    TImage picture = context.TargetSize && !cmyk ? ImageOfGraphic(std::move(jpeg), true, JPEGFramesForSteps)
                                                 : ImageOfGraphic(std::move(jpeg), true);
    if (data != nullptr) ReadJPEGMetadata(data->Bytes, picture.Info());
    if (read != natural) picture.SetNaturalSize(natural, read);
    // A CMYK file's profile is spent on its decoding: its pixels come out in sRGB.
    picture.Info().IccProfile = profile;
    return picture;
}

// A TJPEGImage takes over another JPEG image's bytes, and any bitmap (PNG images included).
bool WritesOrigin(const TImageOrigin& origin) {
    const auto* graphic = dynamic_cast<const TGraphicOrigin*>(&origin);
    if (graphic == nullptr) return false;
    const TGraphic& source = graphic->Graphic();
    if (source.InheritsFrom(TJPEGImage::StaticClass())) return true;
    return graphic->Opaque() && source.InheritsFrom(TBitmap::StaticClass());
}

TFormatDescriptor MakeJPEGFormat() {
    TFormatDescriptor format;
    format.Name = "JPEG";
    format.ReadPlace = TReadPlace::Program;
    // The dialog filter lists them from the last: the usual two first.
    format.Extensions = {{"jfif", "JPEG Image File"}, {"jpe", "JPEG Image File"}, {"jif", "JPEG Image File"},
                         {"jpeg", "JPEG Image File"}, {"jpg", "JPEG Image File"}};
    format.MimeTypes = {"image/jpeg", "image/pjpeg"};
    format.ComboText = "JPEG image (*.jpg)";
    format.ExtensionText = "JPG";
    format.Words = {"jpg", "jpeg"};
    format.DestinationOrder = 2;
    format.WritesColorProfile = true;
    format.OptionsPageTitle = "JPEG";
    format.Options = {QualityOption(), ProgressiveOption(), BackgroundOption()};
    format.Sniff = [](std::span<const uint8_t> head) { return StartsWith(head, {0xFF, 0xD8, 0xFF}); };
    format.Read = ReadJPEG;
    format.WritesOrigin = WritesOrigin;
    format.Write = [](TImage& image, TStream& stream, const TWriteRequest& request) {
        TJPEGImage jpeg;
        jpeg.SetCompressionQuality(request.Options.Integer(QualityOption()));
        jpeg.SetProgressiveEncoding(request.Options.Flag(ProgressiveOption()));
        bool copied = false;
        if (TGraphicOrigin* origin = TGraphicOrigin::Of(image); origin != nullptr && WritesOrigin(*origin)) {
            copied = origin->Graphic().InheritsFrom(TJPEGImage::StaticClass());
            TGraphicOrigin::HandOver(image, jpeg);
        } else {
            TBitmap bitmap;
            BitmapOfPixels(image.FirstFrame(request.Context).Pixels, bitmap);
            jpeg.Assign(&bitmap);
        }
        // Compressed data is colour, whatever the picture was: only a colour profile describes it.
        // A file taken over keeps its own segments; a compressed one gets the picture's.
        const TImageInfo& info = image.Info();
        const bool withProfile = ProfileColorSpace(info.IccProfile) == TProfileColorSpace::RGB;
        if (copied || (!withProfile && !HoldsJPEGMetadata(info))) {
            jpeg.SaveToStream(stream);
            return;
        }
        TMemoryStream compressed;
        jpeg.SaveToStream(compressed);
        std::vector<uint8_t> bytes = compressed.TakeBytes();
        // The profile's segments first, so that the metadata's come before them, after JFIF.
        if (withProfile) bytes = WithJPEGIccProfile(bytes, info.IccProfile);
        if (HoldsJPEGMetadata(info)) bytes = WithJPEGMetadata(bytes, info);
        stream.WriteBuffer(bytes);
    };
    return format;
}

}  // namespace

const TFormatDescriptor& JPEGFormat() {
    static const TFormatDescriptor format = MakeJPEGFormat();
    return format;
}

}  // namespace varnel

#include "png/PNGFormat.h"

#include <algorithm>
#include <memory>

#include "color/DitherOption.h"
#include "graphics/BMPFormat.h"
#include "graphics/GraphicOrigin.h"
#include "png/PNGChunkIDAT.h"
#include "png/PNGChunkWriter.h"
#include "png/PNGChunks.h"
#include "png/PNGHeader.h"
#include "png/PNGImage.h"
#include "png/PNGInfoChunks.h"
#include "png/PNGPaletteReduction.h"

namespace varnel {

namespace {

constexpr const char* kLevelOption = "png-level";
constexpr const char* kColorsOption = "png-colors";

const TOptionDescriptor& ColorsOption() { return *PNGFormat().Option(kColorsOption); }

const TOptionDescriptor& LevelOption() {
    return *PNGFormat().Option(kLevelOption);
}

TPNGColorType ColorTypeOf(TSampleLayout layout) {
    switch (layout) {
        case TSampleLayout::Grey:
            return TPNGColorType::Gray;
        case TSampleLayout::GreyAlpha:
            return TPNGColorType::GrayAlpha;
        case TSampleLayout::RGB:
            return TPNGColorType::RGB;
        case TSampleLayout::RGBA:
            return TPNGColorType::RGBA;
        case TSampleLayout::Indexed:
            break;
    }
    return TPNGColorType::Palette;
}

// The palette an indexed picture is written with: its own entries (at most 256), with opaque
// black for any index beyond them, as the picture shows such an index.
std::vector<TImageColor> WrittenPalette(const TImagePixels& pixels) {
    std::vector<TImageColor> palette = pixels.Palette();
    if (palette.size() > static_cast<size_t>(TChunkPLTE::kMaxEntries)) palette.resize(TChunkPLTE::kMaxEntries);
    size_t used = 1;
    for (int32_t y = 0; y < pixels.Height(); ++y) {
        const std::span<const uint8_t> row = pixels.Row(y);
        used = std::max(used, static_cast<size_t>(*std::max_element(row.begin(), row.end())) + 1);
    }
    if (palette.size() < used) palette.resize(used, TImageColor{0, 0, 0, 255});
    return palette;
}

// Writes the picture's samples as they are: grey, grey with alpha, colour or colour with alpha
// at their bit depth, or palette indices at the fewest of 1, 4 or 8 bits that hold the palette,
// as the graphic's encoder chooses for palette bitmaps.
void WriteSamples(const TImagePixels& pixels, const TImageInfo& info, TStream& stream, int zlibLevel) {
    if (pixels.Empty()) RaisePNGError(SPNGEmptyImage);
    const TSampleLayout layout = pixels.Layout();
    const TPNGColorType colorType = ColorTypeOf(layout);
    const bool indexed = layout == TSampleLayout::Indexed;
    const std::vector<TImageColor> palette = indexed ? WrittenPalette(pixels) : std::vector<TImageColor>{};
    const int bitDepth = !indexed ? pixels.BitsPerSample() : palette.size() <= 2 ? 1 : palette.size() <= 16 ? 4 : 8;
    const auto type = static_cast<uint8_t>(colorType);

    std::vector<uint8_t> header(13, 0);
    WriteBE32(header.data(), static_cast<uint32_t>(pixels.Width()));
    WriteBE32(header.data() + 4, static_cast<uint32_t>(pixels.Height()));
    header[8] = static_cast<uint8_t>(bitDepth);
    header[9] = type;
    stream.WriteBuffer(kPNGSignature);
    WriteChunkFrame(stream, ChunkType("IHDR"), header);

    const TPNGInfoChunks infoChunks = MakePNGInfoChunks(info, {type, bitDepth, palette.size()}, zlibLevel);
    for (const TPNGChunkData& chunk : infoChunks.BeforePalette) WriteChunkFrame(stream, chunk.Type, chunk.Bytes);
    if (indexed) {
        std::vector<uint8_t> colors;
        for (const TImageColor& c : palette) colors.insert(colors.end(), {c.Red, c.Green, c.Blue});
        WriteChunkFrame(stream, ChunkType("PLTE"), colors);
        // Alphas up to the last entry that is not opaque; the rest are opaque by the standard.
        const auto lastClear =
            std::find_if(palette.rbegin(), palette.rend(), [](const TImageColor& c) { return c.Alpha != 255; });
        std::vector<uint8_t> alphas;
        for (auto c = palette.begin(); c != lastClear.base(); ++c) alphas.push_back(c->Alpha);
        if (!alphas.empty()) WriteChunkFrame(stream, ChunkType("tRNS"), alphas);
    }
    for (const TPNGChunkData& chunk : infoChunks.AfterPalette) WriteChunkFrame(stream, chunk.Type, chunk.Bytes);

    const int64_t width = pixels.Width();
    const int64_t rowBytes = PNGRowBytes(type, bitDepth, width);
    const int bpp = std::max(1, ChannelCount(type) * bitDepth / 8);
    const auto fillRow = [&](int64_t y, std::span<uint8_t> raw) {
        const auto row = static_cast<int32_t>(y);
        if (pixels.BitsPerSample() == 16) {
            const std::span<const uint16_t> samples = pixels.Row16(row);
            for (size_t i = 0; i < samples.size(); ++i) {
                raw[2 * i] = static_cast<uint8_t>(samples[i] >> 8);
                raw[2 * i + 1] = static_cast<uint8_t>(samples[i]);
            }
        } else if (bitDepth == 8) {
            const std::span<const uint8_t> samples = pixels.Row(row);
            std::copy(samples.begin(), samples.end(), raw.begin());
        } else {
            // Indices packed, the leftmost pixel in the high bits.
            const std::span<const uint8_t> indices = pixels.Row(row);
            std::fill(raw.begin(), raw.end(), 0);
            for (int64_t x = 0; x < width; ++x) {
                const int64_t bit = x * bitDepth;
                raw[static_cast<size_t>(bit >> 3)] |=
                    static_cast<uint8_t>(indices[static_cast<size_t>(x)] << (8 - bitDepth - (bit & 7)));
            }
        }
    };
    TMemoryStream data;
    WriteCompressedChunks(stream, ChunkType("IDAT"), data, [&](TStream& out) {
        CompressPNGRows(out, zlibLevel, kDefaultFilterSet, bpp, rowBytes, pixels.Height(), fillRow);
    });
    WriteChunkFrame(stream, ChunkType("IEND"), {});
}

// The graphic classes write what a graphic holds: a PNG image its own chunks (its profile among
// them), any other graphic no colour profile. A picture whose profile would be lost that way is
// written from its samples.
bool GraphicKeepsProfile(const TImage& image, const TGraphicOrigin& origin) {
    return image.Info().IccProfile.empty() || origin.Graphic().InheritsFrom(TPNGImage::StaticClass());
}

// Saves the PNG image that took over the picture's graphic. A graphic of another class brings
// none of the picture's metadata (texts, XMP, EXIF): their chunks go after the header the PNG
// image wrote, before its palette, and the rest of its file stays as it was.
void SaveHandedOver(TPNGImage& png, bool ownChunks, const TImageInfo& info, TStream& stream, int zlibLevel) {
    TImageInfo metadata;
    if (!ownChunks) {
        metadata.Exif = info.Exif;
        metadata.Xmp = info.Xmp;
        metadata.Comments = info.Comments;
        metadata.Texts = info.Texts;
    }
    if (metadata.Empty()) {
        png.SaveToStream(stream);
        return;
    }
    TMemoryStream written;
    png.SaveToStream(written);
    const std::span<const uint8_t> file = written.Bytes();
    constexpr size_t kHeaderEnd = 8 + 12 + 13;  // the signature and the header chunk
    stream.WriteBuffer(file.first(std::min(kHeaderEnd, file.size())));
    for (const TPNGChunkData& chunk : MakePNGInfoChunks(metadata, {}, zlibLevel).BeforePalette)
        WriteChunkFrame(stream, chunk.Type, chunk.Bytes);
    if (file.size() > kHeaderEnd) stream.WriteBuffer(file.subspan(kHeaderEnd));
}

// A palette PNG of at most the chosen colours. The graphic that read an opaque picture is
// reduced and written as a PNG image, its chunks kept; any other picture is reduced with its
// alpha beside it for the quantizer and written from its samples, its information kept.
void WritePalettePNG(TImage& image, TStream& stream, const TWriteRequest& request, int zlibLevel) {
    const int colors = request.Options.Integer(ColorsOption());
    const TErrorDiffusion dither = DitherOf(request.Options);
    TPNGImage png;
    png.SetCompressionLevel(zlibLevel);
    if (TGraphicOrigin* origin = TGraphicOrigin::Of(image);
        origin != nullptr && OriginConvertsToBitmap(*origin) && GraphicKeepsProfile(image, *origin)) {
        const bool ownChunks = origin->Graphic().InheritsFrom(TPNGImage::StaticClass());
        TGraphicOrigin::HandOver(image, png);
        ReduceToPalettePNG(png, colors, dither);
        SaveHandedOver(png, ownChunks, image.Info(), stream, zlibLevel);
        return;
    }
    const TImagePixels& pixels = image.FirstFrame(request.Context).Pixels;
    BitmapOfPixels(pixels, png);
    std::vector<uint8_t> alpha;
    if (pixels.HasTransparency()) {
        const TImagePixels rgba = pixels.Converted(TSampleLayout::RGBA, 8, request.Context);
        for (int32_t y = 0; y < rgba.Height(); ++y)
            for (size_t x = 3; x < rgba.RowBytes(); x += 4) alpha.push_back(rgba.Row(y)[x]);
    }
    ReduceToPalettePNG(png, colors, dither, std::move(alpha));
    TImagePixels reduced = PixelsOfBitmap(png, request.Context);
    std::vector<TImageColor> palette = reduced.Palette();
    for (size_t i = 0; i < png.PaletteAlpha().size() && i < palette.size(); ++i) palette[i].Alpha = png.PaletteAlpha()[i];
    reduced.SetPalette(std::move(palette));
    WriteSamples(reduced, image.Info(), stream, zlibLevel);
}

void WritePNG(TImage& image, TStream& stream, const TWriteRequest& request) {
    const int zlibLevel = request.Options.Integer(LevelOption());
    if (request.Options.IsSet(kColorsOption)) {
        WritePalettePNG(image, stream, request, zlibLevel);
        return;
    }
    // The graphic that read an opaque picture writes it as the graphic classes always did.
    if (TGraphicOrigin* origin = TGraphicOrigin::Of(image);
        origin != nullptr && OriginConvertsToBitmap(*origin) && GraphicKeepsProfile(image, *origin)) {
        const bool ownChunks = origin->Graphic().InheritsFrom(TPNGImage::StaticClass());
        TPNGImage png;
        png.SetCompressionLevel(zlibLevel);
        TGraphicOrigin::HandOver(image, png);
        SaveHandedOver(png, ownChunks, image.Info(), stream, zlibLevel);
        return;
    }
    WriteSamples(image.FirstFrame(request.Context).Pixels, image.Info(), stream, zlibLevel);
}

TFormatDescriptor MakeDescriptor() {
    TFormatDescriptor png;
    png.Name = SPNGFormatName;
    png.ReadPlace = TReadPlace::Program;
    png.Extensions = {{"png", "Portable Graphics Network"}};
    png.MimeTypes = {"image/png"};
    png.ComboText = "PNG image (*.png)";
    png.ExtensionText = "PNG";
    png.Words = {"png"};
    png.DestinationOrder = 3;
    png.WritesAlpha = true;
    png.Writes16Bit = true;
    png.WritesFrames = false;
    png.WritesColorProfile = true;
    png.OptionsPageTitle = "PNG";
    TOptionDescriptor level;
    level.Name = kLevelOption;
    level.Kind = TOptionKind::Integer;
    level.Minimum = 0;
    level.Maximum = 9;
    level.Default = std::to_string(kDefaultPNGCompressionLevel);
    level.Caption = "&Compression level (0 to 9):";
    level.SettingsKey = "PNGLevel";
    level.Help = "PNG compression level, 0 to 9 (default 6)";
    level.ToolTip = "Higher gives smaller files and takes longer; the picture is the same";
    level.ValueName = "N";
    level.Subject = "the PNG compression level";
    TOptionDescriptor colors;
    colors.Name = kColorsOption;
    colors.Kind = TOptionKind::Integer;
    colors.Optional = true;
    colors.Minimum = 2;
    colors.Maximum = 256;
    colors.Caption = "Pa&lette of at most (2 to 256 colors):";
    colors.SettingsKey = "PNGColors";
    colors.Help = "write palette PNG files of at most N colors, 2 to 256, chosen for each picture and mapped "
                  "with --dither";
    colors.ToolTip = "Much smaller files, for pictures that need no more colors";
    colors.Subject = "the number of PNG colors";
    png.Options = {level, colors, DitherOption()};
    png.Sniff = [](std::span<const uint8_t> head) {
        return head.size() >= kPNGSignature.size() &&
               std::equal(kPNGSignature.begin(), kPNGSignature.end(), head.begin());
    };
    png.Read = ReadPNG;
    png.WritesOrigin = OriginConvertsToBitmap;
    png.Write = WritePNG;
    return png;
}

}  // namespace

const TFormatDescriptor& PNGFormat() {
    static const TFormatDescriptor descriptor = MakeDescriptor();
    return descriptor;
}

TImage ReadPNG(TStream& stream, const TDecodeContext& context) {
    if (stream.Remaining() <= 0) throw EInvalidGraphic(SEmptyFile);
    auto png = std::make_unique<TPNGImage>();
    png->SetDecodeContext(&context);
    png->SetDecodeFullSamples(true);
    png->LoadFromStream(stream);
    TImagePixels* samples = png->Samples();
    TImageInfo info;
    ReadPNGInfo(png->Chunks(), samples != nullptr, info, context);
    TImage image = samples != nullptr ? TImage(std::move(*samples)) : ImageOfGraphic(std::move(png), /*opaque*/ true);
    image.Info() = std::move(info);
    return image;
}

}  // namespace varnel

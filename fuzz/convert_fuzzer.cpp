// The whole conversion of one file, as the batch run does it, from memory: the first byte picks
// the source format (the file's extension), the rest is the file. It loads through the format
// registry, goes to every destination the run offers (each a fresh object of its class, as in
// the run), is saved into memory, and every saved image must load again with the same size, and
// for BMP and GIF the same pixels. Conversion errors and codec errors are expected outcomes;
// crashes, hangs, sanitizer reports, saved files that do not load back and changed pixels are
// findings.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "FuzzLimits.h"
#include "app/run/ConvertRun.h"
#include "app/run/FormatUnits.h"
#include "app/run/OutputOptions.h"
#include "GIFFramePixels.h"
#include "gif/GIFImage.h"
#include "graphics/Bitmap.h"
#include "graphics/FileFormats.h"
#include "graphics/Metafile.h"
#include "graphics/Picture.h"
#include "platform/Exceptions.h"
#include "platform/Stream.h"
#include "platform/TextCase.h"
#include "png/PNGImage.h"

namespace {

using varnel::fuzz::FramePixels;

using namespace varnel;

// The source formats, by the extension a user's file would carry; the first input byte modulo
// the count picks one. fuzz/make_convert_seeds.py writes its seeds with the same order.
constexpr const char* kSourceExtensions[] = {"bmp", "ico", "wmf", "emf", "jpg", "gif", "png"};
constexpr size_t kSourceCount = std::size(kSourceExtensions);

// Decoded sources beyond this many pixels are skipped: every destination encodes the whole
// image, and larger images only cost time.
constexpr int64_t kMaxSourcePixels = int64_t{1} << 18;
// A metafile is drawn at its own size when it becomes a GIF frame; it is kept to this size.
constexpr int32_t kMaxMetafileWidth = 64, kMaxMetafileHeight = 48;

void Check(bool condition) {
    if (!condition) std::abort();
}

bool SmallEnough(const std::string& extension, const uint8_t* data, size_t size) {
    if (extension == "bmp") return fuzz::SmallBMP(data, size);
    if (extension == "png") return fuzz::SmallPNG(data, size);
    if (extension == "ico") return fuzz::SmallIcon(data, size);
    return true;
}

std::vector<TColor> BitmapPixels(TBitmap& bitmap) {
    const TPixelStorage& s = bitmap.Storage();
    std::vector<TColor> out(static_cast<size_t>(s.Width()) * static_cast<size_t>(s.Height()));
    for (int32_t y = 0; y < s.Height(); ++y)
        s.ReadColors(y, 0, s.Width(), out.data() + static_cast<size_t>(y) * static_cast<size_t>(s.Width()));
    return out;
}

// Loads bytes by an extension, as the picture loader does for a file: the registry's class for
// the extension, a fresh object of it, its stream load.
std::unique_ptr<TGraphic> LoadByExtension(const std::string& extension, std::vector<uint8_t> bytes) {
    const TGraphicClass* graphicClass = TFileFormatsList::Instance().FindExt(extension);
    Check(graphicClass != nullptr && graphicClass->Create);
    std::unique_ptr<TGraphic> graphic = graphicClass->Create();
    TMemoryStream stream(std::move(bytes));
    graphic->LoadFromStream(stream);
    return graphic;
}

// What the run does with one destination row and the output options, with the output kept in
// memory; then the output is loaded back by the destination's extension.
void ConvertTo(const TDestinationFormat& row, TGraphic& source, const TOutputOptions& options = {}) {
    const std::unique_ptr<TGraphic> destination = row.DestinationClass()->Create();
    ApplyOutputOptions(options, *destination);
    TMemoryStream saved;
    try {
        destination->Assign(&source);
        FinishOutput(options, *destination);
        destination->SaveToStream(saved);
    } catch (const Exception&) {
        return;  // refused by the conversion rules, or the encoder's message
    }
    if (destination->Empty()) return;

    std::unique_ptr<TGraphic> again;
    try {
        again = LoadByExtension(LowerCase(row.ExtensionText), saved.TakeBytes());
    } catch (const Exception&) {
        std::abort();  // a file we wrote does not load
    }
    Check(again->Width() == destination->Width() && again->Height() == destination->Height());
    // BMP keeps the pixels exactly; PNG may carry a source's gamma chunk, JPEG is lossy.
    if (row.DestinationClass() == &TBitmap::StaticClass())
        Check(BitmapPixels(dynamic_cast<TBitmap&>(*again)) == BitmapPixels(dynamic_cast<TBitmap&>(*destination)));
    if (row.DestinationClass() == &TGIFImage::StaticClass())
        Check(FramePixels(dynamic_cast<TGIFImage&>(*again)) == FramePixels(dynamic_cast<TGIFImage&>(*destination)));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    InitializeFormatUnits();
    // Small frames keep every input fast under the sanitizers; larger ones only take more time.
    SetGIFImageMemoryLimit(int64_t{256} << 10);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string extension = kSourceExtensions[data[0] % kSourceCount];
    const uint8_t* file = data + 1;
    const size_t fileSize = size - 1;
    if (!SmallEnough(extension, file, fileSize)) return 0;

    TPicture picture;
    try {
        picture.SetGraphic(LoadByExtension(extension, std::vector<uint8_t>(file, file + fileSize)));
    } catch (const Exception&) {
        return 0;
    }
    TGraphic& source = *picture.Graphic();
    if (dynamic_cast<TMetafile*>(&source) != nullptr) {
        source.SetWidth(std::min(source.Width(), kMaxMetafileWidth));
        source.SetHeight(std::min(source.Height(), kMaxMetafileHeight));
    }
    if (int64_t{source.Width()} * source.Height() > kMaxSourcePixels) return 0;

    for (const TDestinationFormat& row : DestinationFormats()) ConvertTo(row, source);
    // GIF once more with each optimized palette and Floyd-Steinberg dithering, and PNG as a
    // palette image; the first byte's remaining bits choose a colour count, so that counts
    // other than powers of two are tried.
    TOutputOptions optimized;
    optimized.GIF.Dither = TErrorDiffusion::edFloydSteinberg;
    optimized.GIF.Colors = TGIFOutputOptions::kMinColors + data[0] / kSourceCount;
    optimized.PNG.Colors = optimized.GIF.Colors;
    optimized.PNG.Dither = TErrorDiffusion::edFloydSteinberg;
    for (const TDestinationFormat& row : DestinationFormats()) {
        if (row.DestinationClass() == &TGIFImage::StaticClass()) {
            for (const TGIFPalette palette : {TGIFPalette::Optimized, TGIFPalette::Octree}) {
                optimized.GIF.Palette = palette;
                ConvertTo(row, source, optimized);
            }
        }
        if (row.DestinationClass() == &TPNGImage::StaticClass()) ConvertTo(row, source, optimized);
    }
    return 0;
}

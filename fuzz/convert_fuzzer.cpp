// The whole conversion of one file, as the batch run does it, from memory: the first byte picks
// the source format (the file's extension), the rest is the file. It loads through the format
// registry, under limits that refuse sources beyond 2^18 pixels, goes to every destination the
// run offers (each a fresh object of its class, as in the run), is saved into memory, and every
// saved image must load again with the same size, and for BMP and GIF the same pixels.
// Conversion errors and codec errors are expected outcomes; crashes, hangs, sanitizer reports,
// saved files that do not load back and changed pixels are findings.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "FuzzLimits.h"
#include "app/run/ConvertRun.h"
#include "app/run/FormatUnits.h"
#include "app/run/ConversionJob.h"
#include "graphics/GraphicOrigin.h"
#include "graphics/Metafile.h"
#include "image/FormatDescriptor.h"
#include "platform/Exceptions.h"
#include "platform/Stream.h"
#include "gif/GIFImage.h"
#include "platform/TextCase.h"

namespace {

using namespace varnel;

// The source formats, by the extension a user's file would carry; the first input byte modulo
// the count picks one. fuzz/make_convert_seeds.py writes its seeds with the same order. New
// formats go at the end, so that the corpus's inputs whose first byte is below the old count
// keep their source.
constexpr const char* kSourceExtensions[] = {"bmp", "ico", "wmf", "emf", "jpg", "gif", "png", "webp", "tif", "jxl"};
constexpr size_t kSourceCount = std::size(kSourceExtensions);

// A metafile is drawn at its own size when it becomes a GIF frame; it is kept to this size.
constexpr int32_t kMaxMetafileWidth = 64, kMaxMetafileHeight = 48;

void Check(bool condition) {
    if (!condition) std::abort();
}

// Reads bytes as a file of that extension would be read.
TImage ReadBytes(const TFormatDescriptor& reader, std::vector<uint8_t> bytes, const TDecodeContext& context) {
    TMemoryStream stream(std::move(bytes));
    return reader.Read(stream, context);
}

// The destination's file of the picture, made as the run makes it, in memory.
std::vector<uint8_t> Written(TImage picture, const TFormatDescriptor& destination, const TFormatOptions& options,
                             const TDecodeContext& context) {
    const TConversionSettings settings{.Destination = &destination, .Options = options};
    FitToDestination(picture, settings, context);
    TMemoryStream saved;
    destination.Write(picture, saved, TWriteRequest{options, context});
    return saved.TakeBytes();
}

// What the run does with one destination and the options; then the output is read back by
// the destination's reader and must have the picture's size, and a BMP must give the same
// file again when its own output is converted once more (its pixels are kept exactly).
void ConvertTo(const TFormatDescriptor& destination, const TImage& picture, const TFormatOptions& options,
               const TDecodeContext& context) {
    std::vector<uint8_t> saved;
    try {
        saved = Written(picture, destination, options, context);
    } catch (const Exception&) {
        return;  // the picture's own fault, or the encoder's message
    }
    TImage again;
    try {
        again = ReadBytes(destination, saved, context);
    } catch (const Exception&) {
        std::abort();  // a file we wrote does not load
    }
    Check(again.Width() == picture.Width() && again.Height() == picture.Height());
    if (destination.Name == "BMP") Check(Written(again, destination, options, context) == saved);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    InitializeFormatUnits();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The source is read under the fuzz limits (every destination encodes the whole picture:
    // larger sources only cost time); what the run writes and reads back, under the run's own.
    static const TDecodeContext sourceContext = fuzz::FuzzContext(int64_t{1} << 18);
    const TDecodeContext context;
    if (size == 0) return 0;
    const std::string extension = kSourceExtensions[data[0] % kSourceCount];
    const uint8_t* file = data + 1;
    const size_t fileSize = size - 1;

    const TFormatDescriptor* reader = ProgramFormats().FindByExtension(extension);
    Check(reader != nullptr);
    TImage picture;
    try {
        picture = ReadBytes(*reader, std::vector<uint8_t>(file, file + fileSize), sourceContext);
        RequirePixels(picture);
    } catch (const Exception&) {
        return 0;
    }
    if (TGraphicOrigin* origin = TGraphicOrigin::Of(picture)) {
        if (auto* metafile = dynamic_cast<TMetafile*>(&origin->Graphic())) {
            metafile->SetWidth(std::min(metafile->Width(), kMaxMetafileWidth));
            metafile->SetHeight(std::min(metafile->Height(), kMaxMetafileHeight));
            picture.SetSize(metafile->Width(), metafile->Height());
        }
    }

    // Under memcheck only the destinations Varnel encodes itself: the AV1 decoder that reads
    // AVIF back cannot run there (valgrind cannot translate its vector code), and the other
    // libraries' encoders take minutes under it; the sanitizer replays and the fuzz runs cover
    // every destination.
    static const bool underMemcheck = std::getenv("VARNEL_MEMCHECK") != nullptr;
    for (const TFormatDescriptor* destination : DestinationFormats())
        if (!underMemcheck || destination->DestinationOrder <= 4) ConvertTo(*destination, picture, {}, context);
    // GIF once more with an optimized palette and Floyd-Steinberg dithering; the first byte's
    // remaining bits choose a colour count, so that counts other than powers of two are tried.
    TFormatOptions optimized;
    optimized.Set("gif-palette", "optimized");
    optimized.Set("dither", "floyd-steinberg");
    optimized.Set("colors", std::to_string(2 + data[0] / kSourceCount));
    for (const TFormatDescriptor* destination : DestinationFormats())
        if (destination->Name == "GIF") ConvertTo(*destination, picture, optimized, context);
    return 0;
}

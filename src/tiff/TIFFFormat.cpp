/*
 * Builds the descriptor by which the rest of the program recognises, reads and writes TIFF,
 * together with the compression option that belongs to it. The descriptor is made once, on the
 * first call of TIFFFormat, and its three lambdas do the work: Sniff compares the first bytes with
 * four signatures, while Read and Write pass on to the codec module held by Codec. On writing, the
 * word the user chose is turned into a TTIFFCompression by the same table that fills the option's
 * choices.
 */
#include "tiff/TIFFFormat.h"

#include <algorithm>
#include <array>

#include "tiff/TIFFCodec.h"
#include "tiff/TIFFHandle.h"

namespace varnel {

namespace {

struct TCompressionRow {
    const char* Word;
    const char* Caption;
    TTIFFCompression Compression;
};
// Each row serves both directions: Word and Caption fill the option's choices, and Word is matched
// again in CompressionOf. A new row also needs its case in the writer's WritePage, where a value
// that is neither LZW nor Deflate is written uncompressed.
constexpr TCompressionRow kCompressions[] = {
    {"none", "None", TTIFFCompression::None},
    {"lzw", "LZW", TTIFFCompression::LZW},
    {"deflate", "Deflate", TTIFFCompression::Deflate},
};

const TOptionDescriptor& CompressionOption() {
    static const TOptionDescriptor option = [] {
        TOptionDescriptor option;
        option.Name = "tiff-compression";
        option.Kind = TOptionKind::Choice;
        for (const TCompressionRow& row : kCompressions) option.Choices.push_back({row.Word, row.Caption});
        option.Default = "deflate";
        option.Caption = "&Compression:";
        option.SettingsKey = "TIFFCompression";
        option.Help = "TIFF compression, each of which keeps every pixel";
        option.ToolTip = "Deflate gives the smallest files; LZW is read by older programs too";
        option.ValueName = "NAME";
        option.Subject = "TIFF compression";
        return option;
    }();
    return option;
}

TTIFFCompression CompressionOf(const TFormatOptions& options) {
    const std::string word = options.Text(CompressionOption());
    for (const TCompressionRow& row : kCompressions)
        if (word == row.Word) return row.Compression;
    // A word that matches no row gets the same scheme as the option's default.
    return TTIFFCompression::Deflate;
}

// libtiff is loaded on the first TIFF read or write.
const TFormatModule<TTIFFCompression, ETIFF>& Codec() {
    static const TFormatModule<TTIFFCompression, ETIFF> codec("TIFF", kTIFFModule, "VarnelTIFFCodec", VarnelTIFFCodec);
    return codec;
}

bool StartsWithAny(std::span<const uint8_t> head, std::initializer_list<std::array<uint8_t, 4>> marks) {
    // The length is tested first because std::equal reads four bytes of head whatever its size.
    return head.size() >= 4 && std::any_of(marks.begin(), marks.end(), [&](const std::array<uint8_t, 4>& mark) {
               return std::equal(mark.begin(), mark.end(), head.begin());
           });
}

TFormatDescriptor MakeTIFFFormat() {
    TFormatDescriptor format;
    format.Name = "TIFF";
    // The dialog filter lists them from the last: the usual one first.
    format.Extensions = {{"tiff", "TIFF Image File"}, {"tif", "TIFF Image File"}};
    format.MimeTypes = {"image/tiff"};
    format.ComboText = "TIFF image (*.tif)";
    format.ExtensionText = "TIF";
    format.Words = {"tif", "tiff"};
    format.DestinationOrder = 7;
    format.WritesAlpha = true;
    format.Writes16Bit = true;
    format.WritesFrames = true;
    format.WritesColorProfile = true;
    format.OptionsPageTitle = "TIFF";
    format.Options = {CompressionOption()};
    // Classic and BigTIFF, in either byte order.
    format.Sniff = [](std::span<const uint8_t> head) {
        return StartsWithAny(head, {{'I', 'I', 42, 0}, {'M', 'M', 0, 42}, {'I', 'I', 43, 0}, {'M', 'M', 0, 43}});
    };
    format.Read = [](TStream& stream, const TDecodeContext& context) { return Codec().Read(stream, context); };
    format.Write = [](TImage& image, TStream& stream, const TWriteRequest& request) {
        Codec().Write(image, CompressionOf(request.Options), stream, request.Context);
    };
    return format;
}

}  // namespace

const TFormatDescriptor& TIFFFormat() {
    static const TFormatDescriptor format = MakeTIFFFormat();
    return format;
}

}  // namespace varnel

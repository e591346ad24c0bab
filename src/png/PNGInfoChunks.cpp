/*
 * Carries picture information between a PNG chunk list and TImageInfo, in both directions. Reading
 * walks the list once and treats optional chunks by type; damage raised as EDamagedChunk becomes a
 * warning for that chunk, so the others still load. Writing turns the profile, resolution, texts,
 * XMP, EXIF and kept chunks into raw chunks sorted around the palette, after testing the kept ones
 * against the header to be written. Kept chunks travel as plain bytes in FormatChunks under the
 * PNG format name. The chromaticity profile is made from those bytes, so it has to be asked for
 * before the colour chunks are dropped.
 */
#include "png/PNGInfoChunks.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>
#include <string>

#include "colorprofile/ColorProfile.h"
#include "image/ExifBlock.h"
#include "platform/ByteReader.h"
#include "platform/Exceptions.h"
#include "png/PNGChunks.h"
#include "png/PNGHeader.h"
#include "png/PNGZLib.h"

namespace varnel {

namespace {

constexpr size_t kMaxKeywordBytes = 79;
constexpr double kMetresPerInch = 0.0254;
constexpr uint8_t kUnitMetre = 1;
// The name a written profile goes by; readers show it, none interprets it.
constexpr const char* kProfileName = "ICC profile";
// The keyword the standard gives for a comment.
constexpr const char* kCommentKeyword = "Comment";

// A damaged chunk, left out of the information: raised inside the reading of one chunk and
// caught around it.
VARNEL_DECLARE_EXCEPTION(EDamagedChunk, Exception);

// Latin-1 codes equal the first 256 Unicode code points, so a byte below 0x80 stays as it is and
// any other becomes two bytes. No input can fail.
std::string Latin1ToUTF8(std::span<const uint8_t> text) {
    std::string out;
    out.reserve(text.size());
    for (const uint8_t c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // The top two bits go into the lead byte and the low six into the second: 0xE9 (é)
            // gives 0xC3 0xA9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The UTF-8 text in Latin-1, when every character has a Latin-1 code.
std::optional<std::string> UTF8ToLatin1(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<uint8_t>(text[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if ((c == 0xC2 || c == 0xC3) && i + 1 < text.size() &&
                   (static_cast<uint8_t>(text[i + 1]) & 0xC0) == 0x80) {
            // Lead bytes 0xC2 and 0xC3 cover exactly U+0080 to U+00FF. 0xC3 0xA9 gives (3 << 6) |
            // 0x29 = 0xE9; the ++i consumes the second byte.
            out += static_cast<char>(((c & 0x03) << 6) | (static_cast<uint8_t>(text[++i]) & 0x3F));
        } else {
            // A character beyond U+00FF and a malformed sequence end here alike. AddText then
            // refuses a keyword, but writes a text as iTXt instead.
            return std::nullopt;
        }
    }
    return out;
}

// The bytes up to the first zero from offset on; offset moves past the zero. A chunk without
// it is damaged.
std::span<const uint8_t> UpToZero(std::span<const uint8_t> bytes, size_t& offset) {
    // An offset past the end is taken as the end, where the search finds no zero and the chunk
    // counts as damaged.
    const auto begin = bytes.begin() + static_cast<std::ptrdiff_t>(std::min(offset, bytes.size()));
    const auto zero = std::find(begin, bytes.end(), uint8_t{0});
    if (zero == bytes.end()) throw EDamagedChunk(SDamagedOptionalPart);
    const std::span<const uint8_t> part(begin, zero);
    offset = static_cast<size_t>(zero - bytes.begin()) + 1;
    return part;
}

// The keyword that opens text and profile chunks, without its zero; offset is left at the first
// byte after that zero. The result points into the chunk's own bytes and lives no longer than they
// do.
std::span<const uint8_t> Keyword(std::span<const uint8_t> bytes, size_t& offset) {
    const std::span<const uint8_t> keyword = UpToZero(bytes, offset);
    if (keyword.empty() || keyword.size() > kMaxKeywordBytes) throw EDamagedChunk(SDamagedOptionalPart);
    return keyword;
}

// The whole zlib stream, of at most limit bytes; a stream that is damaged, ends early or
// inflates beyond the limit makes the chunk damaged.
std::vector<uint8_t> InflateWhole(std::span<const uint8_t> compressed, int64_t limit) {
    TMemoryStream source(std::vector<uint8_t>(compressed.begin(), compressed.end()));
    std::vector<uint8_t> out;
    try {
        TZDecompressionStream z(source);
        uint8_t block[16384];
        int64_t got = 0;
        while ((got = z.Read(block, sizeof block)) > 0) {
            // Tested before the block is appended, so the output never grows past the limit,
            // however far a small stream would inflate.
            if (static_cast<int64_t>(out.size()) + got > limit) throw EDamagedChunk(SDamagedOptionalPart);
            out.insert(out.end(), block, block + got);
        }
        // Read also stops giving bytes when the input runs out, so the loop's end alone does not
        // prove that the stream was complete.
        if (!z.Ended()) throw EDamagedChunk(SDamagedOptionalPart);
    } catch (const EZLibError&) {
        // zlib's own error is turned into the one that ReadPNGInfo catches; otherwise one bad text
        // would end the reading of the whole list.
        throw EDamagedChunk(SDamagedOptionalPart);
    }
    return out;
}

std::vector<uint8_t> Deflate(std::span<const uint8_t> bytes, int zlibLevel) {
    TMemoryStream out;
    TZCompressionStream z(zlibLevel, out);
    z.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
    // Finish has to come before the bytes are taken: it flushes what zlib still holds and writes
    // the end of the stream.
    z.Finish();
    return out.TakeBytes();
}

// Reads tEXt, zTXt and iTXt, which share the leading keyword and differ in what follows. Nothing
// is added to info until the whole chunk has proved sound, so a damaged one leaves no partial
// entry.
void ReadText(const TChunk& chunk, TImageInfo& info, const TDecodeContext& context) {
    const std::span<const uint8_t> bytes = chunk.Bytes();
    const TChunkType& type = chunk.TypeCode();
    size_t at = 0;
    const std::string keyword = Latin1ToUTF8(Keyword(bytes, at));
    const TByteReader reader(bytes);
    if (type == ChunkType("tEXt")) {
        info.Texts.push_back({keyword, Latin1ToUTF8(bytes.subspan(at))});
    } else if (type == ChunkType("zTXt")) {
        // The byte after the keyword is the compression method; 0, deflate, is the sole method PNG
        // defines.
        if (!reader.Has(at, 1) || reader.U8(at) != 0) throw EDamagedChunk(SDamagedOptionalPart);
        info.Texts.push_back({keyword, Latin1ToUTF8(InflateWhole(bytes.subspan(at + 1), context.Limits.MaxBytes))});
    } else {
        if (!reader.Has(at, 2)) throw EDamagedChunk(SDamagedOptionalPart);
        const uint8_t compressed = reader.U8(at);
        const uint8_t method = reader.U8(at + 1);
        // The method byte counts only when the text is compressed; with flag 0 any value is
        // accepted.
        if (compressed > 1 || (compressed == 1 && method != 0)) throw EDamagedChunk(SDamagedOptionalPart);
        at += 2;
        // Called to move past the two fields and to reject a chunk that lacks their zeros. With
        // keyword "Title", at is 6 after the keyword, 8 after the two flag bytes, 11 after
        // language "en" and 12 after an empty translated keyword, where the text begins.
        UpToZero(bytes, at);  // language
        UpToZero(bytes, at);  // translated keyword
        const std::span<const uint8_t> rest = bytes.subspan(std::min(at, bytes.size()));
        std::vector<uint8_t> text = compressed == 1 ? InflateWhole(rest, context.Limits.MaxBytes)
                                                    : std::vector<uint8_t>(rest.begin(), rest.end());
        // The first XMP packet wins; a later iTXt chunk with the same keyword is kept among the
        // ordinary texts.
        if (keyword == kXmpKeyword && info.Xmp.empty())
            info.Xmp = std::move(text);
        else
            info.Texts.push_back({keyword, std::string(text.begin(), text.end())});
    }
}

void ReadProfile(const TChunk& chunk, TImageInfo& info, const TDecodeContext& context) {
    const std::span<const uint8_t> bytes = chunk.Bytes();
    size_t at = 0;
    Keyword(bytes, at);
    if (!TByteReader(bytes).Has(at, 1) || bytes[at] != 0) throw EDamagedChunk(SDamagedOptionalPart);
    // Inflated even when a profile is already present, so a damaged second one still gives the
    // warning; a sound second one is ignored.
    std::vector<uint8_t> profile = InflateWhole(bytes.subspan(at + 1), context.Limits.MaxBytes);
    if (info.IccProfile.empty()) info.IccProfile = std::move(profile);
}

void ReadResolution(const TChunk& chunk, TImageInfo& info) {
    const TByteReader reader(chunk.Bytes());
    // The size is tested first, since the unit byte at offset 8 exists only in a chunk of nine
    // bytes.
    if (chunk.Bytes().size() != 9 || reader.U8(8) > kUnitMetre) throw EDamagedChunk(SDamagedOptionalPart);
    const double x = reader.U32BE(0);
    const double y = reader.U32BE(4);
    // Pixels per metre become pixels per centimetre: 2835, the usual value for 72 dpi, gives
    // 28.35. Without a unit the two numbers express just the shape of a pixel.
    if (reader.U8(8) == kUnitMetre)
        info.Resolution = {x / 100, y / 100, TResolutionUnit::Centimetre};
    else
        info.Resolution = {x, y, TResolutionUnit::None};
}

// An EXIF block starts with a TIFF header: the byte order mark, then the number 42 in that byte
// order.
bool IsTiffHeader(std::span<const uint8_t> bytes) {
    static constexpr uint8_t kMotorola[] = {'M', 'M', 0, 42};
    static constexpr uint8_t kIntel[] = {'I', 'I', 42, 0};
    return bytes.size() >= 4 && (std::equal(bytes.begin(), bytes.begin() + 4, std::begin(kMotorola)) ||
                                 std::equal(bytes.begin(), bytes.begin() + 4, std::begin(kIntel)));
}

// A format chunk that describes samples (or palette entries) in the file's terms fits the
// written header: its size and values are those the standard allows for it.
bool FitsHeader(const TFormatChunk& chunk, const TPNGWrittenHeader& header) {
    const TByteReader reader(chunk.Bytes);
    const size_t size = chunk.Bytes.size();
    const bool palette = header.ColorType == static_cast<uint8_t>(TPNGColorType::Palette);
    // The highest value a sample can have: depth 4 gives (1 << 4) - 1 = 15. A background above it
    // belongs to a deeper file.
    const uint32_t maxSample = header.BitDepth == 16 ? 0xFFFF : (1u << header.BitDepth) - 1;
    if (chunk.Name == "bKGD") {
        if (palette) return size == 1 && reader.U8(0) < header.PaletteEntries;
        // Bit 1 of the colour type means colour, and alpha does not count here: the background is
        // three 16-bit values for types 2 and 6, one for types 0 and 4.
        const bool color = (header.ColorType & 2) != 0;
        if (size != (color ? 6u : 2u)) return false;
        for (size_t i = 0; i < size; i += 2)
            if (reader.U16BE(i) > maxSample) return false;
        return true;
    }
    if (chunk.Name == "sBIT") {
        const size_t channels = palette ? 3 : static_cast<size_t>(ChannelCount(header.ColorType));
        // Palette entries have 8 bits per component whatever the depth of the indices, so a 4-bit
        // palette image may state up to 8 significant bits.
        const uint32_t most = palette ? 8 : static_cast<uint32_t>(header.BitDepth);
        if (size != channels) return false;
        return std::all_of(chunk.Bytes.begin(), chunk.Bytes.end(), [&](uint8_t v) { return v >= 1 && v <= most; });
    }
    if (chunk.Name == "hIST") return palette && size == 2 * header.PaletteEntries;
    return true;
}

// A shorter name is padded with zero bytes; the caller passes names of exactly four characters.
TChunkType TypeOfName(const std::string& name) {
    TChunkType type{};
    std::copy_n(name.begin(), std::min<size_t>(4, name.size()), type.begin());
    return type;
}

// Appends one text as the simplest chunk that can hold it: tEXt when all of it fits Latin-1, else
// iTXt. A text whose keyword PNG cannot express is dropped without a warning.
void AddText(std::vector<TPNGChunkData>& chunks, const std::string& keyword, const std::string& text) {
    const std::optional<std::string> latinKeyword = UTF8ToLatin1(keyword);
    // The standard's keywords are 1 to 79 printable Latin-1 characters; no chunk holds others.
    if (!latinKeyword || latinKeyword->empty() || latinKeyword->size() > kMaxKeywordBytes ||
        std::any_of(latinKeyword->begin(), latinKeyword->end(), [](char c) {
            const auto u = static_cast<uint8_t>(c);
            // Keeps out control characters and the no-break space (160). A zero is among them, and
            // would end the keyword early for a reader.
            return u < 32 || (u > 126 && u < 161);
        }))
        return;
    TPNGChunkData chunk;
    chunk.Bytes.assign(latinKeyword->begin(), latinKeyword->end());
    chunk.Bytes.push_back(0);
    // XMP goes into iTXt even when it is plain ASCII, because ReadText recognises the packet in
    // that chunk type alone.
    const std::optional<std::string> latinText = keyword == kXmpKeyword ? std::nullopt : UTF8ToLatin1(text);
    if (latinText) {
        chunk.Type = ChunkType("tEXt");
        chunk.Bytes.insert(chunk.Bytes.end(), latinText->begin(), latinText->end());
    } else {
        // Uncompressed, without language or translated keyword.
        chunk.Type = ChunkType("iTXt");
        // The zeros are, in order, the compression flag, the compression method, the end of an
        // empty language and the end of an empty translated keyword.
        chunk.Bytes.insert(chunk.Bytes.end(), {0, 0, 0, 0});
        chunk.Bytes.insert(chunk.Bytes.end(), text.begin(), text.end());
    }
    chunks.push_back(std::move(chunk));
}

// 72 per inch gives 72 / 0.0254 = 2834.6, rounded to 2835. The lower bound of 1 keeps a small
// density from becoming zero; a value without unit is only rounded and clamped.
uint32_t PixelsPerMetre(double perUnit, TResolutionUnit unit) {
    const double perMetre = unit == TResolutionUnit::Inch         ? perUnit / kMetresPerInch
                            : unit == TResolutionUnit::Centimetre ? perUnit * 100
                                                                  : perUnit;
    return static_cast<uint32_t>(std::clamp(std::llround(perMetre), 1LL, static_cast<long long>(kMaxPNGChunkLength)));
}

std::vector<uint8_t> BigEndian32(uint32_t value) {
    return {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8),
            static_cast<uint8_t>(value)};
}

// The first kept PNG chunk of that name, or null. The pointer leads into info.FormatChunks, so it
// holds only until that list changes.
const TFormatChunk* KeptChunk(const TImageInfo& info, const char* name) {
    for (const TFormatChunk& chunk : info.FormatChunks)
        if (chunk.Format == SPNGFormatName && chunk.Name == name) return &chunk;
    return nullptr;
}

}  // namespace

std::vector<uint8_t> PNGChromaticityProfile(const TImageInfo& info) {
    // cHRM and gAMA give their values in hundred-thousandths.
    constexpr double kScale = 100000.0;
    const TFormatChunk* chromaticities = KeptChunk(info, "cHRM");
    if (chromaticities == nullptr || chromaticities->Bytes.size() != 32) return {};
    const TByteReader reader(chromaticities->Bytes);
    // Value i is the big-endian number at byte 4 * i, and eight of them fill the 32 bytes tested
    // above: 31270 is read as 0.3127.
    const auto at = [&](size_t i) { return reader.U32BE(4 * i) / kScale; };
    const TChromaticities given{at(0), at(1), at(2), at(3), at(4), at(5), at(6), at(7)};
    if (AreSRGBChromaticities(given)) return {};
    // gAMA holds the encoding exponent (0.45455 for a 2.2 curve); without it, sRGB's curve.
    double exponent = 0;
    if (const TFormatChunk* gamma = KeptChunk(info, "gAMA"); gamma != nullptr && gamma->Bytes.size() == 4) {
        const double encoding = TByteReader(gamma->Bytes).U32BE(0) / kScale;
        // The profile wants the decoding exponent, hence the reciprocal: 45455 is 0.45455 and
        // gives about 2.2. The bounds keep out zero, which would divide by zero, and absurd
        // curves; exponent then stays 0, as if gAMA were absent.
        if (encoding > 0.01 && encoding < 10) exponent = 1.0 / encoding;
    }
    return ProfileOfChromaticities(given, exponent);
}

void DropPNGColorChunks(TImageInfo& info) {
    std::erase_if(info.FormatChunks, [](const TFormatChunk& chunk) {
        return chunk.Format == SPNGFormatName && (chunk.Name == "cHRM" || chunk.Name == "gAMA" || chunk.Name == "sRGB");
    });
}

void ReadPNGInfo(const TChunkList& chunks, bool fullSamples, TImageInfo& info, const TDecodeContext& context) {
    for (int i = 0; i < chunks.Count(); ++i) {
        const TChunk& chunk = chunks.Item(i);
        const TChunkType& type = chunk.TypeCode();
        // Bit 5 of the first letter is its lower-case bit, which PNG uses to mark a chunk as
        // optional: 'I' of IHDR is 0x49, 't' of tEXt is 0x74.
        if ((type[0] & 0x20) == 0) continue;  // critical: the picture itself
        // The try block lies inside the loop so that damage ends the reading of one chunk, not of
        // those after it.
        try {
            if (type == ChunkType("tEXt") || type == ChunkType("zTXt") || type == ChunkType("iTXt")) {
                ReadText(chunk, info, context);
            } else if (type == ChunkType("iCCP")) {
                ReadProfile(chunk, info, context);
            } else if (type == ChunkType("eXIf")) {
                if (!IsTiffHeader(chunk.Bytes())) throw EDamagedChunk(SDamagedOptionalPart);
                // The orientation is set together with the block it comes from, so a second eXIf
                // chunk cannot make the two disagree.
                if (info.Exif.empty()) {
                    info.Exif.assign(chunk.Bytes().begin(), chunk.Bytes().end());
                    info.Orientation = ExifOrientation(info.Exif);
                }
            } else if (type == ChunkType("pHYs")) {
                ReadResolution(chunk, info);
            } else if (type == ChunkType("tRNS")) {
                // Taken into the samples when it has the standard's form; a file of that colour
                // type without it is damaged, and readers ignore the chunk.
                const uint8_t colorType = chunk.Header().ColorType();
                // Nothing is stored for tRNS: it is only checked for the warning. An RGB file with
                // a three-byte chunk also passes, although that is not the standard's form.
                const bool fits = static_cast<const TChunkTRNS&>(chunk).StandardForm() ||
                                  (colorType == TPNGColorType::RGB && chunk.Bytes().size() == 3);
                if (!fits) throw EDamagedChunk(SDamagedOptionalPart);
            } else if (KeptWhenRewritten(type) && (fullSamples || type != ChunkType("gAMA"))) {
                info.FormatChunks.push_back({SPNGFormatName, std::string(type.begin(), type.end()),
                                             std::vector<uint8_t>(chunk.Bytes().begin(), chunk.Bytes().end())});
            }
        } catch (const EDamagedChunk&) {
            context.Warn(SDamagedOptionalPart);
        }
    }
}

TPNGInfoChunks MakePNGInfoChunks(const TImageInfo& info, const TPNGWrittenHeader& header, int zlibLevel) {
    TPNGInfoChunks chunks;
    std::vector<TPNGChunkData>& before = chunks.BeforePalette;
    // A profile of another colour space than the written samples' (a grey one for colour, an
    // RGB one for grey) would not describe them; any other is carried as it came.
    const bool greyType = (header.ColorType & 2) == 0;
    const TProfileColorSpace space = ProfileColorSpace(info.IccProfile);
    // Colour type 2 refuses a grey profile and type 0 an RGB one; palette type 3 has the colour
    // bit and counts as colour. CMYK is refused for both, as PNG has no such samples.
    const bool writesProfile = !info.IccProfile.empty() && space != TProfileColorSpace::CMYK &&
                               space != (greyType ? TProfileColorSpace::RGB : TProfileColorSpace::Gray);
    if (writesProfile) {
        TPNGChunkData profile{ChunkType("iCCP"), {}};
        const std::string name = kProfileName;
        profile.Bytes.assign(name.begin(), name.end());
        // One zero ends the profile name, the other is the compression method, deflate.
        profile.Bytes.insert(profile.Bytes.end(), {0, 0});
        const std::vector<uint8_t> compressed = Deflate(info.IccProfile, zlibLevel);
        profile.Bytes.insert(profile.Bytes.end(), compressed.begin(), compressed.end());
        before.push_back(std::move(profile));
    }
    // Two 4-byte densities and the unit byte make the nine bytes that ReadResolution insists on. A
    // density read as 28.35 per centimetre is written as 2835 per metre again.
    if (info.Resolution.Known()) {
        std::vector<uint8_t> bytes = BigEndian32(PixelsPerMetre(info.Resolution.X, info.Resolution.Unit));
        const std::vector<uint8_t> y = BigEndian32(PixelsPerMetre(info.Resolution.Y, info.Resolution.Unit));
        bytes.insert(bytes.end(), y.begin(), y.end());
        bytes.push_back(info.Resolution.Unit == TResolutionUnit::None ? 0 : kUnitMetre);
        before.push_back({ChunkType("pHYs"), std::move(bytes)});
    }
    // Comments become texts with the keyword "Comment", so a later load finds them among Texts,
    // not Comments.
    for (const std::string& comment : info.Comments) AddText(before, kCommentKeyword, comment);
    for (const TImageText& text : info.Texts) AddText(before, text.Keyword, text.Text);
    if (!info.Xmp.empty()) AddText(before, kXmpKeyword, std::string(info.Xmp.begin(), info.Xmp.end()));
    if (!info.Exif.empty()) before.push_back({ChunkType("eXIf"), info.Exif});
    for (const TFormatChunk& chunk : info.FormatChunks) {
        // Only optional chunks: the critical ones are the writer's own.
        if (chunk.Format != SPNGFormatName || chunk.Name.size() != 4 || (chunk.Name[0] & 0x20) == 0 ||
            !FitsHeader(chunk, header))
            continue;
        // A profile and the standard colour space say the same thing twice; the profile wins.
        if (chunk.Name == "sRGB" && writesProfile) continue;
        // A background may be a palette index and a histogram counts palette entries, so both have
        // to follow PLTE; the other kept chunks go before it.
        const bool refersToPalette = chunk.Name == "bKGD" || chunk.Name == "hIST";
        (refersToPalette ? chunks.AfterPalette : before).push_back({TypeOfName(chunk.Name), chunk.Bytes});
    }
    return chunks;
}

}  // namespace varnel

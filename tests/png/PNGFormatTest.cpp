// The PNG format's reader and writer: every suite file read gives libpng's samples (or, kept as
// its graphic, the bitmap's pixels) and written from them reads back the same in libpng; the
// graphic's own path writes today's bytes; information chunks survive; chunks that point into
// replaced image data are dropped; damaged optional chunks are warned about.
#include <gtest/gtest.h>

#include <filesystem>

#include "PNGTestSupport.h"
#include "graphics/GraphicOrigin.h"
#include "graphics/Icon.h"
#include "graphics/Metafile.h"
#include "platform/Exceptions.h"
#include "png/PNGFormat.h"
#include "png/PNGImage.h"
#include "png/PNGInfoChunks.h"
#include "support/TestSupport.h"

namespace varnel {
namespace {

using test::Bytes;
using test::Chunk;

const TDecodeContext& Plain() {
    return TDecodeContext::Default();
}

// Each call decodes a fresh stream over the same bytes, so one file can be read repeatedly, under
// different contexts, without one read disturbing the next.
TImage Read(const Bytes& file, const TDecodeContext& context = TDecodeContext::Default()) {
    TMemoryStream stream(file);
    return ReadPNG(stream, context);
}

// The level reaches the writer as text under the option png-level. Tests that do not compare bytes
// leave it at 6, since the level changes the packed data but not the samples.
Bytes Write(TImage& image, int level = 6) {
    TFormatOptions options;
    options.Set("png-level", std::to_string(level));
    TMemoryStream out;
    PNGFormat().Write(image, out, TWriteRequest{options, Plain()});
    return out.Bytes();
}

// The pixels as RGBA samples at the depth, in libpng's terms.
std::vector<uint16_t> RGBAOf(const TImagePixels& pixels, int depth) {
    // Going to RGBA first puts grey, palette and opaque pixels into the four channels that
    // LibpngSamples gives for any file, so the two vectors compare element by element.
    const TImagePixels rgba = pixels.Converted(TSampleLayout::RGBA, depth, Plain());
    std::vector<uint16_t> samples;
    for (int32_t y = 0; y < rgba.Height(); ++y) {
        if (depth == 16) {
            const auto row = rgba.Row16(y);
            samples.insert(samples.end(), row.begin(), row.end());
        } else {
            // Eight-bit samples are widened without scaling: 255 stays 255 and does not become
            // 65535. LibpngSamples does the same, so both sides must be asked for the same depth.
            const auto row = rgba.Row(y);
            samples.insert(samples.end(), row.begin(), row.end());
        }
    }
    return samples;
}

// Alpha is dropped and 16-bit samples come down to 8, which is the form LibpngReference returns.
test::RGBImage RGBOf(const TImagePixels& pixels) {
    const TImagePixels rgb = pixels.Converted(TSampleLayout::RGB, 8, Plain());
    test::RGBImage image{rgb.Width(), rgb.Height(), {}};
    for (int32_t y = 0; y < rgb.Height(); ++y)
        image.Pixels.insert(image.Pixels.end(), rgb.Row(y).begin(), rgb.Row(y).end());
    return image;
}

// The search goes through SplitChunks, which checks the framing and CRC of the whole file, so
// asking about a malformed file also adds test failures.
bool HasChunk(const Bytes& file, const std::string& type) {
    const std::vector<std::string> types = test::ChunkTypes(file);
    return std::find(types.begin(), types.end(), type) != types.end();
}

// What full samples of a file hold: the layout its colour type and transparency give, 16 bits
// kept.
TSampleLayout ExpectedLayout(int colorType, bool transparency) {
    // Transparency adds an alpha channel to grey and RGB only. A palette file stays Indexed with
    // or without tRNS, because its alpha sits in the palette entries.
    switch (colorType) {
        case 0:
            return transparency ? TSampleLayout::GreyAlpha : TSampleLayout::Grey;
        case 2:
            return transparency ? TSampleLayout::RGBA : TSampleLayout::RGB;
        case 4:
            return TSampleLayout::GreyAlpha;
        case 6:
            return TSampleLayout::RGBA;
        default:
            return TSampleLayout::Indexed;
    }
}

std::vector<std::string> ValidSuiteFiles() {
    std::vector<std::string> names;
    for (const auto& path : test::TestDataFiles("png", "png")) {
        const std::string name = path.filename().string();
        // Only files directly in a folder named png count. Names that begin with x are the suite's
        // corrupt files, which must fail to read and so have no samples to compare.
        if (path.parent_path().filename() == "png" && name != "PngSuite.png" && name[0] != 'x') names.push_back(name);
    }
    return names;
}

class SuiteFileFormat : public ::testing::TestWithParam<std::string> {};

TEST_P(SuiteFileFormat, ReadsLibpngsSamplesAndWritesThemBack) {
    const Bytes file = test::ReadFileBytes(test::TestDataPath("png/" + GetParam()));
    // The header fields sit at fixed offsets: 8 bytes of signature, 4 of length, 4 of type, 4 of
    // width and 4 of height put the bit depth at 24 and the colour type at 25.
    const int depth = file[24];
    const int colorType = file[25];
    const bool transparency = HasChunk(file, "tRNS");
    // These are the files a plain opaque bitmap would lose something of: an alpha channel,
    // transparency or the low byte of 16-bit samples. They are read as samples and have no origin;
    // the rest keep the graphic they were loaded into.
    const bool full = colorType == 4 || colorType == 6 || depth == 16 || transparency;
    TImage image = Read(file);
    EXPECT_EQ(image.Origin() == nullptr, full);
    const TImagePixels pixels = image.FirstFrame(Plain()).Pixels;
    if (full) {
        EXPECT_EQ(pixels.Layout(), ExpectedLayout(colorType, transparency));
        // Depths below 8 are widened, so a 4-bit grey file with tRNS reports 8 here. Only 16-bit
        // grey and colour keep 16.
        EXPECT_EQ(pixels.BitsPerSample(), depth == 16 && colorType != 3 ? 16 : 8);
        const auto reference = test::LibpngSamples(file);
        ASSERT_TRUE(reference);
        EXPECT_EQ(RGBAOf(pixels, reference->Depth), reference->Samples);
    } else {
        // Kept as the graphic: the frames are the bitmap's pixels, gamma applied.
        const auto reference = test::LibpngReference(file);
        ASSERT_TRUE(reference);
        EXPECT_EQ(RGBOf(pixels).Pixels, reference->Pixels);
    }

    // Without this, a file kept as its graphic could be written by the graphic. Dropping the
    // origin sends each suite file through the writer that works from samples; the pixels to
    // compare with were copied beforehand.
    image.DropOrigin(Plain());
    const Bytes written = Write(image);
    // The output is held to pngcheck only when the source passes it, since a chunk the checker
    // rejects may be carried over from the source.
    if (test::PngcheckFailure(file).empty()) {
        EXPECT_EQ(test::PngcheckFailure(written), "");
    }
    const auto back = test::LibpngSamples(written);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Depth, pixels.BitsPerSample());
    // The comparison is with the pixels as first read, not with the source file. For a file kept
    // as its graphic, these already have the gamma applied.
    EXPECT_EQ(back->Samples, RGBAOf(pixels, back->Depth));
}

// GoogleTest accepts only letters, digits and underscores in a parameter's name, so the four
// characters of ".png" are cut off: basn0g08.png runs as basn0g08.
INSTANTIATE_TEST_SUITE_P(PngSuite, SuiteFileFormat, ::testing::ValuesIn(ValidSuiteFiles()),
                         [](const auto& info) { return info.param.substr(0, info.param.size() - 4); });

// An opaque file of 8-bit samples converts as the PNG graphic always did: load, Assign to a new
// graphic with the level set, save.
TEST(PNGFormat, AnOpaqueFileIsWrittenByTheGraphicByteForByte) {
    struct Case {
        const char* File;
        int Level;
    };
    // The rows spread over grey, colour and palette files at 4 and 8 bits, one of them interlaced,
    // and over the levels 0, 1, 6 and 9, so a level that failed to reach the graphic would show in
    // the bytes.
    const Case cases[] = {{"basn0g08.png", 6}, {"basn2c08.png", 9}, {"basi3p04.png", 0},
                          {"g04n2c08.png", 6}, {"ch1n3p04.png", 6}, {"cm0n0g04.png", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.File);
        const Bytes file = test::ReadFileBytes(test::TestDataPath(std::string("png/") + c.File));
        TPNGImage source;
        test::LoadPNG(source, file);
        TPNGImage today;
        today.SetCompressionLevel(c.Level);
        today.Assign(&source);

        TImage image = Read(file);
        // A null origin would mean the writer works from samples. The test must stop here in that
        // case, because the next line dereferences the pointer.
        ASSERT_NE(image.Origin(), nullptr);
        EXPECT_TRUE(PNGFormat().WritesOrigin(*image.Origin()));
        EXPECT_EQ(Write(image, c.Level), test::SavePNG(today));
    }
}

TEST(PNGFormat, WritesTheOriginOfOpaqueGraphicsTheBitmapTakes) {
    struct Case {
        const char* What;
        std::unique_ptr<TGraphic> Graphic;
        bool Opaque;
        bool Writes;
    };
    // Being opaque is needed but not enough: the icon and the metafile are opaque too, yet their
    // origin is not written. The array is not const because its graphics are moved out below.
    Case cases[] = {{"an opaque bitmap", std::make_unique<TBitmap>(), true, true},
                    {"a bitmap with transparency", std::make_unique<TBitmap>(), false, false},
                    {"an icon", std::make_unique<TIcon>(), true, false},
                    {"a metafile", std::make_unique<TMetafile>(), true, false}};
    for (Case& c : cases) {
        SCOPED_TRACE(c.What);
        // Ownership of the graphic passes to the image, which leaves the case's pointer empty;
        // each row can be used only once.
        const TImage image = ImageOfGraphic(std::move(c.Graphic), c.Opaque);
        EXPECT_EQ(PNGFormat().WritesOrigin(*image.Origin()), c.Writes);
    }
}

// Builds raw rows as they stand before compression: a filter byte of 0 (no filter), then samples
// rising by 40 along the row and 90 per row, wrapping at 256. Two RGB pixels give 0, 7, 47, 87,
// 127, 167, 207 and then 0, 97, 137, 177, 217, 1, 41. With four channels the fourth sample is
// alpha, 127 for the first pixel, so the picture is not opaque.
Bytes RGBRows(int width, int height, int channels) {
    Bytes raw;
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);
        for (int x = 0; x < width * channels; ++x) raw.push_back(static_cast<uint8_t>(40 * x + 90 * y + 7));
    }
    return raw;
}

// iDOT (Apple's index of the image data) is unsafe to copy and unknown: once the data is written
// anew it would point into the middle of it. Known unsafe chunks (cHRM, tIME) stay; the graphic
// writes no safe-to-copy chunk, the samples carry them.
TEST(PNGFormat, NewImageDataDropsTheUnsafeChunksTheCodecDoesNotKnow) {
    struct Case {
        const char* What;
        uint8_t ColorType;
        std::vector<std::string> Written;
    };
    // The order differs by path as well as the set: the graphic leaves tIME behind the image data,
    // where the file had it, while the writer from samples puts it in front.
    const Case cases[] = {
        {"opaque, through the graphic", 2, {"IHDR", "cHRM", "IDAT", "tIME", "IEND"}},
        {"with alpha, from the samples", 6, {"IHDR", "cHRM", "prVt", "tIME", "IDAT", "IEND"}},
    };
    Bytes chrm;  // the chromaticities of sRGB
    // Each value is a coordinate times 100000, so 31270 stands for 0.3127. White point, red, green
    // and blue follow one another, x before y.
    for (const uint32_t v : {31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000}) {
        const Bytes field = test::BE32(v);
        chrm.insert(chrm.end(), field.begin(), field.end());
    }
    // A two-byte year, high byte first, then month, day, hour, minute and second. All must be in
    // range, or pngcheck would reject the written file.
    const Bytes time = {0x07, 0xE8, 1, 2, 3, 4, 5};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        const Bytes raw = RGBRows(2, 2, c.ColorType == 6 ? 4 : 3);
        // The case of a chunk type's fourth letter says whether it may be copied beside changed
        // image data: the capital T of iDOT forbids it, the small t of prVt allows it.
        const Bytes file = test::PNGFile({Chunk("IHDR", test::IHDRData(2, 2, 8, c.ColorType)), Chunk("cHRM", chrm),
                                          Chunk("iDOT", Bytes(28, 0)), Chunk("prVt", {1, 2, 3}),
                                          Chunk("IDAT", test::Deflate(raw)), Chunk("tIME", time), Chunk("IEND", {})});
        TImage image = Read(file);
        // The information of the image must already be without the chunk after reading. The list
        // of written types below then proves the same of the file, whichever path wrote it.
        for (const TFormatChunk& chunk : image.Info().FormatChunks) EXPECT_NE(chunk.Name, "iDOT");
        const Bytes written = Write(image);
        EXPECT_EQ(test::ChunkTypes(written), c.Written);
        EXPECT_EQ(test::PngcheckFailure(written), "");
    }
}

// The bytes are copied as they are, with no conversion, so a UTF-8 literal passed in stays UTF-8.
// The iTXt chunk below relies on that.
Bytes Latin1(const std::string& text) {
    return Bytes(text.begin(), text.end());
}
Bytes Joined(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(PNGFormat, InformationChunksSurviveAWriteFromTheSamples) {
    const Bytes profile = Latin1("a colour profile, whatever its bytes");
    // The smallest TIFF block the test needs: MM for big-endian order, the number 42, offset 8 for
    // the first directory, and that directory's count of 0 entries.
    const Bytes exif = Joined({{'M', 'M', 0, 42}, {0, 0, 0, 8}, {0, 0}});
    // The zeros are separators and flags. After the name in iCCP and zTXt come a separator and
    // compression method 0. In iTXt, {0, 1, 0} is separator, compressed flag and method; "ja" is
    // the language, and the next two zeros end it and an empty translated keyword. The XMP chunk's
    // five zeros are the same fields with the flag off and both strings empty. Colour type 6 makes
    // the picture take the samples path.
    const Bytes file = test::PNGFile({
        Chunk("IHDR", test::IHDRData(2, 2, 8, 6)),
        Chunk("iCCP", Joined({Latin1("camera"), {0, 0}, test::Deflate(profile)})),
        Chunk("pHYs", Joined({test::BE32(2835), test::BE32(5670), {1}})),
        Chunk("tEXt", Joined({Latin1("Author"), {0}, {'J', 0xFC, 'r', 'g', 'e', 'n'}})),
        Chunk("zTXt", Joined({Latin1("Comment"), {0, 0}, test::Deflate(Latin1("packed away"))})),
        Chunk("iTXt", Joined({Latin1("Title"), {0, 1, 0}, Latin1("ja"), {0, 0}, test::Deflate(Latin1("日本の絵"))})),
        Chunk("iTXt", Joined({Latin1(kXmpKeyword), {0, 0, 0, 0, 0}, Latin1("<x:xmpmeta/>")})),
        Chunk("eXIf", exif),
        Chunk("IDAT", test::Deflate(RGBRows(2, 2, 4))),
        Chunk("IEND", {}),
    });
    TImage image = Read(file);
    const TImageInfo& info = image.Info();
    EXPECT_EQ(info.IccProfile, profile);
    EXPECT_EQ(info.Exif, exif);
    EXPECT_EQ(info.Xmp, Latin1("<x:xmpmeta/>"));
    // The chunk counts pixels per metre (unit 1), the image information here per centimetre: 2835
    // / 100 = 28.35 and 5670 / 100 = 56.7.
    EXPECT_EQ(info.Resolution, (TImageResolution{28.35, 56.7, TResolutionUnit::Centimetre}));
    // All three text chunks end in one list, in file order and as UTF-8: the Latin-1 byte 0xFC
    // becomes ü. The XMP packet has its own field and must not turn up here as well.
    EXPECT_EQ(info.Texts,
              (std::vector<TImageText>{{"Author", "J\u00FCrgen"}, {"Comment", "packed away"}, {"Title", "日本の絵"}}));
    // Each of these chunks has a field of its own; one left here too would be written twice.
    EXPECT_TRUE(info.FormatChunks.empty());

    const Bytes written = Write(image);
    // The chunk type is chosen from the text, not from what was read. "packed away" came as zTXt
    // and goes out as tEXt; the Japanese title does not fit Latin-1 and needs iTXt, as does the
    // XMP packet.
    EXPECT_EQ(test::ChunkTypes(written), (std::vector<std::string>{"IHDR", "iCCP", "pHYs", "tEXt", "tEXt", "iTXt",
                                                                   "iTXt", "eXIf", "IDAT", "IEND"}));
    EXPECT_EQ(test::PngcheckFailure(written), "");
    EXPECT_EQ(Read(written).Info(), info);
}

// Information of other formats: comments become the standard's Comment text, a resolution in
// inches is written per metre; an sRGB chunk gives way to a written profile.
TEST(PNGFormat, WritesTheInformationOfOtherFormatsInPNGTerms) {
    TImage image(TImagePixels(1, 1, TSampleLayout::RGB, 8, Plain()));
    image.Info().Comments = {"made by hand"};
    image.Info().Resolution = {72, 72, TResolutionUnit::Inch};
    image.Info().IccProfile = {1, 2, 3};
    // The entry marked GIF belongs to another format and must not reach the file. The sRGB entry
    // is a PNG chunk, but the profile set above takes its place.
    image.Info().FormatChunks = {{"PNG", "sRGB", {0}}, {"GIF", "NETSCAPE2.0", {1}}};
    const Bytes written = Write(image);
    EXPECT_EQ(test::ChunkTypes(written), (std::vector<std::string>{"IHDR", "iCCP", "pHYs", "tEXt", "IDAT", "IEND"}));
    const TImage back = Read(written);
    EXPECT_EQ(back.Info().Texts, (std::vector<TImageText>{{"Comment", "made by hand"}}));
    // 72 per inch is 72 / 0.0254 = 2834.6 per metre, stored as the whole number 2835, so it reads
    // back as 28.35 per centimetre and not as the exact 28.346.
    EXPECT_EQ(back.Info().Resolution, (TImageResolution{28.35, 28.35, TResolutionUnit::Centimetre}));
}

// Chunks that describe samples in the file's terms go only into files whose header they fit.
TEST(PNGFormat, SampleChunksAreWrittenOnlyWhereTheyFit) {
    struct Case {
        const char* What;
        TSampleLayout Layout;
        TFormatChunk Chunk;
        bool Written;
    };
    // Each row turns on a size or range. A grey background is one two-byte sample, a colour one
    // three: {1, 0, 0, 0, 0, 0} means red 256, too large for 8 bits. A palette background is one
    // index, which must be below the two entries. sBIT has one byte per channel, so three bytes
    // suit RGB but not RGBA. hIST has two bytes per palette entry, four in all.
    const Case cases[] = {
        {"grey background of a grey picture", TSampleLayout::GreyAlpha, {"PNG", "bKGD", {0, 200}}, true},
        {"grey background of a colour picture", TSampleLayout::RGBA, {"PNG", "bKGD", {0, 200}}, false},
        {"background index of a palette picture", TSampleLayout::Indexed, {"PNG", "bKGD", {1}}, true},
        {"background index beyond the palette", TSampleLayout::Indexed, {"PNG", "bKGD", {2}}, false},
        {"colour background beyond 8 bits", TSampleLayout::RGB, {"PNG", "bKGD", {1, 0, 0, 0, 0, 0}}, false},
        {"significant bits of colour", TSampleLayout::RGB, {"PNG", "sBIT", {5, 6, 5}}, true},
        {"significant bits of the wrong count", TSampleLayout::RGBA, {"PNG", "sBIT", {5, 6, 5}}, false},
        {"histogram of the palette", TSampleLayout::Indexed, {"PNG", "hIST", {0, 1, 0, 1}}, true},
        {"histogram of no palette", TSampleLayout::RGB, {"PNG", "hIST", {0, 1, 0, 1}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        TImagePixels pixels(2, 1, c.Layout, 8, Plain());
        if (c.Layout == TSampleLayout::Indexed) {
            pixels.SetPalette({{0, 0, 0, 255}, {255, 255, 255, 255}});
            pixels.MutableRow(0)[1] = 1;
        }
        TImage image(pixels);
        image.Info().FormatChunks = {c.Chunk};
        const Bytes written = Write(image);
        EXPECT_EQ(HasChunk(written, c.Chunk.Name), c.Written);
        EXPECT_EQ(test::PngcheckFailure(written), "");
    }
}

// Palette pictures take the fewest bits their palette needs, and a transparency chunk up to
// the last entry that is not opaque.
TEST(PNGFormat, WritesPalettePicturesAtTheDepthTheirPaletteNeeds) {
    struct Case {
        const char* What;
        size_t Entries;
        uint8_t LargestIndex;
        std::vector<uint8_t> Alphas;  // of the first entries; the rest opaque
        int Depth;
        Bytes Transparency;  // empty: no tRNS chunk
    };
    // Depth follows the larger need of palette and indexes: 16 entries fit 4 bits and 17 need 8,
    // while index 5 over a palette of two needs 3 bits and so gets 4. In {10, 255, 20} the opaque
    // middle entry is still written, because tRNS has no way to skip one.
    const Case cases[] = {
        {"two entries", 2, 1, {}, 1, {}},
        {"sixteen entries, the second clear", 16, 15, {255, 0}, 4, {255, 0}},
        {"seventeen entries", 17, 16, {10, 255, 20}, 8, {10, 255, 20}},
        {"two entries, an index beyond them", 2, 5, {}, 4, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        std::vector<TImageColor> palette;
        // Red and blue change with every entry (entry 16 has red 240 and blue 239), so a wrongly
        // packed index shows up as a wrong colour.
        for (size_t i = 0; i < c.Entries; ++i)
            palette.push_back({static_cast<uint8_t>(i * 15), 7, static_cast<uint8_t>(255 - i),
                               i < c.Alphas.size() ? c.Alphas[i] : uint8_t{255}});
        TImagePixels pixels(5, 2, TSampleLayout::Indexed, 8, Plain());
        pixels.SetPalette(palette);
        // The last pixel hits the largest index exactly: for 15 the row holds 0, 3, 7, 11, 15, and
        // for 5 it holds 0, 1, 2, 3, 5.
        for (int32_t x = 0; x < 5; ++x)
            pixels.MutableRow(1)[static_cast<size_t>(x)] = static_cast<uint8_t>(x * c.LargestIndex / 4);
        TImage image(pixels);
        const Bytes written = Write(image);
        const auto chunks = test::SplitChunks(written);
        // In the header's data, width and height fill bytes 0 to 7, so byte 8 is the bit depth and
        // byte 9 the colour type, 3 for a palette.
        EXPECT_EQ(chunks[0].Data[8], c.Depth);
        EXPECT_EQ(chunks[0].Data[9], 3);
        Bytes transparency;
        for (const auto& chunk : chunks)
            if (chunk.Type == "tRNS") transparency = chunk.Data;
        EXPECT_EQ(transparency, c.Transparency);
        const auto back = test::LibpngSamples(written);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->Samples, RGBAOf(pixels, 8));
    }
}

// A damaged optional chunk is left out with a warning the user understands; the picture is the
// same as without it. Image data that ends early decodes as before, with its own warning.
TEST(PNGFormat, DamagedOptionalChunksAreLeftOutWithAWarning) {
    struct Case {
        const char* What;
        uint8_t ColorType;
        Bytes Damaged;  // a whole chunk
        const char* Warning;
    };
    const Bytes packed = test::Deflate(Latin1("some text that is cut short"));
    // Chunk gives every one of these a correct CRC, so it is the content alone that is damaged.
    // Colour types 2 and 6 are mixed so that both opaque files and files read as samples meet
    // damage. Sizes decide some rows: pHYs takes nine bytes, and tRNS six in a colour file.
    const Case cases[] = {
        {"zTXt that does not inflate", 2, Chunk("zTXt", Joined({Latin1("Comment"), {0, 0}, Latin1("not zlib")})),
         SDamagedOptionalPart},
        {"iTXt cut inside its text", 6,
         Chunk("iTXt", Joined({Latin1("Title"), {0, 1, 0, 0, 0}, Bytes(packed.begin(), packed.begin() + 8)})),
         SDamagedOptionalPart},
        {"iCCP that does not inflate", 2, Chunk("iCCP", Joined({Latin1("p"), {0, 0}, Latin1("zzzz")})),
         SDamagedOptionalPart},
        {"tEXt without its separator", 6, Chunk("tEXt", Latin1("NoSeparator")), SDamagedOptionalPart},
        {"pHYs of eight bytes", 2, Chunk("pHYs", Bytes(8, 1)), SDamagedOptionalPart},
        {"eXIf without a TIFF header", 2, Chunk("eXIf", Latin1("Exif")), SDamagedOptionalPart},
        {"tRNS of four bytes in a colour file", 2, Chunk("tRNS", {0, 1, 0, 1}), SDamagedOptionalPart},
        {"tRNS in a file with an alpha channel", 6, Chunk("tRNS", {0, 1, 0, 1, 0, 1}), SDamagedOptionalPart},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        const int channels = c.ColorType == 6 ? 4 : 3;
        const Bytes clean = test::SimplePNG(3, 2, 8, c.ColorType, RGBRows(3, 2, channels));
        const Bytes damaged = test::SimplePNG(3, 2, 8, c.ColorType, RGBRows(3, 2, channels), {c.Damaged});
        TWarningList warnings;
        TDecodeContext context;
        context.Warnings = &warnings;
        // The clean file is read first into the same warning list. As the list is still empty
        // afterwards, the warning found below can come only from the damaged chunk.
        TImage expected = Read(clean, context);
        EXPECT_TRUE(warnings.Texts().empty());
        TImage image = Read(damaged, context);
        // The whole list is compared, so a second warning about the same chunk would fail as well.
        EXPECT_EQ(warnings.Texts(), std::vector<std::string>{c.Warning});
        EXPECT_EQ(RGBAOf(image.FirstFrame(context).Pixels, 8), RGBAOf(expected.FirstFrame(context).Pixels, 8));
        EXPECT_EQ(image.Info(), expected.Info());
    }
}

TEST(PNGFormat, ImageDataThatEndsEarlyDecodesWithAWarning) {
    for (const uint8_t colorType : {2, 6}) {
        SCOPED_TRACE(int{colorType});
        const int channels = colorType == 6 ? 4 : 3;
        const Bytes rows = RGBRows(3, 4, channels);
        // Two of the four rows are packed: 20 of 40 bytes for RGB, 26 of 52 for RGBA. The
        // compressed stream itself is complete; only rows are missing from it.
        const Bytes file =
            test::SimplePNG(3, 4, 8, colorType, Bytes(rows.begin(), rows.begin() + 2 * (1 + 3 * channels)));
        TWarningList warnings;
        TDecodeContext context;
        context.Warnings = &warnings;
        TImage image = Read(file, context);
        const TImagePixels& pixels = image.FirstFrame(context).Pixels;
        EXPECT_EQ(pixels.Height(), 4);
        EXPECT_EQ(warnings.Texts(), std::vector<std::string>{"the picture ends early; its missing part is left blank"});
        // The rows that came are there.
        TImage whole = Read(test::SimplePNG(3, 4, 8, colorType, rows));
        const Bytes cameRows = RGBOf(pixels).Pixels, wholeRows = RGBOf(whole.FirstFrame(context).Pixels).Pixels;
        // Two rows of three pixels with three channels make 18 bytes. What fills the other two
        // rows is not compared.
        EXPECT_TRUE(std::equal(wholeRows.begin(), wholeRows.begin() + 2 * 3 * 3, cameRows.begin()));
    }
}

TEST(PNGFormat, RefusesPicturesBeyondTheLimitsOfTheContext) {
    TDecodeContext context;
    // The test pictures have 3 × 2 = 6 pixels, one more than allowed.
    context.Limits.MaxPixels = 5;
    for (const uint8_t colorType : {2, 6}) {
        SCOPED_TRACE(int{colorType});
        const Bytes file = test::SimplePNG(3, 2, 8, colorType, RGBRows(3, 2, colorType == 6 ? 4 : 3));
        try {
            Read(file, context);
            ADD_FAILURE() << "read";
        } catch (const EOutOfResources& e) {
            EXPECT_EQ(e.Message(), "The picture has 3 × 2 pixels, more than the limit of 5");
        }
        // The same file reads under the default context, so the refusal above was due to the limit
        // and not to the file.
        EXPECT_NO_THROW(Read(file));
    }
}

TEST(PNGFormat, AnEmptyFileIsEmpty) {
    try {
        Read({});
        FAIL() << "read";
    } catch (const EInvalidGraphic& e) {
        EXPECT_EQ(e.Message(), SEmptyFile);
    }
}

}  // namespace
}  // namespace varnel

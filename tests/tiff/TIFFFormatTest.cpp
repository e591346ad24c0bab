// The TIFF format: every test file decodes as tiff2rgba renders it, files made through libtiff in
// the other common layouts too; what is written reads back with every pixel and alpha, the chosen
// compression and the information; hostile and damaged files fail cleanly or warn; the limits
// refuse before anything is allocated.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdlib>

#include "image/FormatDescriptor.h"
#include "platform/Exceptions.h"
#include "support/DecodeContextSupport.h"
#include "support/TestSupport.h"
#include "tiff/TIFFExif.h"
#include "tiff/TIFFFormat.h"
#include "tiff/TIFFHandle.h"

namespace varnel {
namespace {

using Bytes = std::vector<uint8_t>;

const TDecodeContext& Plain() { return TDecodeContext::Default(); }

TImage Read(const Bytes& file, const TDecodeContext& context = TDecodeContext::Default()) {
    TMemoryStream stream(file);
    return TIFFFormat().Read(stream, context);
}

// An empty compression leaves the option unset, so that the writer falls back on the format's own
// default.
Bytes Write(TImage& image, const std::string& compression) {
    TFormatOptions options;
    if (!compression.empty()) options.Set("tiff-compression", compression);
    TMemoryStream out;
    TIFFFormat().Write(image, out, TWriteRequest{options, Plain()});
    return out.Bytes();
}

// For a file opened for writing, TIFFClose also writes what is still pending, its directory
// included, so the file is complete only once the pointer has gone.
struct TIFFCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TIFFPtr = std::unique_ptr<TIFF, TIFFCloser>;

// A handler that returns 1 tells libtiff the message is dealt with, so nothing is printed for
// files that are damaged on purpose. The pointer is null when the file cannot be opened, which
// callers have to check.
TIFFPtr OpenFile(const std::string& path, const char* mode) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, [](TIFF*, void*, const char*, const char*, va_list) { return 1; }, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options, [](TIFF*, void*, const char*, const char*, va_list) { return 1; }, nullptr);
    TIFFPtr tiff(TIFFOpenExt(path.c_str(), mode, options));
    TIFFOpenOptionsFree(options);
    return tiff;
}

// The RGBA pages tiff2rgba makes of a file, as its bytes (red, green, blue, alpha), one entry per page.
std::vector<Bytes> ToolPages(const std::string& path) {
    const test::TempDir dir;
    const std::string out = dir.File("rgba.tif");
    const std::string command = "tiff2rgba -c none '" + path + "' '" + out + "' 2>/dev/null";
    // When the tool fails the list is empty, and ExpectToolPixels then reports a different number
    // of pages.
    if (std::system(command.c_str()) != 0) return {};
    TIFFPtr tiff = OpenFile(out, "r");
    if (!tiff) return {};
    std::vector<Bytes> pages;
    // Opening the file has already read its first directory, so the page is taken before moving
    // on; TIFFReadDirectory gives 0 after the last one.
    do {
        uint32_t width = 0, height = 0;
        uint16_t channels = 0;
        TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height);
        TIFFGetField(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &channels);
        EXPECT_EQ(channels, 4);
        // Widening the width first makes the whole product a size_t. Four bytes a pixel match the
        // channel count expected above.
        Bytes page(size_t{width} * height * 4);
        for (uint32_t y = 0; y < height; ++y) TIFFReadScanline(tiff.get(), page.data() + size_t{y} * width * 4, y, 0);
        pages.push_back(std::move(page));
    } while (TIFFReadDirectory(tiff.get()));
    return pages;
}

// The frame as tiff2rgba gives it, libtiff's rendering modelled: 8 bits (16-bit grey by its high
// byte, other 16-bit samples rounded), colour over associated alpha (premultiplied before the
// reduction when the file's alpha was associated already, after it when not; grey with alpha
// keeps its grey unassociated).
Bytes AsTool(const TImagePixels& pixels, bool associatedFile) {
    const bool wide = pixels.BitsPerSample() == 16;
    const bool grey = !LayoutIsColor(pixels.Layout());
    const TImagePixels rgba = pixels.Converted(TSampleLayout::RGBA, wide ? 16 : 8, Plain());
    // The two ways of reduction can differ by one: the 16-bit sample 511 becomes 1 as grey, by its
    // high byte, and 2 as colour, since (511 × 255 + 32767) / 65535 is 2.
    const auto reduce = [&](uint32_t v) { return wide ? (grey ? v >> 8 : (v * 255 + 32767) / 65535) : v; };
    // Rounds to the nearest: colour 200 under alpha 128 of 255 gives 100. At 16 bits the largest
    // sum, 65535 × 65535 + 32767 = 4294868992, still fits in 32 bits.
    const auto associate = [](uint32_t c, uint32_t alpha, uint32_t maximum) { return (c * alpha + maximum / 2) / maximum; };
    Bytes out;
    for (int32_t y = 0; y < rgba.Height(); ++y) {
        for (int32_t x = 0; x < rgba.Width(); ++x) {
            uint32_t p[4];
            for (int c = 0; c < 4; ++c) p[c] = wide ? rgba.Row16(y)[size_t(x) * 4 + c] : rgba.Row(y)[size_t(x) * 4 + c];
            // The order matters only at 16 bits, where multiplying before or after the reduction
            // rounds differently. With 8-bit samples the reduction changes nothing, so they always
            // take the later path.
            const bool early = wide && associatedFile;
            for (int c = 0; c < 3; ++c) {
                if (early) p[c] = associate(p[c], p[3], 65535);
                p[c] = reduce(p[c]);
            }
            // Alpha is reduced between the two loops because the first multiplies by its 16-bit
            // value and the second by its 8-bit one.
            p[3] = wide ? (p[3] * 255 + 32767) / 65535 : p[3];
            for (int c = 0; c < 3; ++c)
                if (!early && !grey) p[c] = associate(p[c], p[3], 255);
            for (uint32_t v : p) out.push_back(static_cast<uint8_t>(v));
        }
    }
    return out;
}

// Compares every frame with the tool's page of the same number. The flag tells how the file stored
// its alpha, which the decoded pixels don't show; it affects 16-bit files only, so the 8-bit test
// file with associated alpha can leave it at false.
void ExpectToolPixels(const std::string& path, TImage& image, bool associatedFile = false) {
    const std::vector<Bytes> pages = ToolPages(path);
    const std::vector<TImageFrame>& frames = image.Frames(Plain());
    ASSERT_EQ(frames.size(), pages.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE("page " + std::to_string(i));
        const Bytes ours = AsTool(frames[i].Pixels, associatedFile);
        ASSERT_EQ(ours.size(), pages[i].size());
        size_t differences = 0;
        for (size_t b = 0; b < ours.size(); ++b) {
            // Only the first four differing bytes of a page are printed, while the count goes on,
            // so that a page that is wrong throughout doesn't flood the log.
            if (ours[b] != pages[i][b] && differences < 4) ADD_FAILURE() << "byte " << b << ": " << int(ours[b]) << " vs " << int(pages[i][b]);
            differences += ours[b] != pages[i][b];
        }
        EXPECT_EQ(differences, 0u);
    }
}

// Layout and Bits are what the decoded picture has, not what the file stores: the bilevel file is
// expected as 8-bit grey, the CMYK and palette ones as RGB.
struct TFileCase {
    const char* File;
    TSampleLayout Layout;
    int Bits;
    size_t Pages;
};

const TFileCase kFiles[] = {
    {"bilevel-g4_hopper_128x128.tif", TSampleLayout::Grey, 8, 1},
    {"cmyk-jpeg-strip_100x100.tif", TSampleLayout::RGB, 8, 1},
    {"grey8-none_21x21.tif", TSampleLayout::Grey, 8, 1},
    {"palette1-multipage3_10x10.tif", TSampleLayout::RGB, 8, 3},
    {"rgb-packbits_copyleft_220x220.tif", TSampleLayout::RGB, 8, 1},
    {"rgb-tiled-planar-lzw_278x374.tif", TSampleLayout::RGB, 8, 1},
    {"rgb16-tiled-deflate_100x40.tif", TSampleLayout::RGB, 16, 1},
    {"rgb8-lzw-predictor_hopper_128x128.tif", TSampleLayout::RGB, 8, 1},
    {"rgba-associated_55x43.tif", TSampleLayout::RGBA, 8, 1},
    {"rgba-unassociated_grid_16x16.tif", TSampleLayout::RGBA, 8, 1},
    {"ycbcr-jpeg-2x2-strips_480x360.tif", TSampleLayout::RGB, 8, 1},
};

class TestFile : public ::testing::TestWithParam<TFileCase> {};

TEST_P(TestFile, DecodesAsTiff2rgbaAndWritesBackEveryPixel) {
    const std::string path = test::TestDataPath(std::string("tiff/") + GetParam().File);
    TImage image = Read(test::ReadFileBytes(path));
    // Asserted, since the page loop further down indexes the frames by this count.
    ASSERT_EQ(image.Frames(Plain()).size(), GetParam().Pages);
    const TImagePixels& pixels = image.FirstFrame(Plain()).Pixels;
    EXPECT_EQ(pixels.Layout(), GetParam().Layout);
    EXPECT_EQ(pixels.BitsPerSample(), GetParam().Bits);
    ExpectToolPixels(path, image);

    // Each of these compressions is lossless, so what comes back can be compared for equality.
    for (const char* compression : {"none", "lzw", "deflate"}) {
        SCOPED_TRACE(compression);
        TImage back = Read(Write(image, compression));
        ASSERT_EQ(back.Frames(Plain()).size(), GetParam().Pages);
        for (size_t page = 0; page < GetParam().Pages; ++page) {
            const TImagePixels& original = image.Frames(Plain())[page].Pixels;
            const TImagePixels& written = back.Frames(Plain())[page].Pixels;
            // Rows are compared as plain bytes, which means something only when layout and depth
            // agree.
            ASSERT_EQ(written.Layout(), original.Layout());
            ASSERT_EQ(written.BitsPerSample(), original.BitsPerSample());
            for (int32_t y = 0; y < original.Height(); ++y)
                ASSERT_TRUE(std::ranges::equal(written.Row(y), original.Row(y))) << "page " << page << ", row " << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Files, TestFile, ::testing::ValuesIn(kFiles), [](const auto& info) {
    std::string name = info.param.File;
    // GoogleTest takes only letters, digits and underscores in a test's name, so
    // "bilevel-g4_hopper_128x128.tif" becomes "bilevel_g4". The part before the first underscore
    // must therefore differ between the files of the table.
    name = name.substr(0, name.find('_'));
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
});

// Layouts the test files lack, made through libtiff from a pattern: each read as tiff2rgba
// renders it, and kept at its depth and with its alpha.
struct TMadeCase {
    // Also the name of the test, so it is kept to letters, digits and underscores and differs in
    // each row.
    const char* What;
    uint16_t Photometric;
    // Samples a pixel in the file, the alpha included.
    uint16_t Channels;
    // Bits a sample in the file; 16 is expected to stay 16 in the decoded picture, and anything
    // less to become 8.
    uint16_t Bits;
    uint16_t Alpha;  // 0, EXTRASAMPLE_ASSOCALPHA or EXTRASAMPLE_UNASSALPHA
    bool Tiled;
    // Each channel is stored as a plane of its own instead of interleaved.
    bool Separate;
    uint16_t Compression;
    // The layout the reader is expected to give.
    TSampleLayout Layout;
};

const TMadeCase kMade[] = {
    {"grey16", PHOTOMETRIC_MINISBLACK, 1, 16, 0, false, false, COMPRESSION_LZW, TSampleLayout::Grey},
    {"grey8_min_is_white", PHOTOMETRIC_MINISWHITE, 1, 8, 0, false, false, COMPRESSION_NONE, TSampleLayout::Grey},
    {"grey4", PHOTOMETRIC_MINISBLACK, 1, 4, 0, false, false, COMPRESSION_PACKBITS, TSampleLayout::Grey},
    {"grey2_tiled", PHOTOMETRIC_MINISBLACK, 1, 2, 0, true, false, COMPRESSION_NONE, TSampleLayout::Grey},
    // In strips: libtiff's rendering leaves the partial tiles of grey and alpha at the right
    // edge blank.
    {"grey8_unassociated_alpha", PHOTOMETRIC_MINISBLACK, 2, 8, EXTRASAMPLE_UNASSALPHA, false, false, COMPRESSION_ADOBE_DEFLATE,
     TSampleLayout::GreyAlpha},
    {"rgb16_associated_alpha_separate", PHOTOMETRIC_RGB, 4, 16, EXTRASAMPLE_ASSOCALPHA, false, true, COMPRESSION_NONE,
     TSampleLayout::RGBA},
    {"rgb16_unassociated_alpha_tiled", PHOTOMETRIC_RGB, 4, 16, EXTRASAMPLE_UNASSALPHA, true, false, COMPRESSION_LZW,
     TSampleLayout::RGBA},
    {"rgb8_separate_tiled_deflate", PHOTOMETRIC_RGB, 3, 8, 0, true, true, COMPRESSION_ADOBE_DEFLATE, TSampleLayout::RGB},
    {"cmyk8", PHOTOMETRIC_SEPARATED, 4, 8, 0, false, false, COMPRESSION_LZW, TSampleLayout::RGB},
    {"palette4", PHOTOMETRIC_PALETTE, 1, 4, 0, false, false, COMPRESSION_NONE, TSampleLayout::RGB},
};

// Sets the fields first, because libtiff works out its tile and scanline sizes from them, then
// writes the pixels block by block. The file is finished when the handle closes on return, so it
// can be read only after that. It returns nothing because GoogleTest's fatal assertions need a
// void function.
void MakeFile(const std::string& path, const TMadeCase& c, int width, int height) {
    TIFFPtr tiff = OpenFile(path, "w");
    ASSERT_TRUE(tiff);
    TIFF* t = tiff.get();
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, c.Bits);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, c.Channels);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, c.Photometric);
    TIFFSetField(t, TIFFTAG_COMPRESSION, c.Compression);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, c.Separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    // The one extra sample is the last channel, which Channels counts already.
    if (c.Alpha != 0) TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &c.Alpha);
    // A TIFF colour map has one entry for each value a sample can take, 16 at 4 bits.
    std::vector<uint16_t> map(size_t{1} << c.Bits);
    if (c.Photometric == PHOTOMETRIC_PALETTE) {
        // At 4 bits the last entry is 15 × 4099 = 61485, so the values spread over the 16-bit
        // range without wrapping.
        for (size_t i = 0; i < map.size(); ++i) map[i] = static_cast<uint16_t>(i * 4099);
        TIFFSetField(t, TIFFTAG_COLORMAP, map.data(), map.data(), map.data());
    }
    const uint32_t maximum = (1u << c.Bits) - 1;
    // A sample of the pattern; colour never above alpha, as associated alpha requires.
    const auto value = [&](int x, int y, int s) -> uint32_t {
        // The unsigned product wraps, which scatters neighbouring pixels, and the remainder brings
        // it into 0 to maximum. At x 1, y 0 and 8 bits, 37 times the factor wraps to 3724842645,
        // the shift leaves 29100333, and the remainder by 256 is 45.
        const uint32_t alpha = (uint32_t(x * 37 + y * 11) * 2654435761u >> 7) % (maximum + 1);
        if (c.Alpha != 0 && s == c.Channels - 1) return alpha;
        const uint32_t v = (uint32_t(x * 7 + y * 13 + s * 101) * 2246822519u >> 5) % (maximum + 1);
        // Scaling by alpha / maximum can't exceed alpha: 200 under alpha 45 of 255 gives 35. At 16
        // bits the largest product, 65535 × 65535, still fits in 32 bits.
        return c.Alpha == EXTRASAMPLE_ASSOCALPHA ? v * alpha / maximum : v;
    };
    // Four separate channels make 4 planes of one sample a pixel; interleaved they make 1 plane of
    // four.
    const int planes = c.Separate ? c.Channels : 1;
    const int perPixel = c.Separate ? 1 : c.Channels;
    // Packs the w × h block whose top left pixel is x0, y0 into the buffer, each row starting on a
    // whole byte. A tile and a single scanline both go through here, the scanline as a block one
    // row high.
    const auto fill = [&](std::vector<uint8_t>& buffer, int x0, int y0, int w, int h, int plane) {
        // Samples below 16 bits are ORed in, so bits left from the block before would mix with the
        // new ones. Pixels past the picture's edge are skipped below and stay 0.
        std::fill(buffer.begin(), buffer.end(), 0);
        const size_t rowBits = size_t(w) * perPixel * c.Bits;
        // Rounded up: 37 grey pixels of 4 bits are 148 bits, which take 19 bytes.
        const size_t rowBytes = (rowBits + 7) / 8;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int s = 0; s < perPixel; ++s) {
                    // The last tiles reach past the picture: at a width of 37, the tile that
                    // starts at 32 holds 5 columns of it.
                    if (x0 + x >= width || y0 + y >= height) continue;
                    // With separate planes the sample index stays 0, so the plane says which
                    // channel this is.
                    const uint32_t v = value(x0 + x, y0 + y, c.Separate ? plane : s);
                    // Samples fill a byte from its high bits down. At 4 bits, pixel 2 starts at
                    // bit 8 and is shifted by 4 into the high half of byte 1; pixel 3 starts at
                    // bit 12 and goes unshifted into the low half.
                    const size_t bit = size_t(x * perPixel + s) * c.Bits;
                    uint8_t* row = buffer.data() + size_t(y) * rowBytes;
                    // 16-bit samples are handed over in the machine's own byte order, as libtiff
                    // expects.
                    if (c.Bits == 16) reinterpret_cast<uint16_t*>(row)[bit / 16] = static_cast<uint16_t>(v);
                    else row[bit / 8] |= static_cast<uint8_t>(v << (8 - c.Bits - bit % 8));
                }
    };
    if (c.Tiled) {
        // TIFF asks for tile sides that are multiples of 16. They must be set before TIFFTileSize
        // is asked for the buffer's size.
        TIFFSetField(t, TIFFTAG_TILEWIDTH, 16);
        TIFFSetField(t, TIFFTAG_TILELENGTH, 16);
        std::vector<uint8_t> tile(static_cast<size_t>(TIFFTileSize(t)));
        for (int plane = 0; plane < planes; ++plane)
            for (int y = 0; y < height; y += 16)
                for (int x = 0; x < width; x += 16) {
                    fill(tile, x, y, 16, 16, plane);
                    ASSERT_GE(TIFFWriteTile(t, tile.data(), x, y, 0, static_cast<uint16_t>(plane)), 0);
                }
    } else {
        // Strips of 5 rows leave the 21 rows of the test's picture with a last strip of a single
        // row.
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 5);
        std::vector<uint8_t> row(static_cast<size_t>(TIFFScanlineSize(t)));
        // Planes form the outer loop, so one channel is written from top to bottom before the next
        // begins.
        for (int plane = 0; plane < planes; ++plane)
            for (int y = 0; y < height; ++y) {
                fill(row, 0, y, width, 1, plane);
                ASSERT_GE(TIFFWriteScanline(t, row.data(), y, static_cast<uint16_t>(plane)), 0);
            }
    }
}

class MadeFile : public ::testing::TestWithParam<TMadeCase> {};

TEST_P(MadeFile, DecodesAsTiff2rgbaAndWritesBackEveryPixel) {
    const TMadeCase& c = GetParam();
    const test::TempDir dir;
    const std::string path = dir.File("made.tif");
    // Neither side is a multiple of the tile's 16, and 37 pixels of 4 bits don't end on a whole
    // byte, so partial tiles and padded rows are covered.
    MakeFile(path, c, 37, 21);
    TImage image = Read(test::ReadFileBytes(path));
    const TImagePixels& pixels = image.FirstFrame(Plain()).Pixels;
    EXPECT_EQ(pixels.Layout(), c.Layout);
    EXPECT_EQ(pixels.BitsPerSample(), c.Bits == 16 ? 16 : 8);
    // Only the case can tell how alpha was stored; the comparison needs it for the 16-bit files.
    ExpectToolPixels(path, image, c.Alpha == EXTRASAMPLE_ASSOCALPHA);

    TImage back = Read(Write(image, "deflate"));
    const TImagePixels& written = back.FirstFrame(Plain()).Pixels;
    ASSERT_EQ(written.Layout(), pixels.Layout());
    for (int32_t y = 0; y < pixels.Height(); ++y) ASSERT_TRUE(std::ranges::equal(written.Row(y), pixels.Row(y)));
}

INSTANTIATE_TEST_SUITE_P(Layouts, MadeFile, ::testing::ValuesIn(kMade), [](const auto& info) { return std::string(info.param.What); });

// The raw strips of a file: what the compression made of the pixels.
std::vector<Bytes> RawStrips(const std::string& path) {
    TIFFPtr tiff = OpenFile(path, "r");
    std::vector<Bytes> strips;
    if (!tiff) return strips;
    for (uint32_t i = 0; i < TIFFNumberOfStrips(tiff.get()); ++i) {
        Bytes strip(static_cast<size_t>(TIFFRawStripSize(tiff.get(), i)));
        // Reads the strip's stored bytes without decompressing them, which is what lets two
        // compressors be compared.
        TIFFReadRawStrip(tiff.get(), i, strip.data(), static_cast<tmsize_t>(strip.size()));
        strips.push_back(std::move(strip));
    }
    return strips;
}

// Serves only tags whose value libtiff hands out as a single 16-bit number, since it writes
// through a pointer to one. A tag the file lacks gives libtiff's default; a file that can't be
// opened gives 0.
uint16_t Tag16(const std::string& path, uint32_t tag) {
    TIFFPtr tiff = OpenFile(path, "r");
    uint16_t value = 0;
    if (tiff) TIFFGetFieldDefaulted(tiff.get(), tag, &value);
    return value;
}

// The chosen compression reaches libtiff with the settings tiffcp gives it: the strips of each
// are the bytes tiffcp makes of the uncompressed file, and the default is deflate.
TEST(TIFFFormat, CompressionGivesTheStripsTiffcpGives) {
    // Option is the writer's setting, Compression the tag expected in the file, and Tiffcp the
    // tool's argument, left empty where the strips are not compared.
    struct Case {
        const char* Option;
        uint16_t Compression;
        const char* Tiffcp;
    };
    // The 2 asks tiffcp for horizontal differencing before the compression. The last row sets no
    // option and expects the same as "deflate", which pins the default.
    const Case cases[] = {{"none", COMPRESSION_NONE, ""},
                          {"lzw", COMPRESSION_LZW, "lzw:2"},
                          {"deflate", COMPRESSION_ADOBE_DEFLATE, "zip:2"},
                          {"", COMPRESSION_ADOBE_DEFLATE, "zip:2"}};
    const test::TempDir dir;
    for (const char* file : {"rgb8-lzw-predictor_hopper_128x128.tif", "rgb16-tiled-deflate_100x40.tif",
                             "rgba-unassociated_grid_16x16.tif", "grey8-none_21x21.tif"}) {
        TImage image = Read(test::ReadFileBytes(test::TestDataPath(std::string("tiff/") + file)));
        // The tool starts from the writer's own uncompressed file, so both compressors are given
        // the same samples.
        const std::string plain = dir.File("none.tif");
        test::WriteFileBytes(plain, Write(image, "none"));
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(file) + " " + c.Option);
            const std::string ours = dir.File("ours.tif");
            test::WriteFileBytes(ours, Write(image, c.Option));
            EXPECT_EQ(Tag16(ours, TIFFTAG_COMPRESSION), c.Compression);
            if (*c.Tiffcp == 0) continue;
            const std::string tool = dir.File("tool.tif");
            const std::string command = std::string("tiffcp -c ") + c.Tiffcp + " '" + plain + "' '" + tool + "'";
            ASSERT_EQ(std::system(command.c_str()), 0);
            EXPECT_EQ(RawStrips(ours), RawStrips(tool));
        }
    }
}

TEST(TIFFFormat, TheInformationIsWrittenAndReadBack) {
    TImage image = Read(test::ReadFileBytes(test::TestDataPath("tiff/cmyk-jpeg-strip_100x100.tif")));
    // Makes sure there is XMP to keep; without it, the comparison after the round trip could pass
    // on two empty blocks.
    EXPECT_NE(std::string(image.Info().Xmp.begin(), image.Info().Xmp.end()).find("<x:xmpmeta"), std::string::npos);
    image.Info().IccProfile = Bytes(300, 0x5A);
    // The two numbers differ, so that exchanging them would show.
    image.Info().Resolution = {300, 150, TResolutionUnit::Centimetre};
    image.Info().Orientation = 6;
    const TImage back = Read(Write(image, "lzw"));
    EXPECT_EQ(back.Info().Xmp, image.Info().Xmp);
    EXPECT_EQ(back.Info().IccProfile, image.Info().IccProfile);
    EXPECT_EQ(back.Info().Resolution, image.Info().Resolution);
    EXPECT_EQ(back.Info().Orientation, 6);
}

// A 1x1 grey file whose EXIF directory holds an inline value, one stored elsewhere, and a
// pointer to an interoperability directory.
Bytes FileWithExif() {
    Bytes file = {'I', 'I', 42, 0};
    test::Put32(file, 8);
    // A directory entry is always 12 bytes: tag, type, count, and a last field that holds the
    // value itself when it fits in 4 bytes, else its offset in the file.
    const auto entry = [&](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
        test::Put16(file, tag);
        test::Put16(file, type);
        test::Put32(file, count);
        test::Put32(file, value);
    };
    // Header 8, count 2, nine entries of 12 and the next directory's offset 4 put the EXIF
    // directory at 122. In the same way the date comes at 164 and the pixel at 184. An entry added
    // to either directory has to be counted here too, or these offsets point to the wrong bytes.
    constexpr uint32_t kExifAt = 8 + 2 + 9 * 12 + 4;
    constexpr uint32_t kDateAt = kExifAt + 2 + 3 * 12 + 4;
    constexpr uint32_t kPixelAt = kDateAt + 20;
    test::Put16(file, 9);
    entry(256, 3, 1, 1);
    entry(257, 3, 1, 1);
    entry(258, 3, 1, 8);
    entry(259, 3, 1, 1);
    entry(262, 3, 1, 1);
    entry(273, 4, 1, kPixelAt);
    entry(278, 3, 1, 1);
    entry(279, 4, 1, 1);
    entry(0x8769, 4, 1, kExifAt);
    test::Put32(file, 0);
    test::Put16(file, 3);
    entry(0x9000, 7, 4, 0x32333230);  // "0232"
    entry(0x9003, 2, 20, kDateAt);
    entry(0xA005, 4, 1, 8);
    test::Put32(file, 0);
    const std::string date = "2099:09:29 10:10:10";
    file.insert(file.end(), date.begin(), date.end());
    // The 19 characters of the date need this zero to make up the 20 its entry counts, and the
    // pixel's offset relies on it.
    file.push_back(0);
    file.push_back(0x80);
    return file;
}

TEST(TIFFFormat, TheExifDirectoryBecomesAnExifBlock) {
    TImage image = Read(FileWithExif());
    const Bytes exif = image.Info().Exif;
    // The least size: 26 bytes up to the EXIF directory, then its count, two entries, the next
    // offset and the 20 bytes of the date.
    ASSERT_GE(exif.size(), 26u + 2 + 2 * 12 + 4 + 20);
    EXPECT_EQ(Bytes(exif.begin(), exif.begin() + 4), (Bytes{'I', 'I', 42, 0}));
    // The header takes 8 bytes and the entry count 2, so the first entry's tag is at 10 and its
    // value, 8 further on, at 18.
    EXPECT_EQ(test::Get16(exif, 10), 0x8769u);
    const uint32_t exifAt = test::Get32(exif, 18);
    ASSERT_EQ(test::Get16(exif, exifAt), 2u);  // the interoperability pointer left out
    EXPECT_EQ(test::Get16(exif, exifAt + 2), 0x9000u);
    EXPECT_EQ(test::Get32(exif, exifAt + 2 + 8), 0x32333230u);
    // The second entry starts 14 bytes into the directory, after the count of 2 and one entry of
    // 12.
    EXPECT_EQ(test::Get16(exif, exifAt + 14), 0x9003u);
    const uint32_t dateAt = test::Get32(exif, exifAt + 14 + 8);
    EXPECT_EQ(std::string(exif.begin() + dateAt, exif.begin() + dateAt + 19), "2099:09:29 10:10:10");
    EXPECT_EQ(image.FirstFrame(Plain()).Pixels.Row(0)[0], 0x80);

    // Written back, the directory holds the same entries and values.
    const TImage back = Read(Write(image, "none"));
    // The blocks are compared whole, so the offsets and the order of the entries must come back
    // the same as well.
    EXPECT_EQ(back.Info().Exif, exif);
}

// A big-endian EXIF block (as a JPEG may carry) is turned to the written file's byte order.
TEST(TIFFFormat, ABigEndianExifBlockIsWrittenInTheFilesOrder) {
    // Header, count, one entry and the next offset make 26 bytes, which is the offset the entry
    // gives for the directory appended below. That directory takes 30 bytes, hence the 56 where
    // its rational is stored.
    Bytes block = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x87, 0x69, 0, 4, 0, 0, 0, 1, 0, 0, 0, 26, 0, 0, 0, 0};
    // Two entries: ExposureTime 1/250 (a rational, stored after the directory), ISO 400 (a short).
    const Bytes directory = {0, 2, 0x82, 0x9A, 0, 5, 0, 0, 0, 1, 0, 0, 0, 56, 0x88, 0x27, 0, 3, 0, 0, 0, 1, 0x01, 0x90, 0, 0,
                             0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 250};
    block.insert(block.end(), directory.begin(), directory.end());
    TImage image = Read(test::ReadFileBytes(test::TestDataPath("tiff/grey8-none_21x21.tif")));
    image.Info().Exif = block;
    const Bytes exif = Read(Write(image, "none")).Info().Exif;
    ASSERT_GE(exif.size(), 26u + 2 + 24 + 4 + 8);
    EXPECT_EQ(exif[0], 'I');
    const uint32_t at = test::Get32(exif, 18);
    ASSERT_EQ(test::Get16(exif, at), 2u);
    EXPECT_EQ(test::Get16(exif, at + 2), 0x829Au);
    const uint32_t rational = test::Get32(exif, at + 2 + 8);
    // A rational is two 32-bit numbers, each turned by itself; reversing all 8 bytes at once would
    // exchange the 1 and the 250.
    EXPECT_EQ(test::Get32(exif, rational), 1u);
    EXPECT_EQ(test::Get32(exif, rational + 4), 250u);
    EXPECT_EQ(test::Get16(exif, at + 14), 0x8827u);
    // A short lies in the first two bytes of the value field in either byte order. Turning the
    // field as one 32-bit number would move it to the last two, and this would read 0.
    EXPECT_EQ(test::Get16(exif, at + 14 + 8), 400u);
}

// Reading the file fails with that exception, its message starting with the text.
template <class TError>
void ExpectRefusal(const Bytes& file, const TDecodeContext& context, const std::string& start) {
    // An exception of another type is not caught here and fails the calling test. Searching
    // backwards from position 0 can match only at the start of the message, so this tests a
    // prefix.
    try {
        Read(file, context);
        ADD_FAILURE() << "read";
    } catch (const TError& error) {
        EXPECT_EQ(std::string(error.what()).rfind(start, 0), 0u) << error.what();
    }
}

Bytes Cut(const Bytes& file, size_t size) { return Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size)); }

// A file cut inside its later strips still gives its first rows, with a warning; one cut before
// any pixel, a broken strip, garbage and a claimed size past the limits fail with the format's
// error and the library's reason.
TEST(TIFFFormat, DamagedFilesWarnOrFailCleanly) {
    const Bytes hopper = test::ReadFileBytes(test::TestDataPath("tiff/rgb8-lzw-predictor_hopper_128x128.tif"));
    // Its directory is at the end: the file keeps it and loses its last strips.
    Bytes cut = hopper;
    // Bytes 4 to 7 of the header hold the offset of the first directory.
    const uint32_t directory = test::Get32(hopper, 4);
    // The bytes are zeroed and not removed, so the file keeps its length and the directory's
    // offsets still point where they did.
    std::fill(cut.begin() + directory / 2, cut.begin() + directory, 0);
    test::TWarningRecorder warnings;
    TDecodeContext context;
    context.Warnings = &warnings;
    TImage copy = Read(cut, context);
    // The comparison is with the whole list, so exactly one warning is expected, however many
    // strips the zeros reach.
    EXPECT_EQ(warnings.Texts, std::vector<std::string>{SPictureDamaged});
    TImage original = Read(hopper);
    // The first row lies ahead of the zeroed half and must come out as in the undamaged file.
    EXPECT_TRUE(std::ranges::equal(copy.FirstFrame(Plain()).Pixels.Row(0), original.FirstFrame(Plain()).Pixels.Row(0)));

    struct Case {
        const char* What;
        Bytes File;
        const char* Message;
    };
    Bytes huge = test::ReadFileBytes(test::TestDataPath("tiff/grey8-none_21x21.tif"));
    // The garbage repeats 0x49, the letter I, so it opens with a valid byte order mark and only
    // the version after it is wrong.
    const Case cases[] = {
        {"the header alone", Cut(hopper, 8), "TIFF image is not valid ("},
        {"garbage", Bytes(64, 0x49), "TIFF image is not valid ("},
        {"a broken strip", test::ReadFileBytes(test::TestDataPath("tiff/broken_strip-read-error_300x225.tif")),
         "TIFF image is not valid (TIFFFillStrip: Read error on strip 0"},
        {"every strip cut", Cut(hopper, 200), "TIFF image is not valid ("},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        ExpectRefusal<ETIFF>(c.File, Plain(), c.Message);
    }
    EXPECT_THROW(Read(Bytes{}), EInvalidGraphic);
}

// A file claiming far more pixels than it holds is refused by the limits before its pixels are
// allocated; the pixel, byte and frame limits refuse real files too.
TEST(TIFFFormat, LimitsRefuseBeforeAllocating) {
    Bytes claimed = FileWithExif();
    // The first entry starts at 10 and its value field at 18. The field's upper two bytes stay 0,
    // so the width reads as 65535; the height, one entry of 12 further on, is changed the same
    // way.
    claimed[8 + 2 + 8] = 0xFF;  // width 65535 ...
    claimed[8 + 2 + 9] = 0xFF;
    claimed[8 + 2 + 12 + 8] = 0xFF;  // ... by 65535
    claimed[8 + 2 + 12 + 9] = 0xFF;
    TDecodeContext small;
    // 1048576 pixels, against the 65535 × 65535 = 4294836225 the file claims.
    small.Limits.MaxPixels = 1 << 20;
    EXPECT_THROW(Read(claimed, small), EOutOfResources);

    const Bytes pages = test::ReadFileBytes(test::TestDataPath("tiff/palette1-multipage3_10x10.tif"));
    const Bytes hopper = test::ReadFileBytes(test::TestDataPath("tiff/rgb8-lzw-predictor_hopper_128x128.tif"));
    using Case = test::TLimitCase<Bytes>;
    // Each limit lies just where it should matter: 16383 is one below the picture's 16384 pixels,
    // and 40000 is below its 49152 bytes of RGB. The three pages are refused at 2 frames and read
    // at 3. Each page takes 300 bytes of samples, so one fits in 500 but not all of them.
    const Case cases[] = {
        {"pixels", hopper, &TDecodeLimits::MaxPixels, 128 * 128 - 1, "The picture has 128 × 128 pixels"},
        {"bytes", hopper, &TDecodeLimits::MaxBytes, 40000, "Out of system resources"},
        {"frames", pages, &TDecodeLimits::MaxFrames, 2, "The picture has more frames than the limit of 2"},
        {"frames enough", pages, &TDecodeLimits::MaxFrames, 3, ""},
        {"frame bytes", pages, &TDecodeLimits::MaxFrameBytesTotal, 500, "Out of system resources"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        const TDecodeContext context = test::ContextOf(c);
        if (*c.Error == 0) EXPECT_NO_THROW(Read(c.File, context));
        else ExpectRefusal<EOutOfResources>(c.File, context, c.Error);
    }
}

// Pages of their own sizes, joined by tiffcp: each a frame at the corner of a canvas as large as
// the largest, and each written again as a page of its own.
TEST(TIFFFormat, PagesOfTheirOwnSizesAreKept) {
    const test::TempDir dir;
    const std::string joined = dir.File("joined.tif");
    const std::string command = "tiffcp '" + test::TestDataPath("tiff/grey8-none_21x21.tif") + "' '" +
                                test::TestDataPath("tiff/rgb8-lzw-predictor_hopper_128x128.tif") + "' '" + joined +
                                "' 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << "tiffcp (libtiff-tools) failed";
    TImage image = Read(test::ReadFileBytes(joined));
    EXPECT_EQ(image.Width(), 128);
    EXPECT_EQ(image.Height(), 128);
    // Each page is compared at its own size: 21 × 21 gives 1764 bytes and 128 × 128 gives 65536,
    // so a page padded to the canvas would fail on its length.
    ExpectToolPixels(joined, image);
    const Bytes written = Write(image, "");
    test::WriteFileBytes(dir.File("written.tif"), written);
    TIFFPtr tiff = OpenFile(dir.File("written.tif"), "r");
    ASSERT_TRUE(tiff);
    EXPECT_EQ(TIFFNumberOfDirectories(tiff.get()), 2);
    TImage back = Read(written);
    // The pages read back are held against the joined file, not the written one, so a loss on
    // writing shows too.
    ExpectToolPixels(joined, back);
    for (const TImageFrame& frame : back.Frames(Plain())) {
        EXPECT_EQ(frame.Left, 0);
        EXPECT_EQ(frame.Top, 0);
    }
}

// Frames of an animation are no pages: each page is the canvas as the frame shows on it.
TEST(TIFFFormat, AnAnimationBecomesThePagesItShows) {
    TImage animation;
    animation.SetSize(3, 2);
    std::vector<TImageFrame> frames(2);
    frames[0].Pixels = TImagePixels(3, 2, TSampleLayout::RGB, 8, Plain());
    std::ranges::fill(frames[0].Pixels.MutableRow(0), uint8_t{10});
    std::ranges::fill(frames[0].Pixels.MutableRow(1), uint8_t{10});
    frames[0].DelayMilliseconds = 100;
    frames[1].Pixels = TImagePixels(1, 1, TSampleLayout::RGB, 8, Plain());
    std::ranges::fill(frames[1].Pixels.MutableRow(0), uint8_t{200});
    // The single pixel goes to the last column of the lower row, leaving the rest of the canvas to
    // the first frame.
    frames[1].Left = 2;
    frames[1].Top = 1;
    frames[1].DelayMilliseconds = 100;
    animation.SetFrames(std::move(frames));
    TImage back = Read(Write(animation, "none"));
    const std::vector<TImageFrame>& pages = back.Frames(Plain());
    ASSERT_EQ(pages.size(), 2u);
    for (const TImageFrame& page : pages) {
        ASSERT_EQ(page.Pixels.Width(), 3);
        ASSERT_EQ(page.Pixels.Height(), 2);
        // The checks below depend on this: with 4 samples a pixel, index 8 is the red of the pixel
        // in column 2.
        ASSERT_EQ(page.Pixels.Layout(), TSampleLayout::RGBA);
    }
    EXPECT_EQ(pages[0].Pixels.Row(1)[8], 10);
    // The second page shows the small frame at its place, and the row above still has the first
    // frame's 10.
    EXPECT_EQ(pages[1].Pixels.Row(1)[8], 200);
    EXPECT_EQ(pages[1].Pixels.Row(0)[8], 10);
}

TEST(TIFFFormat, DescriptorNamesAndSniffs) {
    const TFormatDescriptor& tiff = TIFFFormat();
    EXPECT_EQ(tiff.ExtensionText, "TIF");
    EXPECT_EQ(tiff.Words, (std::vector<std::string>{"tif", "tiff"}));
    EXPECT_TRUE(tiff.WritesFrames);
    EXPECT_TRUE(tiff.Sniff(Bytes{'I', 'I', 42, 0, 8}));
    EXPECT_TRUE(tiff.Sniff(Bytes{'M', 'M', 0, 42, 0}));
    // 43 is the version number of BigTIFF, which uses 64-bit offsets.
    EXPECT_TRUE(tiff.Sniff(Bytes{'I', 'I', 43, 0, 8}));
    // One byte short of the four that the byte order mark and the version take.
    EXPECT_FALSE(tiff.Sniff(Bytes{'I', 'I', 42}));
    // Here the 42 is in little-endian order behind a big-endian mark, so the version reads as
    // 0x2A00.
    EXPECT_FALSE(tiff.Sniff(Bytes{'M', 'M', 42, 0}));
}

}  // namespace
}  // namespace varnel

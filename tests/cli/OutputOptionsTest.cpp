// The output options of varnel-cli: their usage errors, that spelling out the defaults changes
// no byte, the colour count of the optimized palettes, JPEG quality against the library's own
// compressor, palette PNG files, and the quality of optimized palettes and palette PNG files
// against peers' files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <utility>

#include "app/run/ConversionJob.h"
#include "app/run/FormatUnits.h"
#include "colorprofile/PictureColors.h"
#include "cli/CommandLine.h"
#include "gif/GIFImage.h"
#include "graphics/Bitmap.h"
#include "graphics/JPEGImage.h"
#include "platform/Stream.h"
#include "png/PNGFormat.h"
#include "png/PNGImage.h"
#include "support/TestSupport.h"

namespace varnel {
namespace {

using test::TempDir;

class OutputOptions : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitializeFormatUnits(); }
    // The cases convert the same sources again and again, each replacing the last output.
    int Run(std::vector<std::string> arguments) {
        out.str("");
        err.str("");
        arguments.insert(arguments.begin(), "--overwrite");
        return RunCommandLine(arguments, out, err);
    }
    TempDir dir;
    std::ostringstream out, err;
};

// A picture as 24-bit rows, top row first, 3 bytes per pixel.
std::vector<uint8_t> Pixels24(TBitmap& bitmap) {
    bitmap.SetPixelFormat(TBitmapPixelFormat::px24Bit);
    std::vector<uint8_t> pixels;
    for (int32_t y = 0; y < bitmap.Height(); ++y) {
        const uint8_t* row = bitmap.ScanLine(y);
        pixels.insert(pixels.end(), row, row + 3 * static_cast<size_t>(bitmap.Width()));
    }
    return pixels;
}

std::vector<uint8_t> DecodedJPEG(const std::string& path) {
    TJPEGImage jpeg;
    jpeg.LoadFromFile(path);
    TBitmap bitmap;
    bitmap.Assign(&jpeg);
    return Pixels24(bitmap);
}

// The photograph's colours as they show, in sRGB (its profile applied), in the byte order of
// Pixels24: what a GIF, which holds no profile, is made from.
std::vector<uint8_t> ShownJPEG(const std::string& path) {
    TImage picture = ReadPicture(path, TDecodeContext::Default());
    ConvertPictureToSRGB(picture, false, TDecodeContext::Default());
    const TImagePixels& rgb = picture.FirstFrame(TDecodeContext::Default()).Pixels;
    std::vector<uint8_t> pixels;
    for (int32_t y = 0; y < rgb.Height(); ++y)
        for (size_t x = 0; x < rgb.RowBytes(); x += 3) pixels.insert(pixels.end(), {rgb.Row(y)[x + 2], rgb.Row(y)[x + 1], rgb.Row(y)[x]});
    return pixels;
}

std::vector<uint8_t> RenderedGIF(const std::string& path) {
    TGIFImage gif;
    gif.LoadFromFile(path);
    TBitmap bitmap;
    bitmap.Assign(&gif);
    return Pixels24(bitmap);
}

// Peak signal-to-noise ratio of 8-bit samples, over all samples alike.
double PSNR(const std::vector<uint8_t>& reference, const std::vector<uint8_t>& picture) {
    EXPECT_EQ(reference.size(), picture.size());
    double squares = 0;
    for (size_t i = 0; i < std::min(reference.size(), picture.size()); ++i) {
        const double d = double(reference[i]) - double(picture[i]);
        squares += d * d;
    }
    return 10 * std::log10(255.0 * 255.0 / (squares / double(reference.size())));
}

// ---- usage errors ------------------------------------------------------------------------

struct TUsageCase {
    std::vector<std::string> Arguments;
    std::string Problem;
};

class OutputOptionUsage : public OutputOptions, public ::testing::WithParamInterface<TUsageCase> {};

TEST_P(OutputOptionUsage, ExitsTwoWithTheProblemAndTheUsage) {
    std::vector<std::string> arguments = GetParam().Arguments;
    arguments.push_back(dir.File("never-read.bmp"));
    EXPECT_EQ(Run(arguments), 2);
    const std::string expected = "varnel-cli: " + GetParam().Problem + "\nUsage: varnel-cli [-f|--format ";
    EXPECT_EQ(err.str().rfind(expected, 0), 0u) << err.str();
    EXPECT_NE(err.str().find("[--dither NAME]"), std::string::npos);
    EXPECT_TRUE(err.str().ends_with(" FILE...\n")) << err.str();
    EXPECT_EQ(out.str(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutputOptionUsage,
    ::testing::Values(
        TUsageCase{{"--gif-palette", "rainbow"},
                   "unknown GIF palette 'rainbow' (choose web, optimized, octree, optimized-system, halftone, system, "
                   "gray, gray4, mono)"},
        TUsageCase{{"--gif-palette=Web"},
                   "unknown GIF palette 'Web' (choose web, optimized, octree, optimized-system, halftone, system, "
                   "gray, gray4, mono)"},
        TUsageCase{{"--dither", "ordered"},
                   "unknown dithering 'ordered' (choose none, floyd-steinberg, stucki, sierra, jarvis, "
                   "stevenson-arce, burkes)"},
        TUsageCase{{"--colors", "1"}, "the number of colors must be a whole number from 2 to 256, not '1'"},
        TUsageCase{{"--colors=257"}, "the number of colors must be a whole number from 2 to 256, not '257'"},
        TUsageCase{{"--colors", "16x"}, "the number of colors must be a whole number from 2 to 256, not '16x'"},
        TUsageCase{{"--jpeg-quality", "0"}, "the JPEG quality must be a whole number from 1 to 100, not '0'"},
        TUsageCase{{"--jpeg-quality="}, "the JPEG quality must be a whole number from 1 to 100, not ''"},
        TUsageCase{{"--png-level", "-1"}, "the PNG compression level must be a whole number from 0 to 9, not '-1'"},
        TUsageCase{{"--png-level", "10"}, "the PNG compression level must be a whole number from 0 to 9, not '10'"},
        TUsageCase{{"--png-colors", "1"}, "the number of PNG colors must be a whole number from 2 to 256, not '1'"},
        TUsageCase{{"--png-colors=257"}, "the number of PNG colors must be a whole number from 2 to 256, not '257'"},
        TUsageCase{{"--gif-palette", "web", "--colors", "16"},
                   "--colors sets the colors of the optimized and octree palettes, not of 'web'"},
        TUsageCase{{"--jpeg-progressive=yes"}, "unknown option '--jpeg-progressive=yes'"},
        TUsageCase{{"--resize", "0x10"}, "the size must be WxH, W, xH or N%, with > after it to only shrink, not '0x10'"},
        TUsageCase{{"--rotate", "45"}, "unknown turn '45' (choose 0, 90, 180, 270)"},
        TUsageCase{{"--flip", "both"}, "unknown flip 'both' (choose none, horizontal, vertical)"},
        TUsageCase{{"--filter", "cubic"}, "unknown resize filter 'cubic' (choose lanczos3, mitchell, nearest)"}));

TEST_F(OutputOptions, AValueMissingAtTheEndIsAUsageError) {
    for (const char* option : {"--gif-palette", "--dither", "--colors", "--jpeg-quality", "--png-level", "--png-colors",
                               "--resize", "--rotate"}) {
        EXPECT_EQ(Run({"a.bmp", option}), 2) << option;
        EXPECT_EQ(err.str().rfind("varnel-cli: option " + std::string(option) + " needs a ", 0), 0u) << err.str();
    }
}

TEST_F(OutputOptions, ResizesTurnsAndLeavesPicturesThatFitAsTheyAre) {
    const std::string photo = dir.CopyIn(test::TestDataPath("jpeg/baseline-444_rocket_640x427.jpg"), "photo.jpg");
    const struct {
        std::vector<std::string> Arguments;
        int32_t Width, Height;
    } cases[] = {{{"--resize", "320"}, 320, 214},
                 {{"--resize=100x100", "--filter", "mitchell"}, 100, 67},
                 {{"--resize", "x100", "--rotate", "90"}, 67, 100},
                 {{"--resize", "50%", "--flip", "vertical", "--filter=nearest"}, 320, 214},
                 {{"--rotate", "270"}, 427, 640}};
    for (const auto& c : cases) {
        std::vector<std::string> arguments = {"-f", "jpg"};
        arguments.insert(arguments.end(), c.Arguments.begin(), c.Arguments.end());
        arguments.push_back(photo);
        ASSERT_EQ(Run(arguments), 0) << err.str();
        TJPEGImage jpeg;
        jpeg.LoadFromFile(dir.File("photo.JPG"));
        EXPECT_EQ(jpeg.Width(), c.Width) << c.Arguments[1];
        EXPECT_EQ(jpeg.Height(), c.Height) << c.Arguments[1];
    }
    // Already within 2048 × 2048, the photograph is not touched: its JPEG data is copied.
    ASSERT_EQ(Run({"-f", "jpg", "--resize", "2048x2048>", photo}), 0) << err.str();
    EXPECT_TRUE(test::ReadFileBytes(dir.File("photo.JPG")) == test::ReadFileBytes(photo));
}

// ---- the defaults, spelt out, change nothing -----------------------------------------------

TEST_F(OutputOptions, SpellingOutTheDefaultsChangesNoByte) {
    const std::string photo = dir.CopyIn(test::TestDataPath("jpeg/baseline-444_rocket_640x427.jpg"), "photo.jpg");
    const std::string bitmap = dir.CopyIn(test::TestDataPath("bmp/g/rgb24.bmp"), "suite.bmp");
    const std::vector<std::string> defaults = {"--gif-palette", "web",  "--dither",    "none", "--jpeg-quality",
                                               "90",            "--png-level", "6"};
    struct Case {
        const char* Format;
        std::string Source;
        const char* Output;
    };
    for (const Case& c : {Case{"gif", photo, "photo.GIF"}, Case{"png", photo, "photo.PNG"},
                          Case{"jpg", bitmap, "suite.JPG"}, Case{"bmp", photo, "photo.BMP"}}) {
        SCOPED_TRACE(c.Format);
        ASSERT_EQ(Run({"-f", c.Format, c.Source}), 0) << err.str();
        const std::vector<uint8_t> plain = test::ReadFileBytes(dir.File(c.Output));
        std::vector<std::string> arguments = {"-f", c.Format};
        arguments.insert(arguments.end(), defaults.begin(), defaults.end());
        arguments.push_back(c.Source);
        ASSERT_EQ(Run(arguments), 0) << err.str();
        EXPECT_TRUE(test::ReadFileBytes(dir.File(c.Output)) == plain);
    }
}

TEST_F(OutputOptions, PNGLevelsChangeTheSizeButNotThePicture) {
    const std::string photo = dir.CopyIn(test::TestDataPath("jpeg/baseline-444_rocket_640x427.jpg"), "photo.jpg");
    std::vector<std::vector<uint8_t>> pixels;
    std::vector<uintmax_t> sizes;
    for (const char* level : {"0", "9"}) {
        ASSERT_EQ(Run({"-f", "png", "--png-level", level, photo}), 0) << err.str();
        sizes.push_back(std::filesystem::file_size(dir.File("photo.PNG")));
        TPNGImage png;
        png.LoadFromFile(dir.File("photo.PNG"));
        pixels.push_back(Pixels24(png));
    }
    // Level 0 stores: at least the picture's bytes.
    EXPECT_GT(sizes[0], 640u * 427u * 3u);
    EXPECT_LT(sizes[1], sizes[0] / 2);
    EXPECT_TRUE(pixels[0] == pixels[1]);
    EXPECT_TRUE(pixels[0] == DecodedJPEG(photo));
}

// ---- the optimized palette's colour count ----------------------------------------------------

TEST_F(OutputOptions, ColorsLimitTheIndicesAndTheColorTable) {
    const std::string photo = dir.CopyIn(test::TestDataPath("jpeg/baseline-444_rocket_640x427.jpg"), "photo.jpg");
    struct Case {
        int Colors;
        int TableSize;  // the table as written: the next power of two
    };
    for (const Case c : {Case{2, 2}, Case{16, 16}, Case{20, 32}, Case{256, 256}}) {
        for (const char* palette : {"optimized", "octree"}) {
            for (const char* dither : {"none", "floyd-steinberg"}) {
                SCOPED_TRACE(std::to_string(c.Colors) + " " + palette + " " + dither);
                ASSERT_EQ(Run({"-f", "gif", "--gif-palette", palette, "--colors", std::to_string(c.Colors), "--dither",
                               dither, photo}),
                          0)
                    << err.str();
                const std::vector<uint8_t> file = test::ReadFileBytes(dir.File("photo.GIF"));
                TGIFImage gif;
                gif.LoadFromFile(dir.File("photo.GIF"));
                ASSERT_EQ(gif.FrameCount(), 1);
                const TGIFSubImage& frame = *gif.FrameAt(0);
                EXPECT_EQ(gif.ScreenHeader().GlobalTable().EntryCount(), 0);
                EXPECT_EQ(const_cast<TGIFSubImage&>(frame).LocalTable().EntryCount(), c.TableSize);
                const auto pixels = frame.Pixels();
                std::vector<bool> used(256);
                for (const uint8_t index : pixels) used[index] = true;
                EXPECT_LT(*std::max_element(pixels.begin(), pixels.end()), c.Colors);
                // A photograph uses nearly every colour chosen for it (the octree may end with
                // fewer leaves than its budget, since a merge removes up to seven at once).
                EXPECT_GE(std::count(used.begin(), used.end(), true), c.Colors * 9 / 10);
            }
        }
    }
    // A count alone chooses the optimized palette.
    ASSERT_EQ(Run({"-f", "gif", "--colors", "20", photo}), 0) << err.str();
    const std::vector<uint8_t> alone = test::ReadFileBytes(dir.File("photo.GIF"));
    ASSERT_EQ(Run({"-f", "gif", "--gif-palette", "optimized", "--colors", "20", photo}), 0) << err.str();
    EXPECT_TRUE(test::ReadFileBytes(dir.File("photo.GIF")) == alone);
}

// ---- palette PNG files ----------------------------------------------------------------------

// The chunk types of a PNG file in order, and the data of the chunks of one type.
std::vector<std::string> ChunkTypes(const std::vector<uint8_t>& png) {
    std::vector<std::string> types;
    for (size_t at = 8; at + 8 <= png.size();) {
        const size_t length = size_t{png[at]} << 24 | size_t{png[at + 1]} << 16 | size_t{png[at + 2]} << 8 | png[at + 3];
        types.emplace_back(png.begin() + std::ptrdiff_t(at + 4), png.begin() + std::ptrdiff_t(at + 8));
        at += 12 + length;
    }
    return types;
}

size_t ChunkLength(const std::vector<uint8_t>& png, size_t at) {
    return size_t{png[at]} << 24 | size_t{png[at + 1]} << 16 | size_t{png[at + 2]} << 8 | png[at + 3];
}

// Where the next chunk of the type starts, from the chunk at `from` on; npos when none does.
size_t FindChunk(const std::vector<uint8_t>& png, const std::string& type, size_t from) {
    for (size_t at = from; at + 8 <= png.size(); at += 12 + ChunkLength(png, at))
        if (std::string(png.begin() + std::ptrdiff_t(at + 4), png.begin() + std::ptrdiff_t(at + 8)) == type) return at;
    return std::string::npos;
}

std::vector<uint8_t> ChunkData(const std::vector<uint8_t>& png, const std::string& type) {
    for (size_t at = 8; at + 8 <= png.size();) {
        const size_t length = size_t{png[at]} << 24 | size_t{png[at + 1]} << 16 | size_t{png[at + 2]} << 8 | png[at + 3];
        if (std::string(png.begin() + std::ptrdiff_t(at + 4), png.begin() + std::ptrdiff_t(at + 8)) == type)
            return {png.begin() + std::ptrdiff_t(at + 8), png.begin() + std::ptrdiff_t(at + 8 + length)};
        at += 12 + length;
    }
    return {};
}

TEST_F(OutputOptions, PNGColorsWritePaletteImagesOfAsFewBitsAsTheirEntriesNeed) {
    const std::string photo = dir.CopyIn(test::TestDataPath("jpeg/baseline-444_rocket_640x427.jpg"), "photo.jpg");
    struct Case {
        int Colors;
        int BitDepth;
    };
    for (const Case c : {Case{2, 1}, Case{16, 4}, Case{17, 8}, Case{256, 8}}) {
        for (const char* dither : {"none", "floyd-steinberg"}) {
            SCOPED_TRACE(std::to_string(c.Colors) + " " + dither);
            ASSERT_EQ(Run({"-f", "png", "--png-colors", std::to_string(c.Colors), "--dither", dither, photo}), 0)
                << err.str();
            const std::vector<uint8_t> file = test::ReadFileBytes(dir.File("photo.PNG"));
            // The photograph's Adobe RGB profile describes the palette's colours; its comment
            // is carried too.
            EXPECT_EQ(ChunkTypes(file), (std::vector<std::string>{"IHDR", "iCCP", "tEXt", "PLTE", "IDAT", "IEND"}));
            const std::vector<uint8_t> header = ChunkData(file, "IHDR");
            ASSERT_EQ(header.size(), 13u);
            EXPECT_EQ(header[8], c.BitDepth);
            EXPECT_EQ(header[9], 3);  // palette
            EXPECT_EQ(ChunkData(file, "PLTE").size(), 3u * size_t(c.Colors));
            TPNGImage png;
            png.LoadFromFile(dir.File("photo.PNG"));
            EXPECT_EQ(png.Width(), 640);
            EXPECT_EQ(png.Storage().ColorTable().size(), size_t(c.Colors));
        }
    }
}

TEST_F(OutputOptions, PNGColorsKeepATransparentColourAsAPaletteEntry) {
    // An RGB source whose tRNS chunk makes one colour of its samples transparent: those
    // pixels, and they alone, get entry 0, which the palette's tRNS chunk makes transparent.
    const std::string source = dir.CopyIn(test::TestDataPath("png/tbrn2c08.png"), "keyed.png");
    TFileStream stream(source, TFileMode::fmOpenRead);
    TImage original = ReadPNG(stream, TDecodeContext::Default());
    const TImagePixels rgba = original.FirstFrame(TDecodeContext::Default()).Pixels.Converted(
        TSampleLayout::RGBA, 8, TDecodeContext::Default());
    std::vector<bool> keyed;
    for (int32_t y = 0; y < rgba.Height(); ++y)
        for (int32_t x = 0; x < rgba.Width(); ++x) keyed.push_back(rgba.Row(y)[4 * size_t(x) + 3] == 0);
    ASSERT_NE(std::count(keyed.begin(), keyed.end(), true), 0);

    ASSERT_EQ(Run({"-f", "png", "-o", dir.File("out"), "--png-colors", "64", source}), 0) << err.str();
    const std::vector<uint8_t> file = test::ReadFileBytes(dir.File("out/keyed.PNG"));
    EXPECT_EQ(ChunkTypes(file), (std::vector<std::string>{"IHDR", "gAMA", "PLTE", "tRNS", "IDAT", "IEND"}));
    EXPECT_EQ(ChunkData(file, "tRNS"), std::vector<uint8_t>{0});
    TPNGImage png;
    png.LoadFromFile(dir.File("out/keyed.PNG"));
    ASSERT_EQ(png.PixelFormat(), TBitmapPixelFormat::px8Bit);
    for (int32_t y = 0, i = 0; y < png.Height(); ++y)
        for (int32_t x = 0; x < png.Width(); ++x, ++i) ASSERT_EQ(png.Storage().PixelValue(x, y) == 0, keyed[size_t(i)]) << x << "," << y;
}

TEST_F(OutputOptions, PNGColorsKeepAPaletteThatFits) {
    const std::string source = dir.CopyIn(test::TestDataPath("png/basn3p04.png"), "palette.png");
    ASSERT_EQ(Run({"-f", "png", "-o", dir.File("plain"), source}), 0) << err.str();
    ASSERT_EQ(Run({"-f", "png", "-o", dir.File("fits"), "--png-colors", "16", source}), 0) << err.str();
    EXPECT_TRUE(test::ReadFileBytes(dir.File("fits/palette.PNG")) == test::ReadFileBytes(dir.File("plain/palette.PNG")));
    // Fewer entries than the palette has: chosen anew.
    ASSERT_EQ(Run({"-f", "png", "-o", dir.File("fewer"), "--png-colors", "4", source}), 0) << err.str();
    EXPECT_EQ(ChunkData(test::ReadFileBytes(dir.File("fewer/palette.PNG")), "PLTE").size(), 12u);
}

TEST_F(OutputOptions, ChosenPalettesGiveTheSameBytesAtEveryJobCount) {
    const std::string photo = test::TestDataPath("jpeg/baseline-422-exif-comment_640x428.jpg");
    std::vector<std::string> sources;
    for (int i = 0; i < 6; ++i) sources.push_back(dir.CopyIn(photo, "photo" + std::to_string(i) + ".jpg"));
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"-f", "gif", "--gif-palette", "optimized", "--dither", "floyd-steinberg"},
          std::vector<std::string>{"-f", "png", "--png-colors", "64", "--dither", "floyd-steinberg"}}) {
        std::vector<std::vector<uint8_t>> outputs;
        for (const char* jobs : {"1", "6"}) {
            std::vector<std::string> arguments = options;
            arguments.insert(arguments.end(), {"-j", jobs, "-o", dir.File(std::string("j") + jobs)});
            arguments.insert(arguments.end(), sources.begin(), sources.end());
            ASSERT_EQ(Run(arguments), 0) << err.str();
            for (int i = 0; i < 6; ++i)
                outputs.push_back(test::ReadFileBytes(dir.File(std::string("j") + jobs + "/photo" + std::to_string(i) +
                                                               (options[1] == "gif" ? ".GIF" : ".PNG"))));
        }
        for (const std::vector<uint8_t>& output : outputs) EXPECT_TRUE(output == outputs[0]) << options[1];
    }
}

// ---- JPEG quality against the library's own compressor --------------------------------------

struct TJPEGCase {
    std::vector<std::string> Arguments;
    std::string ToolArguments;
};

class JPEGQuality : public OutputOptions, public ::testing::WithParamInterface<TJPEGCase> {};

TEST_P(JPEGQuality, GivesTheBytesOfTheLibrarysCompressor) {
    // A 24-bit BMP of a photograph without a resolution (which the tool would copy into the
    // JFIF header, where Varnel writes the default 1:1 aspect ratio).
    TJPEGImage photo;
    photo.LoadFromFile(test::TestDataPath("jpeg/baseline-444_rocket_640x427.jpg"));
    TBitmap bitmap;
    bitmap.Assign(&photo);
    bitmap.SetPixelFormat(TBitmapPixelFormat::px24Bit);
    TMemoryStream stream;
    bitmap.SaveToStream(stream);
    std::vector<uint8_t> bmp = stream.Bytes();
    ASSERT_EQ(test::Get16(bmp, 28), 24u);
    std::fill(bmp.begin() + 38, bmp.begin() + 46, 0);
    test::WriteFileBytes(dir.File("photo.bmp"), bmp);

    std::vector<std::string> arguments = {"-f", "jpg"};
    arguments.insert(arguments.end(), GetParam().Arguments.begin(), GetParam().Arguments.end());
    arguments.push_back(dir.File("photo.bmp"));
    ASSERT_EQ(Run(arguments), 0) << err.str();
    const std::string command = "cjpeg " + GetParam().ToolArguments + " '" + dir.File("photo.bmp") + "' > '" +
                                dir.File("reference.jpg") + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << "cjpeg (Debian package libjpeg-turbo-progs) is needed";
    EXPECT_TRUE(test::ReadFileBytes(dir.File("photo.JPG")) == test::ReadFileBytes(dir.File("reference.jpg")));
}

INSTANTIATE_TEST_SUITE_P(
    Qualities, JPEGQuality,
    ::testing::Values(TJPEGCase{{}, "-quality 90 -baseline"},
                      TJPEGCase{{"--jpeg-quality", "1"}, "-quality 1 -baseline"},
                      TJPEGCase{{"--jpeg-quality", "50"}, "-quality 50 -baseline"},
                      TJPEGCase{{"--jpeg-quality=75"}, "-quality 75 -baseline"},
                      TJPEGCase{{"--jpeg-quality", "100"}, "-quality 100 -baseline"},
                      TJPEGCase{{"--jpeg-progressive"}, "-quality 90 -progressive"},
                      TJPEGCase{{"--jpeg-quality", "75", "--jpeg-progressive"}, "-quality 75 -progressive"}));

// ---- the optimized palette and palette PNG files against peers --------------------------------

// Real photographs of the test images and the figures of peers' files of each. The files were
// made once (ImageMagick 6.9.11-60 Q16, Debian 8:6.9.11.60+dfsg-1.6+deb12u17; pngquant 2.17.0,
// Debian 2.17.0-1) with
//   djpeg PHOTO.jpg > PHOTO.ppm; /usr/bin/convert PHOTO.ppm PHOTO.png  (the source, losslessly)
//   /usr/bin/convert PHOTO.jpg PHOTO.gif                               (MagickGIF)
//   /usr/bin/convert PHOTO.jpg +dither -colors 256 PHOTO-plain.gif     (MagickUndithered)
//   pngquant --nofs --output PHOTO-nofs.png 256 PHOTO.png              (QuantUndithered)
//   pngquant --output PHOTO-fs.png 256 PHOTO.png                       (Quant, QuantBytes)
// and measured as here: over the red, green and blue samples (8 bits each) of the file's
// picture against the source as libjpeg-turbo decodes it (djpeg's defaults, as Varnel decodes
// it), 10 log10(255² / mean squared difference). QuantBytes is the size of pngquant's file.
// The rocket carries an Adobe RGB profile, which a GIF cannot hold: its GIF figures (MagickGIF,
// MagickUndithered, QuantUndithered) are of the photograph in sRGB, made and measured as above
// from  /usr/bin/convert PHOTO.jpg -profile sRGB.icc -strip PHOTO.ppm  (sRGB.icc: sRGB IEC61966-2.1).
struct TPeerCase {
    const char* Photo;
    double MagickGIF;
    double MagickUndithered;
    double QuantUndithered;
    double Quant;
    uintmax_t QuantBytes;
};

const TPeerCase kPeerCases[] = {
    {"baseline-444_rocket_640x427.jpg", 35.39, 37.61, 39.03, 40.29, 131632},
    {"baseline-422-exif-comment_640x428.jpg", 35.91, 38.90, 40.08, 39.92, 195888},
    {"restart-interval-28_218x244.jpg", 33.71, 36.92, 38.33, 38.11, 33715},
};

class PeerQuality : public OutputOptions, public ::testing::WithParamInterface<TPeerCase> {
protected:
    // Converts the photograph with the options; the PSNR of the output and its size.
    std::pair<double, uintmax_t> Convert(const char* format, std::vector<std::string> arguments) {
        const std::string photo = dir.CopyIn(test::TestDataPath(std::string("jpeg/") + GetParam().Photo), "photo.jpg");
        // As the peers were measured: the stored pixels.
        arguments.insert(arguments.begin(), {"-f", format, "--no-auto-orient"});
        arguments.push_back(photo);
        EXPECT_EQ(Run(arguments), 0) << err.str();
        const std::string output = dir.File(std::string("photo.") + (format == std::string("gif") ? "GIF" : "PNG"));
        // A GIF is made from the colours as they show; a PNG keeps the profile and the samples.
        std::vector<uint8_t> pixels, reference;
        if (format == std::string("gif")) {
            pixels = RenderedGIF(output);
            reference = ShownJPEG(photo);
        } else {
            TPNGImage png;
            png.LoadFromFile(output);
            pixels = Pixels24(png);
            reference = DecodedJPEG(photo);
        }
        // The photo's metadata carried is no part of what the palette costs.
        const std::vector<uint8_t> file = test::ReadFileBytes(output);
        uintmax_t metadata = 0;
        for (const char* type : {"eXIf", "tEXt", "zTXt", "iTXt"})
            for (size_t at = 8; (at = FindChunk(file, type, at)) != std::string::npos; at += 12 + ChunkLength(file, at))
                metadata += 12 + ChunkLength(file, at);
        return {PSNR(reference, pixels), file.size() - metadata};
    }
};

TEST_P(PeerQuality, OptimizedWithFloydSteinbergIsADecibelAboveThePeersGIF) {
    const double psnr = Convert("gif", {"--gif-palette", "optimized", "--dither", "floyd-steinberg"}).first;
    EXPECT_GE(psnr, GetParam().MagickGIF + 1.0) << "the peer's GIF has " << GetParam().MagickGIF << " dB";
}

TEST_P(PeerQuality, PalettePNGIsNoLargerThanThePeersAndAsGood) {
    const auto [psnr, bytes] = Convert("png", {"--png-colors", "256"});
    EXPECT_LE(bytes, GetParam().QuantBytes);
    EXPECT_GE(psnr, GetParam().Quant - 0.3) << "the peer's file has " << GetParam().Quant << " dB";
}

INSTANTIATE_TEST_SUITE_P(Photographs, PeerQuality, ::testing::ValuesIn(kPeerCases));

TEST_F(OutputOptions, OptimizedWithoutDitheringBeatsThePeersOnAverage) {
    // Over the photographs: at least the peer's quantizer without dithering, and its
    // undithered GIF by 1.5 dB; the octree stays what it was, well below.
    double optimized = 0, octree = 0, quant = 0, magick = 0;
    for (const TPeerCase& c : kPeerCases) {
        const std::string photo = dir.CopyIn(test::TestDataPath(std::string("jpeg/") + c.Photo), "photo.jpg");
        for (const char* palette : {"optimized", "octree"}) {
            ASSERT_EQ(Run({"-f", "gif", "--gif-palette", palette, photo}), 0) << err.str();
            (palette == std::string("octree") ? octree : optimized) +=
                PSNR(ShownJPEG(photo), RenderedGIF(dir.File("photo.GIF"))) / std::size(kPeerCases);
        }
        quant += c.QuantUndithered / std::size(kPeerCases);
        magick += c.MagickUndithered / std::size(kPeerCases);
    }
    EXPECT_GE(optimized, quant);
    EXPECT_GE(optimized, magick + 1.5);
    EXPECT_LT(octree, magick);
}

}  // namespace
}  // namespace varnel

// Photos through the whole conversion job: turned upright by their orientation, carried with
// their metadata (or without it, as the options ask), and copied byte for byte to JPG only
// while nothing asks for other pixels or another coding.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "app/run/ConversionJob.h"
#include "app/run/FormatUnits.h"
#include "graphics/JPEGMetadata.h"
#include "image/ExifBlock.h"
#include "support/ExifProbe.h"
#include "support/TestSupport.h"

namespace varnel {
namespace {

using TOptionValues = std::map<std::string, std::string>;

// One shared default context serves every read, conversion step and write here, so pixels that a
// test decodes for comparison went through the same decoder settings as those that Convert
// handles.
const TDecodeContext& Context() { return TDecodeContext::Default(); }

// Each test has its own folder, removed from the others, while the format units are shared: they
// come up once before the first test looks up a destination and go down after the last.
class PhotoConversion : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitializeFormatUnits(); }
    static void TearDownTestSuite() { FinalizeFormatUnits(); }

    // Converts as a run does, to the destination the word names; the output's path.
    std::string Convert(const std::string& source, const std::string& word, const TOptionValues& options = {}) {
        // The word serves twice: it finds the destination here and becomes the output's extension
        // below, so it has to be one that works as both, such as "png" or "tiff".
        TConversionSettings settings{.Destination = ProgramFormats().FindDestination(word), .Options = {}};
        for (const auto& [name, value] : options) settings.Options.Set(name, value);
        TImage picture = ReadPicture(source, Context());
        // The order counts: turning and resizing settle the picture's final shape, the
        // destination's own needs are met after that, and only then is the file written.
        ApplyConversionSteps(picture, settings, Context());
        FitToDestination(picture, settings, Context());
        // The name depends on the word alone, so a second conversion to the same format in one
        // test replaces the first. Outputs of different formats stay side by side.
        const std::string output = dir.File("out." + word);
        WritePicture(picture, output, settings, Context());
        return output;
    }

    test::TempDir dir;
};

std::string Orientation(int value) { return test::TestDataPath("orientation/Landscape_" + std::to_string(value) + ".jpg"); }

// Gives the first frame as 8-bit RGB, three bytes a pixel, whatever layout the file had, so that
// the pixels of a JPEG, a PNG and a BMP can be compared directly. No conversion step runs here, so
// a photo comes back as stored, not upright.
TImagePixels RGBPixels(const std::string& path) {
    TImage picture = ReadPicture(path, Context());
    return picture.FirstFrame(Context()).Pixels.Converted(TSampleLayout::RGB, 8, Context());
}

// The stored pixels turned upright by the EXIF rules, each output pixel looked up by its own
// formula.
std::vector<uint8_t> UprightSamples(const TImagePixels& stored, int orientation, int32_t& width, int32_t& height) {
    const int32_t w = stored.Width();
    const int32_t h = stored.Height();
    // Orientations 5 to 8 include a quarter turn or a flip across a diagonal, so the sides change
    // places: a stored 1200 × 1800 becomes 1800 × 1200.
    const bool swaps = orientation >= 5;
    width = swaps ? h : w;
    height = swaps ? w : h;
    std::vector<uint8_t> samples;
    samples.reserve(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            int32_t sx = x;
            int32_t sy = y;
            // Goes from the output pixel back to the stored one, so each output pixel is filled
            // exactly once. With orientation 6 and a stored 1200 × 1800, output (0, 0) reads
            // stored (0, 1799), the bottom left, and output (1799, 0) reads stored (0, 0). In the
            // swapped cases y stays below w and x below h, which keeps every lookup inside the
            // picture.
            switch (orientation) {
                case 2: sx = w - 1 - x; break;
                case 3: sx = w - 1 - x; sy = h - 1 - y; break;
                case 4: sy = h - 1 - y; break;
                case 5: sx = y; sy = x; break;
                case 6: sx = y; sy = h - 1 - x; break;
                case 7: sx = w - 1 - y; sy = h - 1 - x; break;
                case 8: sx = w - 1 - y; sy = x; break;
                default: break;
            }
            const auto pixel = stored.Row(sy).subspan(3 * static_cast<size_t>(sx), 3);
            samples.insert(samples.end(), pixel.begin(), pixel.end());
        }
    }
    return samples;
}

// Joins the rows from top to bottom without gaps, the same order in which UprightSamples builds
// its result, so the two can be compared with ==.
std::vector<uint8_t> Samples(const TImagePixels& pixels) {
    std::vector<uint8_t> samples;
    for (int32_t y = 0; y < pixels.Height(); ++y) samples.insert(samples.end(), pixels.Row(y).begin(), pixels.Row(y).end());
    return samples;
}

// The average distance per sample: {10, 20} against {13, 19} gives (3 + 1) / 2 = 2. The first
// vector sets the count, so it must not be empty and the second must be at least as long.
double MeanDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += std::abs(int{a[i]} - int{b[i]});
    return sum / static_cast<double>(a.size());
}

TEST_F(PhotoConversion, EveryOrientationComesOutUprightInPNGAndBMP) {
    // The upright samples of orientation 1, filled in the first round and used as the reference
    // for all eight.
    std::vector<uint8_t> first;
    for (int orientation = 1; orientation <= 8; ++orientation) {
        int32_t width = 0;
        int32_t height = 0;
        const std::vector<uint8_t> expected = UprightSamples(RGBPixels(Orientation(orientation)), orientation, width, height);
        ASSERT_EQ(width, 1800);
        ASSERT_EQ(height, 1200);
        for (const char* word : {"png", "bmp"}) {
            SCOPED_TRACE(std::to_string(orientation) + " " + word);
            const std::string output = Convert(Orientation(orientation), word);
            const TImagePixels pixels = RGBPixels(output);
            ASSERT_EQ(pixels.Width(), 1800);
            ASSERT_EQ(pixels.Height(), 1200);
            // PNG and BMP both keep samples exactly, so all 1800 × 1200 × 3 = 6,480,000 of them
            // must match, with no tolerance.
            EXPECT_TRUE(Samples(pixels) == expected) << "the pixels differ from the stored ones turned";
        }
        // The same photograph each time, each stored another way and compressed on its own:
        // the eight differ by 3.7 levels at most, where a wrong turn differs by tens.
        if (orientation == 1) first = expected;
        EXPECT_LT(MeanDifference(expected, first), 5.0) << orientation;
        if (orientation == 6) {
            int32_t w = 0;
            int32_t h = 0;
            // Shows that the limit of 5 can tell a wrong turn. Rule 8 applied to file 6 also gives
            // 1800 × 1200, but upside down, so the size checks alone would let it pass.
            EXPECT_GT(MeanDifference(UprightSamples(RGBPixels(Orientation(6)), 8, w, h), first), 20.0);
        }
        // What the PNG carries says that it is upright now.
        EXPECT_EQ(ExifOrientation(ReadPicture(dir.File("out.png"), Context()).Info().Exif), 1);
    }
}

// Pixels and tag have to stay together: 1200 × 1800 with tag 6 still displays upright, while
// changing only one of the two would show the photo turned wrongly.
TEST_F(PhotoConversion, KeepingTheStoredOrientationKeepsPixelsAndTag) {
    TImage picture = ReadPicture(Convert(Orientation(6), "png", {{"no-auto-orient", "true"}}), Context());
    EXPECT_EQ(picture.Width(), 1200);
    EXPECT_EQ(picture.Height(), 1800);
    EXPECT_EQ(ExifOrientation(picture.Info().Exif), 6);
}

// By default the copy stays sideways with tag 6, which is enough for a viewer to show it upright.
// Once an option forces a new coding, the pixels are turned as well, giving width 1800 and tag 1,
// unless no-auto-orient holds them at 1200 and 6.
TEST_F(PhotoConversion, AJPEGIsCopiedToJPGUnlessAnOptionAsksForOtherPixelsOrCoding) {
    const std::vector<uint8_t> source = test::ReadFileBytes(Orientation(6));
    const struct {
        TOptionValues Options;
        bool Copied;
        int Width;       // of the picture written
        int Orientation;  // that its EXIF gives
    } cases[] = {
        {{}, true, 1200, 6},
        {{{"jpeg-quality", "90"}}, false, 1800, 1},
        {{{"jpeg-progressive", "true"}}, false, 1800, 1},
        {{{"strip", "true"}}, false, 1800, 1},
        {{{"strip-location", "true"}}, false, 1800, 1},
        {{{"no-auto-orient", "true"}}, true, 1200, 6},
        {{{"no-auto-orient", "true"}, {"jpeg-quality", "80"}}, false, 1200, 6},
        // Options of other destinations and at their defaults ask for nothing.
        {{{"png-level", "9"}, {"jpeg-progressive", "false"}}, true, 1200, 6},
    };
    for (const auto& c : cases) {
        std::string names;
        for (const auto& [name, value] : c.Options) names += name + "=" + value + " ";
        SCOPED_TRACE(names);
        const std::string output = Convert(Orientation(6), "jpg", c.Options);
        // Works in both directions: a case marked as not copied fails if the output equals the
        // source.
        EXPECT_EQ(test::ReadFileBytes(output) == source, c.Copied);
        const TImage picture = ReadPicture(output, Context());
        EXPECT_EQ(picture.Width(), c.Width);
        // The strip case expects 1 although no EXIF is left: that is the orientation a picture
        // without a tag gets.
        EXPECT_EQ(picture.Info().Orientation, c.Orientation);
        // Only strip empties the EXIF; strip-location has to leave the rest of it in place.
        EXPECT_EQ(picture.Info().Exif.empty(), c.Options.contains("strip"));
    }
}

// The upright photo is 1800 × 1200, so 900x600 halves it exactly; resizing the sideways pixels
// first would have the quarter turn swap the sides afterwards.
TEST_F(PhotoConversion, TurnsAndResizesAskedForApplyToTheUprightPhoto) {
    const struct {
        TOptionValues Options;
        int Width;
        int Height;
    } cases[] = {
        {{{"resize", "900x600"}}, 900, 600},
        {{{"rotate", "90"}}, 1200, 1800},
        // A shrink-only resize that leaves the size: the JPEG is still not copied sideways.
        {{{"resize", "4000x4000>"}}, 1800, 1200},
    };
    for (const auto& c : cases) {
        for (const char* word : {"png", "jpg"}) {
            SCOPED_TRACE(c.Options.begin()->first + " " + word);
            const TImage picture = ReadPicture(Convert(Orientation(6), word, c.Options), Context());
            EXPECT_EQ(picture.Width(), c.Width);
            EXPECT_EQ(picture.Height(), c.Height);
            // Needed for the rotate case above all: 1200 × 1800 is also the size of the untouched
            // source, and only the orientation, 1 instead of 6, tells the two apart.
            EXPECT_EQ(picture.Info().Orientation, 1);
        }
    }
}

TEST_F(PhotoConversion, JPEGXLShowsThePhotoUprightWhetherItIsTurnedOrKeptWithItsTag) {
    // Turned; kept as the JPEG's own data, whose tag the file's orientation takes; kept as
    // stored, with the orientation written into the file.
    for (const TOptionValues& options : {TOptionValues{}, TOptionValues{{"jxl-lossless", "true"}},
                                         TOptionValues{{"no-auto-orient", "true"}}}) {
        // Reading a JPEG XL file gives the upright size even with no-auto-orient, where the PNG
        // made with the same option reads as 1200 × 1800 with tag 6.
        const TImage picture = ReadPicture(Convert(Orientation(6), "jxl", options), Context());
        EXPECT_EQ(picture.Width(), 1800) << (options.empty() ? "" : options.begin()->first);
        EXPECT_EQ(picture.Height(), 1200);
    }
}

TEST_F(PhotoConversion, CameraMetadataReachesEveryFormatThatHoldsIt) {
    const std::string camera = test::TestDataPath("metadata/exif-gps-xmp-mpf_pixel8pro_1904x1377.jpg");
    // Taken by value, since the picture it comes from is gone after this statement.
    const TImageInfo source = ReadPicture(camera, Context()).Info();
    const std::string date = "2024:01:18 16:32:10";
    const TOptionValues none;
    const TOptionValues strip = {{"strip", "true"}};
    const TOptionValues stripLocation = {{"strip-location", "true"}};
    for (const char* word : {"png", "webp", "tiff", "jxl", "jpg"}) {
        // The cases are told apart by address below, so the loop needs pointers to these three
        // named maps, not copies of them.
        for (const TOptionValues* options : {&none, &strip, &stripLocation}) {
            SCOPED_TRACE(std::string(word) + " " + (options->empty() ? "" : options->begin()->first));
            const std::string output = Convert(camera, word, *options);
            const TImageInfo info = ReadPicture(output, Context()).Info();
            // A TIFF file's own first directory holds the camera's texts and the GPS link.
            const std::vector<uint8_t> first = word == std::string("tiff") ? test::ReadFileBytes(output) : info.Exif;
            const bool kept = options != &strip;
            EXPECT_EQ(ExifText(first, 0x010F), kept ? "Google" : "");
            EXPECT_EQ(ExifText(first, 0x0110), kept ? "Pixel 8 Pro" : "");
            // The location is the one part that both strip options remove.
            EXPECT_EQ(HasExifLocation(first), options == &none);
            const std::string exif(info.Exif.begin(), info.Exif.end());
            // The date is looked for as plain bytes in the EXIF block, for TIFF too, unlike the
            // camera's texts above.
            EXPECT_EQ(exif.find(date) != std::string::npos, kept);
            EXPECT_EQ(info.Xmp, kept ? source.Xmp : std::vector<uint8_t>{});
        }
    }
}

// The metadata goes from JPEG to TIFF to PNG, so it arrives only if the TIFF is both written and
// read with it.
TEST_F(PhotoConversion, ACameraTIFFGivesItsMetadataOnToo) {
    const std::string tiff = Convert(test::TestDataPath("metadata/exif-gps-xmp-mpf_pixel8pro_1904x1377.jpg"), "tiff");
    const std::string copy = dir.File("camera.tif");
    std::filesystem::rename(tiff, copy);
    const std::vector<uint8_t> exif = ReadPicture(Convert(copy, "png"), Context()).Info().Exif;
    EXPECT_EQ(ExifText(exif, 0x010F), "Google");
    EXPECT_EQ(ExifText(exif, 0x0110), "Pixel 8 Pro");
    EXPECT_TRUE(HasExifLocation(exif));
    EXPECT_NE(std::string(exif.begin(), exif.end()).find("2024:01:18 16:32:10"), std::string::npos);
}

TEST_F(PhotoConversion, IPTCReachesJPEGAndTIFF) {
    const std::string camera = test::TestDataPath("metadata/exif-iptc_nokia-n70_640x480.jpg");
    const std::vector<uint8_t> iptc = ReadPicture(camera, Context()).Info().Iptc;
    // With an empty source block the comparisons below would hold even if nothing were carried
    // over.
    ASSERT_FALSE(iptc.empty());
    // The quality option forces a new coding. Without it the JPEG would be copied whole, and its
    // IPTC would arrive without being written anew.
    EXPECT_EQ(ReadPicture(Convert(camera, "jpg", {{"jpeg-quality", "80"}}), Context()).Info().Iptc, iptc);
    EXPECT_EQ(ReadPicture(Convert(camera, "tiff"), Context()).Info().Iptc, iptc);
    EXPECT_TRUE(ReadPicture(Convert(camera, "tiff", {{"strip", "true"}}), Context()).Info().Iptc.empty());
}

TEST_F(PhotoConversion, TurnedPhotosLoseTheirThumbnailAndKeepTheirMakerNote) {
    // The camera file, its EXIF made to say that it is stored turned a quarter anticlockwise.
    std::vector<uint8_t> file = test::ReadFileBytes(test::TestDataPath("metadata/exif-makernote_canon-s40_480x360.jpg"));
    TImageInfo stored;
    ReadJPEGMetadata(file, stored);
    // Finds the EXIF block by its content. The check that follows must stop the test when it is
    // not found, as the copy below would then write past the end of the file's bytes.
    const auto at = std::search(file.begin(), file.end(), stored.Exif.begin(), stored.Exif.end());
    ASSERT_NE(at, file.end());
    // A copy is changed, so that stored.Exif remains the untouched block for the comparisons at
    // the end.
    std::vector<uint8_t> turned = stored.Exif;
    SetExifOrientation(turned, 6);
    // Written over the old block, with the JPEG's segment lengths left alone, so this relies on
    // the orientation being set without changing the block's length.
    std::copy(turned.begin(), turned.end(), at);
    const std::string source = dir.File("canon.jpg");
    test::WriteFileBytes(source, file);

    const TImage picture = ReadPicture(Convert(source, "png"), Context());
    const std::vector<uint8_t>& exif = picture.Info().Exif;
    ASSERT_FALSE(exif.empty());
    const test::TExifProbe probe(exif);
    const test::TExifProbe before(stored.Exif);
    EXPECT_EQ(ExifOrientation(exif), 1);
    // A next directory of 0 ends the chain; the thumbnail would have been the directory after the
    // first.
    EXPECT_EQ(probe.NextDirectory(probe.FirstDirectory()), 0u) << "no thumbnail";
    EXPECT_NE(before.NextDirectory(before.FirstDirectory()), 0u);
    EXPECT_LT(exif.size(), stored.Exif.size());
    const uint32_t exifDirectory = probe.SubDirectory(0x8769);
    ASSERT_EQ(before.SubDirectory(0x8769), exifDirectory) << "mended in place";
    // The sizes recorded in the EXIF follow the quarter turn: 480 × 360 becomes 360 × 480.
    EXPECT_EQ(probe.Entry(exifDirectory, 0xA002)->second, 360u);
    EXPECT_EQ(probe.Entry(exifDirectory, 0xA003)->second, 480u);
    // The maker note keeps its bytes where they were: the offsets inside it still hold.
    bool noteFound = false;
    // A directory is a two-byte count followed by entries of 12 bytes, so entry 3 starts 2 + 36 =
    // 38 bytes in. Within an entry the tag comes first, the count at 4 and the data's offset at 8.
    // The positions are read from the original block and then used in both.
    for (uint32_t i = 0; i < before.Get(exifDirectory, 2); ++i) {
        const size_t entry = exifDirectory + 2 + 12 * i;
        if (before.Get(entry, 2) != 0x927C) continue;
        noteFound = true;
        const uint32_t count = before.Get(entry + 4, 4);
        const uint32_t offset = before.Get(entry + 8, 4);
        // The new block is shorter than the original, so the note's range is checked before its
        // bytes are read there.
        ASSERT_LE(offset + count, exif.size());
        EXPECT_TRUE(std::equal(exif.begin() + offset, exif.begin() + offset + count, stored.Exif.begin() + offset));
    }
    // Without this, a block with no maker note would pass with nothing compared.
    EXPECT_TRUE(noteFound);
}

// Six formats with two option sets make twelve conversions, and only their finishing without an
// exception is checked. The strip-location runs also ask for a change to the damaged metadata, not
// just for it to be carried.
TEST_F(PhotoConversion, DamagedEXIFConvertsEverywhere) {
    const std::string damaged = test::TestDataPath("metadata/exif-broken-xmp-photoshop_invalid-exif_200x200.jpg");
    for (const char* word : {"png", "webp", "tiff", "jxl", "jpg", "bmp"})
        for (const TOptionValues& options : {TOptionValues{}, TOptionValues{{"strip-location", "true"}}})
            EXPECT_NO_THROW(Convert(damaged, word, options)) << word;
}

}  // namespace
}  // namespace varnel

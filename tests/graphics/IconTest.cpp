/*
 * Builds small icon files in memory and checks how TIcon loads, chooses, draws and masks their
 * images, then holds real icon and PNG files against independent decoders. IconBitmap makes one
 * image, IconFile puts a directory in front of a set of them, and Load or LoadError passes the
 * bytes through TIcon. The reference tests read shared files instead and compare row hashes. The
 * icon's PNG decoder and the registered file formats are shared by the whole process, so a test
 * that changes the decoder or starts the PNG unit has to undo that before later tests run.
 */
#include <gtest/gtest.h>

#include <QImage>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/Bitmap.h"
#include "graphics/FileFormats.h"
#include "graphics/Icon.h"
#include "graphics/IconImage.h"
#include "platform/Exceptions.h"
#include "platform/Stream.h"
#include "png/PNGImage.h"
#include "support/TestSupport.h"
#include "IconReference.h"
#include "Surface.h"
#include "support/DecodeContextSupport.h"

namespace varnel {
namespace {

// ---- Icon files built from bytes ----

using test::Put16;
using test::Put32;
using test::Surface;

// A bitmap image of an icon: info header (height doubled), colour table, colour rows and AND
// mask rows, both bottom-up and padded to 4 bytes. pixel(x, y) and mask(x, y) count y from the top.
template <typename Pixel, typename Mask>
std::vector<uint8_t> IconBitmap(int w, int h, int bits, const std::vector<uint32_t>& table, Pixel pixel, Mask mask) {
    std::vector<uint8_t> b;
    Put32(b, 40);
    Put32(b, static_cast<uint32_t>(w));
    Put32(b, static_cast<uint32_t>(2 * h));
    Put16(b, 1);
    Put16(b, static_cast<uint32_t>(bits));
    // These 24 zero bytes complete the 40-byte header. Zero compression means plain rows, and zero
    // for the number of colours used means a full table, so an image of 8 bits or fewer needs
    // 2^bits table entries.
    for (int i = 0; i < 6; ++i) Put32(b, 0);
    for (uint32_t c : table) Put32(b, c);
    const auto rows = [&](int depth, auto value) {
        for (int y = h - 1; y >= 0; --y) {
            // Rows are rounded up to whole 32-bit units: 2 pixels of 24 bits are 48 bits, (48 +
            // 31) / 32 = 2 units, so 8 bytes.
            std::vector<uint8_t> row((static_cast<size_t>(w) * depth + 31) / 32 * 4, 0);
            for (int x = 0; x < w; ++x) {
                const uint32_t v = value(x, y);
                if (depth >= 8) {
                    // Low byte first, so 0xFF0000 (red) is stored as 00 00 FF, the blue, green,
                    // red order of bitmap files.
                    for (int k = 0; k < depth / 8; ++k) row[static_cast<size_t>(x) * (depth / 8) + k] = static_cast<uint8_t>(v >> (8 * k));
                } else {
                    const int bit = x * depth;
                    // The leftmost pixel takes the highest bits: at 4 bits, x = 0 shifts by 4 and
                    // x = 1 by 0. A value wider than the depth would spill into its left
                    // neighbour's bits.
                    row[bit / 8] |= static_cast<uint8_t>(v << (8 - depth - bit % 8));
                }
            }
            b.insert(b.end(), row.begin(), row.end());
        }
    };
    // The colour rows must precede the mask rows; a reader finds the mask by stepping over the
    // padded colour rows.
    rows(bits, pixel);
    rows(1, mask);
    return b;
}

// One directory entry and its image. Width and Height go into the directory alone and may
// contradict the header inside Image, which SizeIsTheChosenImagesOwn relies on.
struct TEntry {
    int Width;
    int Height;
    std::vector<uint8_t> Image;
};

// Writes the 6-byte header, then 16 bytes for each entry, then the images in the same order. The
// type is a parameter so that tests can make files that are not icons.
std::vector<uint8_t> IconFile(const std::vector<TEntry>& entries, uint16_t type = 1) {
    std::vector<uint8_t> b;
    Put16(b, 0);
    Put16(b, type);
    Put16(b, static_cast<uint32_t>(entries.size()));
    // Images start right after the directory, so with one entry the first is at 6 + 16 = 22. The
    // tests that alter single bytes count from that position.
    uint32_t offset = 6 + 16 * static_cast<uint32_t>(entries.size());
    for (const TEntry& e : entries) {
        // The directory holds each dimension in one byte, where 0 stands for 256.
        b.push_back(static_cast<uint8_t>(e.Width));
        b.push_back(static_cast<uint8_t>(e.Height));
        Put16(b, 0);
        Put16(b, 1);
        // The directory's depth stays 0, so an image's depth is stated only in its own header.
        Put16(b, 0);
        Put32(b, static_cast<uint32_t>(e.Image.size()));
        Put32(b, offset);
        offset += static_cast<uint32_t>(e.Image.size());
    }
    for (const TEntry& e : entries) b.insert(b.end(), e.Image.begin(), e.Image.end());
    return b;
}

void Load(TIcon& icon, const std::vector<uint8_t>& bytes) {
    TMemoryStream stream(bytes);
    icon.LoadFromStream(stream);
}

// Gives the message of a refused load, or "loaded". An exception of an unrelated type is not
// caught here and fails the calling test.
std::string LoadError(const std::vector<uint8_t>& bytes) {
    TIcon icon;
    try {
        Load(icon, bytes);
    } catch (const EInvalidGraphic& e) {
        return e.Message();
    }
    return "loaded";
}

// A 2 x 2 24-bit icon: red, green / blue, white; the white pixel masked.
std::vector<uint8_t> SmallIcon() {
    // The image takes 40 bytes of header, two colour rows of 8 and two mask rows of 4, 64 in all;
    // with the 22 bytes before it the file has 86.
    const uint32_t colors[2][2] = {{0xFF0000, 0x00FF00}, {0x0000FF, 0xFFFFFF}};
    return IconFile({{2, 2, IconBitmap(2, 2, 24, {}, [&](int x, int y) { return colors[y][x]; },
                                       [](int x, int y) { return x == 1 && y == 1 ? 1u : 0u; })}});
}

TEST(IconLoad, RefusesBrokenDirectories) {
    const std::vector<uint8_t> good = SmallIcon();
    struct TCase {
        const char* What;
        std::vector<uint8_t> Bytes;
    };
    // Most cases change one thing in the good file. In its single entry, bytes 14 to 17 are the
    // image's size and 18 to 21 its offset; in the image at 22, the width is at 4 to 7 and the
    // depth at 14. The offset 0xFFFFFFF0 plus the size 64 would wrap to 48 in 32 bits and seem to
    // lie inside the file.
    std::vector<TCase> cases = {
        {"fewer than six bytes", {0, 0, 1, 0, 1}},
        {"type 2, a cursor", IconFile({{2, 2, std::vector<uint8_t>(good.begin() + 22, good.end())}}, 2)},
        {"type above 2", IconFile({{2, 2, std::vector<uint8_t>(good.begin() + 22, good.end())}}, 7)},
        {"no entries", {0, 0, 1, 0, 0, 0}},
        {"directory cut short", std::vector<uint8_t>(good.begin(), good.begin() + 14)},
        {"image cut short", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"no image bytes", [&] { auto b = good; b[14] = b[15] = b[16] = b[17] = 0; return b; }()},
        {"offset past the end", [&] { auto b = good; b[18] = 0xF0; b[19] = 0xFF; b[20] = 0xFF; b[21] = 0xFF; return b; }()},
        {"depth 3", [&] { auto b = good; b[22 + 14] = 3; return b; }()},
        {"negative width", [&] { auto b = good; b[22 + 7] = 0x80; return b; }()},
        {"colour rows missing", [&] {
             // The size field is lowered to 44 to agree with the shortened file, so the refusal
             // must come from the rows: 4 bytes are left where the colours alone need 16.
             auto b = good;
             b.resize(22 + 40 + 4);
             b[14] = 44;
             return b;
         }()},
    };
    for (const TCase& c : cases) EXPECT_EQ(LoadError(c.Bytes), SInvalidIcon) << c.What;
    // The unaltered file has to load, or the refusals above would prove nothing about the altered
    // bytes.
    EXPECT_EQ(LoadError(good), "loaded");
    EXPECT_EQ(LoadError(test::ReadFileBytes(test::TestDataPath("ico/cursor-type2-horse.ico"))), SInvalidIcon);
}

TEST(IconLoad, AFailedLoadKeepsTheOldImage) {
    TIcon icon;
    Load(icon, SmallIcon());
    // A bare header of type 2 that announces one entry. The icon must still hold the 2 x 2 image
    // afterwards, so a load may not replace it before the new data has been accepted.
    EXPECT_THROW(Load(icon, {0, 0, 2, 0, 1, 0}), EInvalidGraphic);
    EXPECT_EQ(icon.Width(), 2);
    EXPECT_FALSE(icon.Empty());
}

TEST(IconChoice, ExactSizeThenDepthThenNearestLargerSize) {
    // Varies size and depth alone; a default TIconEntry{} serves as the unusable entry in the last
    // cases.
    const auto entry = [](int w, int h, int bits) { return TIconEntry{0, 1, w, h, bits, false, true}; };
    struct TCase {
        const char* What;
        std::vector<TIconEntry> Entries;
        int Display;
        int Expected;
    };
    // The wanted size is 32 x 32 throughout. On an 8-bit display the depths 4, 32 and 8 give index
    // 2, since 32 is too deep and 8 beats 4; a 32-bit display takes index 1. Without a usable
    // entry the result is -1, which callers must check before indexing.
    const std::vector<TCase> cases = {
        {"exact size beats depth", {entry(48, 48, 32), entry(32, 32, 4), entry(16, 16, 32)}, 32, 1},
        {"deepest among exact sizes", {entry(32, 32, 4), entry(32, 32, 32), entry(32, 32, 8)}, 32, 1},
        {"deepest the display shows", {entry(32, 32, 4), entry(32, 32, 32), entry(32, 32, 8)}, 8, 2},
        {"shallowest of those too deep", {entry(32, 32, 32), entry(32, 32, 24)}, 8, 1},
        {"without the size, the deepest colour", {entry(48, 48, 8), entry(16, 16, 32)}, 32, 1},
        {"then the nearest larger size", {entry(16, 16, 8), entry(256, 256, 8), entry(48, 48, 8)}, 32, 2},
        {"then the nearest smaller size", {entry(16, 16, 8), entry(24, 24, 8)}, 32, 1},
        {"directory order breaks ties", {entry(32, 32, 8), entry(32, 32, 8)}, 32, 0},
        {"unusable entries are passed over", {TIconEntry{}, entry(16, 16, 1)}, 32, 1},
        {"nothing usable", {TIconEntry{}}, 32, -1},
    };
    for (const TCase& c : cases) EXPECT_EQ(ChooseIconEntry(c.Entries, c.Display), c.Expected) << c.What;
}

TEST(IconChoice, TheDisplayIsTheDecodeContexts) {
    const auto image = [](int bits) {
        // A full table for indexed depths, 16 entries at 4 bits, and none at 32 bits, where pixels
        // carry their own colours.
        const std::vector<uint32_t> table(bits <= 8 ? 1u << bits : 0, 0);
        return IconBitmap(32, 32, bits, table, [](int, int) { return 0u; }, [](int, int) { return 0u; });
    };
    const std::vector<uint8_t> bytes = IconFile({{32, 32, image(4)}, {32, 32, image(32)}});
    TDecodeContext lowColor;
    lowColor.DisplayBitsPerPixel = 8;
    TIcon icon;
    Load(icon, bytes);
    EXPECT_EQ(icon.ChosenEntry(), 1);
    // The choice is made during a load, so the same bytes are loaded again: the 32-bit image won
    // without a context, and the 4-bit one wins on an 8-bit display.
    icon.SetDecodeContext(&lowColor);
    Load(icon, bytes);
    EXPECT_EQ(icon.ChosenEntry(), 0);
}

// The chosen image is refused by the decode context's limits before it is decoded: a PNG image
// claiming 20000 × 20000 never reaches the PNG decoder (1.6 GB), a bitmap image at the limits
// loads.
TEST(IconLoad, TheDecodeContextsLimitsRefuseTheChosenImage) {
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    // Appends width, then height, as big-endian 32-bit numbers: 20000 is 0x4E20, stored as 00 00
    // 4E 20.
    for (int i = 0; i < 2; ++i) png.insert(png.end(), {0, 0, 20'000 >> 8, 20'000 & 0xFF});
    // Depth 8 and colour type 6 (red, green, blue, alpha), three zero method bytes and four bytes
    // in the checksum's place. No pixel data follows, so the size in the message can come only
    // from this header.
    png.insert(png.end(), {8, 6, 0, 0, 0, 0, 0, 0, 0});
    const std::vector<uint8_t> hugePng = IconFile({{0, 0, png}});
    const std::vector<uint8_t> small = SmallIcon();  // 2 × 2, 16 bytes at 32 bits
    // Limits are inclusive: 4 pixels pass a limit of 4 and fail one of 3. Bytes are counted for
    // the decoded 32-bit pixels, 2 × 2 × 4 = 16, not for the 24-bit rows in the file.
    const test::TLimitCase<std::vector<uint8_t>> cases[] = {
        {"a PNG image's pixels", hugePng, &TDecodeLimits::MaxPixels, 1'000'000,
         "The picture has 20000 × 20000 pixels, more than the limit of 1000000"},
        {"pixels", small, &TDecodeLimits::MaxPixels, 3, "The picture has 2 × 2 pixels, more than the limit of 3"},
        {"pixels, met", small, &TDecodeLimits::MaxPixels, 4, ""},
        {"bytes", small, &TDecodeLimits::MaxBytes, 15, SOutOfResources},
        {"bytes, met", small, &TDecodeLimits::MaxBytes, 16, ""},
    };
    for (const auto& c : cases) {
        const TDecodeContext context = test::ContextOf(c);
        TIcon icon;
        icon.SetDecodeContext(&context);
        std::string result;
        try {
            Load(icon, c.File);
        } catch (const EOutOfResources& e) {
            result = e.Message();
        }
        EXPECT_EQ(result, c.Error) << c.What;
    }
}

TEST(IconLoad, SizeIsTheChosenImagesOwn) {
    // The directory claims 200 x 100; the image header says 3 x 1.
    std::vector<uint8_t> bytes =
        IconFile({{200, 100, IconBitmap(3, 1, 8, std::vector<uint32_t>(256, 0), [](int, int) { return 1u; },
                                        [](int, int) { return 0u; })}});
    TIcon icon;
    Load(icon, bytes);
    EXPECT_EQ(icon.Width(), 3);
    EXPECT_EQ(icon.Height(), 1);
    EXPECT_THROW(icon.SetWidth(5), EInvalidGraphicOperation);
    // Saving returns the loaded bytes unchanged, even the directory's mistaken 200 x 100, so
    // nothing is rebuilt from the decoded image.
    TMemoryStream out;
    icon.SaveToStream(out);
    EXPECT_EQ(out.Bytes(), bytes);
}

TEST(IconDraw, PaintsThroughTheMaskUnscaledAtTheTopLeftCorner) {
    // 4-bit, 2 x 2: index 1 (red), 2 (black, masked: the surface shows), 3 (white, masked:
    // the surface is inverted), 0 (blue).
    std::vector<uint32_t> table = {0x0000FF, 0xFF0000, 0x000000, 0xFFFFFF};
    // A 4-bit image needs all 16 table entries; with fewer, the colour rows would start too early
    // and be read as colours of the table.
    table.resize(16);
    const uint32_t index[2][2] = {{1, 2}, {3, 0}};
    TIcon icon;
    Load(icon, IconFile({{2, 2, IconBitmap(2, 2, 4, table, [&](int x, int y) { return index[y][x]; },
                                           [](int x, int y) { return x + y > 0 ? 1u : 0u; })}}));
    auto bitmap = Surface(4, 4, RGB(10, 200, 30));
    // The rectangle's size does not matter; the image lands at (1, 2) and is clipped below.
    bitmap->Canvas().StretchDraw(TRect{1, 2, 40, 40}, icon);
    TCanvas& c = bitmap->Canvas();
    EXPECT_EQ(c.Pixel(1, 2), RGB(255, 0, 0));
    EXPECT_EQ(c.Pixel(2, 2), RGB(10, 200, 30));
    // A masked pixel keeps the surface and XORs its colour into it: white over (10, 200, 30) gives
    // 255 less each channel, (245, 55, 225).
    EXPECT_EQ(c.Pixel(1, 3), RGB(245, 55, 225));
    // The blue pixel is masked as well, since x + y = 2, so it is XORed and not painted.
    EXPECT_EQ(c.Pixel(2, 3), RGB(0, 0, 255) ^ RGB(10, 200, 30));
    EXPECT_EQ(c.Pixel(0, 2), RGB(10, 200, 30));
    // Scaled to the rectangle, the image would cover this pixel too; its unchanged colour shows
    // that the size was ignored.
    EXPECT_EQ(c.Pixel(3, 2), RGB(10, 200, 30));

    const std::unique_ptr<TBitmap> mask = icon.MaskBitmap();
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(mask->PixelFormat(), TBitmapPixelFormat::px1Bit);
    EXPECT_EQ(mask->Canvas().Pixel(0, 0), clBlack);
    EXPECT_EQ(mask->Canvas().Pixel(1, 0), clWhite);
    EXPECT_EQ(mask->Canvas().Pixel(0, 1), clWhite);
}

TEST(IconDraw, BlendsThroughAUsedAlphaChannel) {
    // 32-bit: alpha 255, 128, 0 and 64 over a grey surface.
    const uint32_t argb[4] = {0xFF204060, 0x80FF0000, 0x00123456, 0x40FFFFFF};
    TIcon icon;
    Load(icon, IconFile({{2, 2, IconBitmap(2, 2, 32, {}, [&](int x, int y) { return argb[2 * y + x]; },
                                           [](int, int) { return 1u; })}}));
    EXPECT_TRUE(icon.Image().AlphaUsed);
    auto bitmap = Surface(2, 2, RGB(100, 100, 100));
    bitmap->Canvas().Draw(0, 0, icon);
    TCanvas& c = bitmap->Canvas();
    EXPECT_EQ(c.Pixel(0, 0), RGB(0x20, 0x40, 0x60));
    // Each channel is source and surface weighted by alpha: (255 × 128 + 100 × 127) / 255 rounds
    // to 178, and (0 × 128 + 100 × 127) / 255 to 50.
    EXPECT_EQ(c.Pixel(1, 0), RGB(178, 50, 50));
    EXPECT_EQ(c.Pixel(0, 1), RGB(100, 100, 100));
    // Alpha 64: (255 × 64 + 100 × 191) / 255 rounds to 139.
    EXPECT_EQ(c.Pixel(1, 1), RGB(139, 139, 139));
    // The mask follows alpha, not the all-set AND mask: see-through below half.
    const std::unique_ptr<TBitmap> mask = icon.MaskBitmap();
    EXPECT_EQ(mask->Canvas().Pixel(0, 0), clBlack);
    EXPECT_EQ(mask->Canvas().Pixel(1, 0), clBlack);
    EXPECT_EQ(mask->Canvas().Pixel(0, 1), clWhite);
    // The 1-bit mask cannot hold partial cover, so alpha 64 counts as see-through here although
    // drawing blends it, while 128 counts as solid.
    EXPECT_EQ(mask->Canvas().Pixel(1, 1), clWhite);
}

TEST(IconDraw, AnEmptyIconDrawsNothingAndHasNoMask) {
    TIcon icon;
    auto bitmap = Surface(2, 2, clRed);
    bitmap->Canvas().Draw(0, 0, icon);
    EXPECT_EQ(bitmap->Canvas().Pixel(0, 0), clRed);
    // Without an image the mask is a null pointer, which callers must test for before using it.
    EXPECT_EQ(icon.MaskBitmap(), nullptr);
    EXPECT_TRUE(icon.Empty());
}

// ---- The shared icons against Pillow's decoding of the same directory entry ----

using test::Fnv;
using test::TIconReference;

// Runs once for each row of kIconReferences, with the PNG unit started once for the whole suite
// and not for each icon.
class IconReferenceTest : public ::testing::TestWithParam<TIconReference> {
protected:
    static void SetUpTestSuite() {
        // PNG-compressed images decode through the PNG unit, which keeps their alpha.
        if (TFileFormatsList::Instance().FindExt("png") == nullptr) {
            InitializePNGUnit();
            unitsStarted_ = true;
        }
    }
    // Stops the unit only if this suite started it; one that was already registered stays for its
    // owner.
    static void TearDownTestSuite() {
        if (unitsStarted_) FinalizePNGUnit();
        unitsStarted_ = false;
    }
    static inline bool unitsStarted_ = false;
};

TEST_P(IconReferenceTest, ChosenImageMatchesAnIndependentDecoder) {
    const TIconReference& ref = GetParam();
    TIcon icon;
    icon.LoadFromFile(test::TestDataPath(std::string("ico/") + ref.File));
    EXPECT_EQ(icon.ChosenEntry(), ref.Entry);
    // The size must match before the loops, which index the pixels and the expected rows by the
    // reference's width and height.
    ASSERT_EQ(icon.Width(), ref.Width);
    ASSERT_EQ(icon.Height(), ref.Height);
    const TIconImage& image = icon.Image();
    // A PNG decoder that keeps no alpha can only be held to the colours.
    const bool colorsOnly = image.Png && IconPNGDecoder() == nullptr;
    const std::unique_ptr<TBitmap> mask = icon.MaskBitmap();
    ASSERT_EQ(ref.MaskedRows.size(), static_cast<size_t>(ref.Height));
    for (int y = 0; y < ref.Height; ++y) {
        std::vector<uint8_t> masked, rgb;
        for (int x = 0; x < ref.Width; ++x) {
            // Pixels lie row by row from the top, each as 0xAARRGGBB.
            const uint32_t p = image.Pixels[static_cast<size_t>(y) * ref.Width + x];
            const uint8_t r = static_cast<uint8_t>(p >> 16), g = static_cast<uint8_t>(p >> 8), b = static_cast<uint8_t>(p);
            const bool seeThrough = image.Transparent(x, y);
            EXPECT_EQ(mask->Canvas().Pixel(x, y), seeThrough ? clWhite : clBlack);
            // See-through pixels are hashed as zeros, so colours hidden under them cannot cause a
            // mismatch. The others get 255, so partial alpha is not compared here.
            const std::vector<uint8_t> px = seeThrough ? std::vector<uint8_t>{0, 0, 0, 0} : std::vector<uint8_t>{r, g, b, 255};
            masked.insert(masked.end(), px.begin(), px.end());
            rgb.insert(rgb.end(), {r, g, b});
        }
        if (colorsOnly)
            EXPECT_EQ(Fnv(rgb), ref.ColorRows[static_cast<size_t>(y)]) << "row " << y;
        else
            EXPECT_EQ(Fnv(masked), ref.MaskedRows[static_cast<size_t>(y)]) << "row " << y;
    }
}

INSTANTIATE_TEST_SUITE_P(SharedIcons, IconReferenceTest, ::testing::ValuesIn(test::kIconReferences),
                         [](const ::testing::TestParamInfo<TIconReference>& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, and they must be unique: two files whose names differ only
                             // in punctuation would clash.
                             return test::IconTestName(info.param);
                         });

// The PNG unit can hand over a decoder that keeps alpha; transparency then follows it.
TEST(IconPng, AnInstalledDecoderGivesAlpha) {
    // Kept to be put back after each replacement; without that, later tests would get a stub's
    // fixed pixels for any PNG image.
    const TIconPNGDecoder previous = IconPNGDecoder();
    SetIconPNGDecoder([](std::span<const uint8_t>, int32_t& w, int32_t& h, std::vector<uint32_t>& pixels) {
        w = 2;
        h = 1;
        // Alpha 0xFF is solid; 0x10 is 16, below half, so the second pixel counts as see-through.
        pixels = {0xFF112233, 0x10445566};
        return true;
    });
    // A header for 2 x 1 pixels without image data is enough, as the stub never looks at the
    // bytes.
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                0, 0, 0, 2, 0, 0, 0, 1, 8, 6, 0, 0, 0, 0, 0, 0, 0};
    TIcon icon;
    Load(icon, IconFile({{2, 1, png}}));
    SetIconPNGDecoder(previous);
    EXPECT_EQ(icon.Width(), 2);
    EXPECT_TRUE(icon.Image().AlphaUsed);
    EXPECT_FALSE(icon.Image().Transparent(0, 0));
    EXPECT_TRUE(icon.Image().Transparent(1, 0));
    // A decoder that disagrees with the header's size makes the icon invalid.
    SetIconPNGDecoder([](std::span<const uint8_t>, int32_t& w, int32_t& h, std::vector<uint32_t>& pixels) {
        // The stub reports success but 1 x 1 against the header's 2 x 1, so the size has to be
        // checked apart from the returned flag.
        w = h = 1;
        pixels = {0};
        return true;
    });
    EXPECT_EQ(LoadError(IconFile({{2, 1, png}})), SInvalidIcon);
    SetIconPNGDecoder(previous);
}

// The PNG unit's decoder against Qt's reader of the same files: alpha from the alpha channel (8
// and 16 bits, plain and interlaced), from palette alphas and from the one transparent grey or
// colour value. Qt rounds 16-bit alpha where the codec takes the high byte, and it ignores the
// transparent colour of 16-bit colour images: that file is held to its 8-bit twin. (Colours are
// the PNG codec's own, gamma applied, and tested with it.)
TEST(IconPng, ThePngUnitsDecoderKeepsEveryKindOfAlpha) {
    // The unit must be started before the decoder is fetched, and is stopped only after the last
    // case has used it.
    InitializePNGUnit();
    const TIconPNGDecoder decode = IconPNGDecoder();
    ASSERT_NE(decode, nullptr);
    struct TCase {
        const char* File;
        const char* Reference;
        bool SeeThrough;
    };
    // SeeThrough tells whether some pixel must have alpha 0. The two false rows catch a decoder
    // that makes pixels vanish in images without transparency.
    const TCase cases[] = {
        {"basn4a08.png", "basn4a08.png", true}, {"basn4a16.png", "basn4a16.png", true},
        {"basn6a08.png", "basn6a08.png", true}, {"basn6a16.png", "basn6a16.png", true},
        {"basi4a08.png", "basi4a08.png", true}, {"basi6a16.png", "basi6a16.png", true},
        {"tbbn3p08.png", "tbbn3p08.png", true}, {"tm3n3p02.png", "tm3n3p02.png", true},
        {"tbbn0g04.png", "tbbn0g04.png", true}, {"tbwn0g16.png", "tbwn0g16.png", true},
        {"tbrn2c08.png", "tbrn2c08.png", true}, {"tbbn2c16.png", "tbrn2c08.png", true},
        {"tp0n2c08.png", "tp0n2c08.png", false}, {"basn3p04.png", "basn3p04.png", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.File);
        const std::vector<uint8_t> bytes = test::ReadFileBytes(test::TestDataPath(std::string("png/") + c.File));
        int32_t w = 0, h = 0;
        std::vector<uint32_t> pixels;
        ASSERT_TRUE(decode(bytes, w, h, pixels));
        const QImage expected = QImage(QString::fromStdString(test::TestDataPath(std::string("png/") + c.Reference)))
                                    .convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(w, expected.width());
        ASSERT_EQ(h, expected.height());
        int wrongAlpha = 0, seeThrough = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int alpha = static_cast<int>(pixels[static_cast<size_t>(y) * w + x] >> 24);
                // A difference of 1 is allowed for the rounding: 16-bit alpha 0x12FF is 0x12 by
                // its high byte but 0x13 when rounded. Wrong pixels are counted, so a bad file
                // gives one failure and not one for each pixel.
                wrongAlpha += std::abs(alpha - qAlpha(expected.pixel(x, y))) > 1;
                seeThrough += alpha == 0;
            }
        EXPECT_EQ(wrongAlpha, 0);
        EXPECT_EQ(seeThrough > 0, c.SeeThrough);
    }
    FinalizePNGUnit();
}

TEST(IconConvert, OnlyGifTakesAnIcon) {
    TIcon icon;
    Load(icon, SmallIcon());
    TBitmap bitmap;
    try {
        bitmap.Assign(&icon);
        // Reached only if Assign returns, so a silent conversion fails the test too.
        FAIL() << "assigned";
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "Cannot assign a TIcon to a TBitmap");
    }
}

}  // namespace
}  // namespace varnel

// Other formats into GIF and GIF into bitmaps, checked with giflib as the independent decoder of
// what we write and of the GIF files we read.
#include <gtest/gtest.h>

#include <functional>

#include "GifTestSupport.h"
#include "../color/ColorTestUtil.h"
#include "FrameTestUtil.h"
#include "graphics/JPEGImage.h"
#include "platform/Exceptions.h"
#include "png/PNGImage.h"
#include "support/TestSupport.h"

namespace varnel {
namespace {

using test::Bytes;
using test::RefGif;

template <class Graphic>
std::unique_ptr<Graphic> Load(const std::string& relative) {
    auto graphic = std::make_unique<Graphic>();
    graphic->LoadFromFile(test::TestDataPath(relative));
    return graphic;
}

// The source's pixels as colours, read from a 24-bit copy.
std::vector<TColor> SourceColors(TGraphic& source) {
    TBitmap copy;
    copy.Assign(&source);
    copy.SetPixelFormat(TBitmapPixelFormat::px24Bit);
    return test::Colors24(copy);
}

RefGif SaveAndDecode(TGIFImage& gif) {
    const Bytes bytes = test::SaveGif(gif);
    RefGif ref = test::DecodeWithGiflib(bytes);
    EXPECT_TRUE(ref.Ok) << "giflib error " << ref.Error;
    return ref;
}

std::vector<TColor> CubeTable() {
    std::vector<TColor> table;
    for (int i = 0; i < 256; ++i)
        table.push_back(i < 216 ? RGB(uint8_t(51 * (i / 36)), uint8_t(51 * (i / 6 % 6)), uint8_t(51 * (i % 6))) : clBlack);
    return table;
}

// With the default settings every true-colour source becomes one frame of cube indices with the
// cube (and 40 blacks) as its local table, in a GIF87a file. Real photos among them.
TEST(GIFConversionTest, TrueColourSourcesBecomeCubeIndices) {
    struct Case {
        const char* file;
        std::function<std::unique_ptr<TGraphic>(const std::string&)> load;
    };
    const auto jpeg = [](const std::string& f) -> std::unique_ptr<TGraphic> { return Load<TJPEGImage>(f); };
    const auto bmp = [](const std::string& f) -> std::unique_ptr<TGraphic> { return Load<TBitmap>(f); };
    const auto png = [](const std::string& f) -> std::unique_ptr<TGraphic> { return Load<TPNGImage>(f); };
    const Case cases[] = {
        {"bmp/g/rgb24.bmp", bmp},
        {"bmp/g/rgb32.bmp", bmp},
        {"jpeg/baseline-444_rocket_640x427.jpg", jpeg},
        {"jpeg/baseline-422-exif-comment_640x428.jpg", jpeg},
        {"png/basn2c08.png", png},
        {"png/basn6a16.png", png},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        auto source = c.load(c.file);
        const std::vector<TColor> colors = SourceColors(*source);
        TGIFImage gif;
        gif.Assign(source.get());
        ASSERT_EQ(gif.FrameCount(), 1);
        EXPECT_EQ(gif.Width(), source->Width());
        EXPECT_EQ(gif.Height(), source->Height());
        const RefGif ref = SaveAndDecode(gif);
        EXPECT_EQ(ref.Version, "87a");
        EXPECT_TRUE(ref.GlobalColors.empty());
        ASSERT_EQ(ref.Frames.size(), 1u);
        const test::RefFrame& frame = ref.Frames[0];
        EXPECT_TRUE(frame.HasLocalTable);
        EXPECT_EQ(frame.Colors, CubeTable());
        ASSERT_EQ(frame.Indices.size(), colors.size());
        int wrong = 0;
        for (size_t i = 0; i < colors.size(); ++i)
            if (frame.Indices[i] != test::CubeIndex(colors[i])) ++wrong;
        EXPECT_EQ(wrong, 0);
    }
}

// Palette sources keep their own colour table and indices.
TEST(GIFConversionTest, PaletteSourcesKeepTableAndIndices) {
    for (const char* file : {"bmp/g/pal8.bmp", "bmp/g/pal4.bmp", "bmp/g/pal1.bmp", "png/basn3p08.png", "png/basn3p02.png"}) {
        SCOPED_TRACE(file);
        std::unique_ptr<TBitmap> source =
            std::string(file).ends_with(".png") ? std::unique_ptr<TBitmap>(Load<TPNGImage>(file)) : Load<TBitmap>(file);
        std::vector<TColor> table;
        for (const TRGBQuad& q : source->Storage().ColorTable()) table.push_back(ColorOf(q));
        std::vector<uint8_t> indices;
        for (int32_t y = 0; y < source->Height(); ++y)
            for (int32_t x = 0; x < source->Width(); ++x) indices.push_back(uint8_t(source->Storage().PixelValue(x, y)));
        TGIFImage gif;
        gif.Assign(source.get());
        const RefGif ref = SaveAndDecode(gif);
        ASSERT_EQ(ref.Frames.size(), 1u);
        // The file pads the table to a power of two with black.
        std::vector<TColor> padded = table;
        while (padded.size() < ref.Frames[0].Colors.size()) padded.push_back(clBlack);
        EXPECT_EQ(ref.Frames[0].Colors, padded);
        EXPECT_EQ(ref.Frames[0].Indices, indices);
    }
}

// A source with a transparent colour gets a control extension naming a transparent index that
// its transparent pixels take; every other pixel keeps its (cube) colour.
TEST(GIFConversionTest, TransparentSourcesGetAControlExtension) {
    for (const char* file : {"png/tbrn2c08.png", "png/tbgn2c16.png", "bmp/g/pal8.bmp"}) {
        SCOPED_TRACE(file);
        std::unique_ptr<TBitmap> source;
        if (std::string(file).ends_with(".png")) {
            source = Load<TPNGImage>(file);
        } else {
            // The bottom-left pixel's colour is see-through.
            source = Load<TBitmap>(file);
            source->SetTransparent(true);
        }
        ASSERT_TRUE(source->Transparent());
        const TColor see = source->TransparentColor();
        const bool indexed = source->PixelFormat() == TBitmapPixelFormat::px8Bit;
        const std::vector<TColor> colors = SourceColors(*source);
        TGIFImage gif;
        gif.Assign(source.get());
        const RefGif ref = SaveAndDecode(gif);
        EXPECT_EQ(ref.Version, "89a");
        ASSERT_EQ(ref.Frames.size(), 1u);
        const test::RefFrame& frame = ref.Frames[0];
        ASSERT_EQ(frame.Extensions.size(), 1u);
        ASSERT_EQ(frame.Extensions[0].first, 0xF9);
        const Bytes& control = frame.Extensions[0].second;
        ASSERT_EQ(control.size(), 4u);
        EXPECT_EQ(control[0] & 1, 1);
        const uint8_t transparent = control[3];
        EXPECT_EQ(frame.Colors.at(transparent), clBlack);
        int wrong = 0, seeThrough = 0;
        for (size_t i = 0; i < colors.size(); ++i) {
            if (colors[i] == see) {
                ++seeThrough;
                if (frame.Indices[i] != transparent) ++wrong;
            } else {
                const TColor expected =
                    indexed ? colors[i] : CubeTable()[size_t(test::CubeIndex(colors[i]))];
                if (frame.Indices[i] == transparent || frame.Colors.at(frame.Indices[i]) != expected) ++wrong;
            }
        }
        EXPECT_GT(seeThrough, 0);
        EXPECT_EQ(wrong, 0);
    }
}

// A GIF file read with giflib: frame 0's colours over a screen whose other pixels are `outside`.
std::vector<TColor> ScreenColors(const RefGif& ref, TColor outside) {
    std::vector<TColor> colors(size_t(ref.Width) * size_t(ref.Height), outside);
    const test::RefFrame& f = ref.Frames.at(0);
    for (int y = 0; y < f.Height; ++y)
        for (int x = 0; x < f.Width; ++x)
            if (f.Left + x < ref.Width && f.Top + y < ref.Height)
                colors[size_t(f.Top + y) * size_t(ref.Width) + size_t(f.Left + x)] =
                    f.Colors.at(f.Indices[size_t(y) * size_t(f.Width) + size_t(x)]);
    return colors;
}

std::vector<TColor> BitmapColors(TBitmap& bitmap) {
    std::vector<TColor> colors(size_t(bitmap.Width()) * size_t(bitmap.Height()));
    for (int32_t y = 0; y < bitmap.Height(); ++y)
        bitmap.Storage().ReadColors(y, 0, bitmap.Width(), colors.data() + size_t(y) * size_t(bitmap.Width()));
    return colors;
}

// GIF to BMP and PNG give the first frame: as an 8-bit image with the frame's colour table when
// it covers the screen, else painted at its place into a bitmap of the screen's size.
TEST(GIFConversionTest, GifGivesItsFirstFrameAsABitmap) {
    struct Case {
        const char* file;
        bool covers;
    };
    const Case cases[] = {
        {"gif/real/earthris.gif", true},
        {"gif/peterdn-gif-test-suite/gifs/animated_loop.gif", true},
        {"gif/pygif-test-suite/local-color-table.gif", true},
        {"gif/pygif-test-suite/image-inside-bg.gif", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Bytes bytes = test::ReadFileBytes(test::TestDataPath(c.file));
        const RefGif ref = test::DecodeWithGiflib(bytes);
        ASSERT_TRUE(ref.Ok);
        const test::RefFrame& first = ref.Frames.at(0);
        ASSERT_EQ(first.Width == ref.Width && first.Height == ref.Height, c.covers);
        auto gif = test::LoadGif(bytes);
        const std::vector<TColor> expected = ScreenColors(ref, clWhite);

        TBitmap bitmap;
        bitmap.Assign(gif->Image.get());
        EXPECT_EQ(bitmap.Width(), ref.Width);
        EXPECT_EQ(bitmap.Height(), ref.Height);
        EXPECT_EQ(BitmapColors(bitmap), expected);
        if (c.covers) {
            EXPECT_EQ(bitmap.PixelFormat(), TBitmapPixelFormat::px8Bit);
            EXPECT_EQ(test::Indices(bitmap), first.Indices);
            const std::vector<TRGBQuad>& table = bitmap.Storage().ColorTable();
            for (size_t i = 0; i < first.Colors.size(); ++i) EXPECT_EQ(ColorOf(table.at(i)), first.Colors[i]) << i;
        }

        // Through the files: BMP and PNG read back give the same pixels.
        TMemoryStream bmpFile;
        bitmap.SaveToStream(bmpFile);
        bmpFile.SetPosition(0);
        TBitmap bmpBack;
        bmpBack.LoadFromStream(bmpFile);
        EXPECT_EQ(BitmapColors(bmpBack), expected);

        TPNGImage png;
        png.Assign(gif->Image.get());
        TMemoryStream pngFile;
        png.SaveToStream(pngFile);
        pngFile.SetPosition(0);
        TPNGImage pngBack;
        pngBack.LoadFromStream(pngFile);
        EXPECT_EQ(BitmapColors(pngBack), expected);
    }
}

// Every shared test GIF that loads (the broken ones included) becomes a bitmap of its screen's
// size, plain and dithered, or fails with a clear error.
TEST(GIFConversionTest, EveryTestGifBecomesABitmapOrFailsCleanly) {
    const auto files = test::TestDataFiles("gif", "gif");
    ASSERT_GT(files.size(), 100u);
    int converted = 0;
    for (const auto& path : files) {
        SCOPED_TRACE(path.string());
        for (bool dithered : {false, true}) {
            std::unique_ptr<test::LoadedGif> gif;
            try {
                gif = test::LoadGif(test::ReadFileBytes(path));
            } catch (const Exception&) {
                continue;
            }
            if (dithered) gif->Image->SetDrawFlags(dfDither | dfTransparent);
            TBitmap bitmap;
            try {
                bitmap.Assign(gif->Image.get());
            } catch (const Exception& e) {
                EXPECT_FALSE(std::string(e.what()).empty());
                continue;
            }
            if (gif->Image->Empty() || gif->Image->FrameAt(0)->IsEmpty()) continue;
            EXPECT_EQ(bitmap.Width(), gif->Image->Width());
            EXPECT_EQ(bitmap.Height(), gif->Image->Height());
            ++converted;
        }
    }
    // Of 104 files, twice: all but the few without a frame to show or that do not load.
    EXPECT_GT(converted, 150);
}

TEST(GIFConversionTest, ImageBitmapIsCachedAndDroppedWithTheImage) {
    TGIFImage gif;
    EXPECT_EQ(gif.ImageBitmap(), nullptr);
    test::AddFrame(gif, 2, {0, 1}, {clRed, clBlue});
    TBitmap* bitmap = gif.ImageBitmap();
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(gif.ImageBitmap(), bitmap);
    // The image's palette is now the bitmap's.
    EXPECT_EQ(gif.Palette(), bitmap->Palette());
    int changes = 0;
    gif.OnChange = [&](void*) { ++changes; };
    bitmap->Changed(bitmap);
    EXPECT_EQ(changes, 1);
    gif.SetWidth(5);
    EXPECT_EQ(gif.ImageBitmapCache(), nullptr);
    bitmap = gif.ImageBitmap();
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->Width(), 5);
    EXPECT_EQ(BitmapColors(*bitmap), (std::vector<TColor>{clRed, clBlue, clWhite, clWhite, clWhite}));
    EXPECT_EQ(&gif.BlankImageBitmap(), bitmap);
}

TEST(GIFConversionTest, OtherDestinationsAndSourcesAreRefused) {
    TGIFImage gif;
    test::AddFrame(gif, 1, {0}, {clRed});
    TJPEGImage jpeg;
    try {
        jpeg.Assign(&gif);
        ADD_FAILURE() << "GIF became JPEG";
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "Cannot assign a TGIFImage to a TJPEGImage");
    }
    // An empty source gives one empty frame, which gives an empty bitmap.
    TBitmap empty;
    gif.Assign(&empty);
    ASSERT_EQ(gif.FrameCount(), 1);
    EXPECT_TRUE(gif.FrameAt(0)->IsEmpty());
    TBitmap bitmap;
    bitmap.Assign(&gif);
    EXPECT_TRUE(bitmap.Empty());
}

// Drawing without dfAnimate paints the first frame at its place, through its mask when dfTransparent
// is set.
TEST(GIFConversionTest, DrawPaintsTheFirstFrame) {
    for (TGIFDrawFlags flags : {TGIFDrawFlags(dfTransparent), TGIFDrawFlags(0)}) {
        TGIFImage gif;
        gif.SetDrawFlags(flags);
        gif.SetWidth(3);
        gif.SetHeight(1);
        test::AddFrame(gif, 2, {0, 1}, {clRed, clBlue}, 1, 1, 0);
        test::AddFrame(gif, 1, {0}, {clWhite});
        auto canvas = test::Bitmap24(6, 2, [](int32_t, int32_t) { return RGB(9, 9, 9); });
        gif.Draw(canvas->Canvas(), Rect(0, 0, 6, 2));
        const TColor last = (flags & dfTransparent) != 0 ? RGB(9, 9, 9) : clBlue;
        EXPECT_EQ(test::Colors24(*canvas), (std::vector<TColor>{RGB(9, 9, 9), RGB(9, 9, 9), clRed, clRed, last, last,
                                                                RGB(9, 9, 9), RGB(9, 9, 9), clRed, clRed, last, last}));
    }
}

}  // namespace
}  // namespace varnel

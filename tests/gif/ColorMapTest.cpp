// Colour tables: capacity, search order, file form, palettes and the usage sort.
#include <gtest/gtest.h>

#include "GifTestSupport.h"
#include "gif/GIFException.h"

namespace varnel {
namespace {

using test::Bytes;

// The result is the smallest bit count whose power of two holds that many colours: 16 gives 4 and
// 17 gives 5. One colour still needs a bit, and only an empty table gives 0.
TEST(GIFColorMap, BitsForColors) {
    const std::pair<int, int> cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {16, 4}, {17, 5}, {128, 7}, {129, 8}, {256, 8}};
    for (const auto& [count, bits] : cases) EXPECT_EQ(BitsForColors(count), bits) << count;
}

// The first append reserves 16 entries and the next step is taken only by the 17th, which brings
// 32.
TEST(GIFColorMap, CapacityGrowsBy16ThenMultiplesOf32) {
    TGIFColorMap table;
    EXPECT_EQ(table.Allocated(), 0);
    table.AppendColor(clRed);
    EXPECT_EQ(table.Allocated(), 16);
    for (int i = 1; i < 16; ++i) table.AppendColor(RGB(static_cast<uint8_t>(i), 0, 0));
    EXPECT_EQ(table.Allocated(), 16);
    table.AppendColor(clWhite);
    EXPECT_EQ(table.Allocated(), 32);

    // The same table is loaded three times. Its capacity follows the new count and not the earlier
    // size, so loading 2 entries after 256 brings it back down to 16. 33 entries need the second
    // multiple of 32, hence 64.
    const std::pair<int, int> loads[] = {{33, 64}, {256, 256}, {2, 16}};
    for (const auto& [count, allocated] : loads) {
        Bytes bytes(static_cast<size_t>(count) * 3, 7);
        TMemoryStream stream(bytes);
        table.LoadFromStream(stream, count);
        EXPECT_EQ(table.EntryCount(), count);
        EXPECT_EQ(table.Allocated(), allocated) << count;
    }
}

// A table holds at most 256 entries. The 257th append and the removals at -1 and 256, the indices
// just outside the table, must throw before anything has changed.
TEST(GIFColorMap, OverflowAndBadIndicesLeaveTheTableUnchanged) {
    TGIFColorMap table;
    for (int i = 0; i < 256; ++i) table.AppendColor(RGB(static_cast<uint8_t>(i), 1, 2));
    // The inner catch checks the message and rethrows, so that EXPECT_THROW can still check the
    // type. Without the rethrow the outer macro would report that nothing was thrown.
    EXPECT_THROW(
        try { table.AppendColor(clBlack); } catch (const GIFException& e) {
            EXPECT_STREQ(e.what(), "Color table overflow");
            throw;
        },
        GIFException);
    EXPECT_EQ(table.EntryCount(), 256);
    for (int index : {-1, 256}) {
        EXPECT_THROW(
            try { table.RemoveColor(index); } catch (const GIFException& e) {
                EXPECT_STREQ(e.what(), "Invalid color index");
                throw;
            },
            GIFException);
    }
    // Removal closes the gap: the entry that was at 1, with red 1, is now found at 0.
    table.RemoveColor(0);
    EXPECT_EQ(table.EntryCount(), 255);
    EXPECT_EQ(table.ColorAt(0), RGB(1, 1, 2));
}

// Red stands at 2 and at 7. An unsorted table answers with the last match, 7, a sorted one with
// the first. Code that looks up duplicate colours gets another index once the table has been
// sorted.
TEST(GIFColorMap, FindColorSearchOrderDependsOnSorting) {
    TGIFImage image;
    auto frame = std::make_unique<TGIFSubImage>(&image);
    TGIFLocalColorMap& table = frame->LocalTable();
    const TColor colors[] = {clBlack, clWhite, clRed, clBlue, 0x00FF00, 0x808080, 0x404040, clRed};
    for (TColor c : colors) table.AppendColor(c);
    EXPECT_EQ(table.FindColor(clRed), 7);
    EXPECT_EQ(table.FindColor(0x123456), -1);
    // A colour that is already present is answered by the same search, so this also gives 7.
    EXPECT_EQ(table.AppendUniqueColor(clRed), 7);

    // Every entry is used once, so the sort keeps all of them; afterwards the first red wins.
    frame->SetFrameBounds(0, 0, 8, 1);
    // Pixel x holds index x, so each of the eight entries is counted once, both reds included.
    for (int x = 0; x < 8; ++x) frame->PixelAt(x, 0) = static_cast<uint8_t>(x);
    EXPECT_TRUE(table.OptimizeTable());
    EXPECT_TRUE(table.Sorted());
    ASSERT_EQ(table.EntryCount(), 8);
    // Entries with equal counts may change places in the sort, so the place of the first red is
    // looked up instead of being fixed. Counting down leaves the lowest matching index in the
    // variable.
    int firstRed = -1;
    for (int i = 7; i >= 0; --i)
        if (table.ColorAt(i) == clRed) firstRed = i;
    EXPECT_EQ(table.FindColor(clRed), firstRed);
    // An append puts the new colour at the end without regard to its use, so the table no longer
    // counts as sorted.
    table.AppendColor(clWhite);
    EXPECT_FALSE(table.Sorted());
}

// An empty table has no entry to fall back on and throws. A filled one answers a bad index with
// its first colour and only warns through the image.
TEST(GIFColorMap, ColorAtOutsideTheTable) {
    TGIFImage image;
    std::vector<std::string> warnings;
    // The sender is the table itself, not the image whose handler is called.
    image.WarningHandler = [&](void* sender, int severity, const std::string& message) {
        EXPECT_EQ(sender, &image.ScreenHeader().GlobalTable());
        EXPECT_EQ(severity, 1);
        warnings.push_back(message);
    };
    TGIFColorMap& table = image.ScreenHeader().GlobalTable();
    EXPECT_THROW(
        try { table.ColorAt(0); } catch (const GIFException& e) {
            EXPECT_STREQ(e.what(), "Color table is empty");
            throw;
        },
        GIFException);
    for (TColor c : {clRed, clWhite, clBlue, clBlack}) table.AppendColor(c);
    // Whatever the calls so far have reported is dropped, so that the list below shows exactly one
    // warning for the bad index.
    warnings.clear();
    EXPECT_EQ(table.ColorAt(300), clRed);
    EXPECT_EQ(warnings, std::vector<std::string>{"Invalid color index"});
}

// The saved size is three bytes for each entry, after rounding the count up to a power of two of
// at least 2. So 1 colour takes 2 * 3 = 6 bytes, 5 take 8 * 3 = 24 and 129 take 256 * 3 = 768. An
// empty table writes nothing.
TEST(GIFColorMap, FileFormIsPaddedToAPowerOfTwo) {
    const std::pair<int, size_t> cases[] = {{0, 0}, {1, 6}, {2, 6}, {3, 12}, {5, 24}, {129, 768}};
    for (const auto& [count, size] : cases) {
        TGIFColorMap table;
        for (int i = 0; i < count; ++i) table.AppendColor(RGB(static_cast<uint8_t>(i + 1), 2, 3));
        TMemoryStream stream;
        table.SaveToStream(stream);
        ASSERT_EQ(stream.Bytes().size(), size) << count;
        if (count > 0) {
            EXPECT_EQ(stream.Bytes()[0], 1);
            EXPECT_EQ(stream.Bytes()[2], 3);
            // With 2 colours, 2 * 3 equals the size 6, so the last byte is the blue value 3 of a
            // real entry. With 3 colours, 9 is less than 12 and the last byte is zero padding.
            EXPECT_EQ(stream.Bytes().back(), count * 3 == static_cast<int>(size) ? 3 : 0);
        }
    }
}

// Four entries need 12 bytes and the stream has 10, so the load fails inside the last entry.
TEST(GIFColorMap, ShortTableDataIsAnError) {
    TGIFColorMap table;
    TMemoryStream stream(Bytes(10, 0));
    EXPECT_THROW(
        try { table.LoadFromStream(stream, 4); } catch (const GIFException& e) {
            EXPECT_STREQ(e.what(), "Premature end of data");
            throw;
        },
        GIFException);
}

// Quads hold blue first, palette entries and RGB hold red first. {1, 2, 3} must therefore come out
// as red 3, green 2, blue 1 on each way through the table.
TEST(GIFColorMap, PaletteAndDIBConversions) {
    TGIFColorMap table;
    EXPECT_EQ(table.MakePalette(), nullptr);
    const TRGBQuad quads[] = {{1, 2, 3, 0}, {4, 5, 6, 9}};
    table.LoadFromRGBQuads(quads);
    ASSERT_EQ(table.EntryCount(), 2);
    EXPECT_EQ(table.ColorAt(0), RGB(3, 2, 1));
    EXPECT_EQ(table.ColorAt(1), RGB(6, 5, 4));

    TPaletteHandle palette(table.MakePalette());
    const std::vector<TPaletteEntry> entries = PaletteEntries(palette.Get());
    ASSERT_EQ(entries.size(), 2u);
    // The flags are 4 for both entries, although the fourth bytes of the quads were 0 and 9: that
    // byte is not carried over.
    EXPECT_EQ(entries[0], (TPaletteEntry{3, 2, 1, 4}));
    EXPECT_EQ(entries[1], (TPaletteEntry{6, 5, 4, 4}));

    TGIFColorMap copy;
    copy.LoadFromPalette(palette.Get());
    EXPECT_EQ(copy.EntryCount(), 2);
    EXPECT_EQ(copy.ColorAt(1), RGB(6, 5, 4));
    // A null palette is no error. It empties the table, and the two earlier entries do not
    // survive.
    copy.LoadFromPalette(nullptr);
    EXPECT_EQ(copy.EntryCount(), 0);

    TPixelStorage storage;
    // A colour table longer than the limit is cut to 256 entries, where AppendColor would throw.
    storage.ColorTable().assign(300, TRGBQuad{9, 8, 7, 0});
    copy.LoadFromDIBSection(storage);
    EXPECT_EQ(copy.EntryCount(), 256);
    EXPECT_EQ(copy.ColorAt(255), RGB(7, 8, 9));
}

// A frame of the given pixels whose local table has `colors` distinct entries.
std::unique_ptr<TGIFSubImage> FrameWithPixels(TGIFImage& image, const Bytes& pixels, int colors) {
    // The frame is one row, as wide as there are pixels. The bounds must be set before the copy,
    // which relies on the pixel buffer having that size.
    auto frame = std::make_unique<TGIFSubImage>(&image);
    frame->SetFrameBounds(0, 0, static_cast<int>(pixels.size()), 1);
    std::copy(pixels.begin(), pixels.end(), frame->Pixels().begin());
    for (int i = 0; i < colors; ++i) frame->LocalTable().AppendColor(RGB(static_cast<uint8_t>(10 * i), 0, 0));
    return frame;
}

// Pixels and Colors describe the frame before the sort, the two Sorted fields what must be left
// after it. Pixels and table are checked together because a moved entry is only right if the
// indices move with it.
struct SortCase {
    // It becomes part of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* Name;
    Bytes Pixels;
    int Colors;
    Bytes SortedPixels;
    std::vector<TColor> SortedColors;
};

class UsageSort : public ::testing::TestWithParam<SortCase> {};

// In the first case index 2 is used three times and index 0 once. Entry 2 moves to 0, entry 0
// moves to 1, and the unused entries 1 and 3 go, so {2, 2, 2, 0} becomes {0, 0, 0, 1}.
TEST_P(UsageSort, ReordersByUseAndDropsUnusedColours) {
    const SortCase& c = GetParam();
    TGIFImage image;
    auto frame = FrameWithPixels(image, c.Pixels, c.Colors);
    EXPECT_TRUE(frame->LocalTable().OptimizeTable());
    EXPECT_TRUE(frame->LocalTable().Sorted());
    EXPECT_EQ(Bytes(frame->Pixels().begin(), frame->Pixels().end()), c.SortedPixels);
    std::vector<TColor> colors;
    for (int i = 0; i < frame->LocalTable().EntryCount(); ++i) colors.push_back(frame->LocalTable().ColorAt(i));
    EXPECT_EQ(colors, c.SortedColors);
}

// Colour i of these tables is (10 i, 0, 0).
INSTANTIATE_TEST_SUITE_P(
    GIFColorMap, UsageSort,
    ::testing::Values(
        SortCase{"MostUsedFirst", {2, 2, 2, 0}, 4, {0, 0, 0, 1}, {RGB(20, 0, 0), RGB(0, 0, 0)}},
        // Counts 5, 3, 0: the order stands and the unused entry stays.
        SortCase{"OrderKept", {0, 0, 0, 0, 0, 1, 1, 1}, 3, {0, 0, 0, 0, 0, 1, 1, 1}, {RGB(0, 0, 0), RGB(10, 0, 0), RGB(20, 0, 0)}},
        // Counts 5, 0, 0: the last two pairs swap, so the table is remapped and cut to one entry.
        SortCase{"EqualZeroCountsSwap", {0, 0, 0, 0, 0}, 3, {0, 0, 0, 0, 0}, {RGB(0, 0, 0)}},
        // Pixels beyond the table keep their value.
        SortCase{"OutsideValuesKept", {1, 1, 9}, 2, {0, 0, 9}, {RGB(10, 0, 0)}}),
    [](const auto& info) { return std::string(info.param.Name); });

// The frame has no pixels, so both counts are zero. The equal pair swaps, which leads to the
// remapping and cuts every unused entry, here the whole table.
TEST(GIFColorMap, UsageSortOfUnusedTwoEntryTableEmptiesIt) {
    TGIFImage image;
    TGIFSubImage frame(&image);
    frame.LocalTable().AppendColor(clRed);
    frame.LocalTable().AppendColor(clBlue);
    EXPECT_TRUE(frame.LocalTable().SortByUsage());
    EXPECT_EQ(frame.LocalTable().EntryCount(), 0);
}

// A global table is counted over all frames without a table of their own, and the new indices must
// be written back to exactly those frames.
TEST(GIFColorMap, GlobalUsageSortCoversFramesUsingIt) {
    TGIFImage image;
    TGIFColorMap& global = image.ScreenHeader().GlobalTable();
    EXPECT_FALSE(global.OptimizeTable());  // no frames
    for (int i = 0; i < 4; ++i) global.AppendColor(RGB(static_cast<uint8_t>(i), 0, 0));
    image.AddFrame(FrameWithPixels(image, {3, 3, 1}, 0));
    image.AddFrame(FrameWithPixels(image, {3, 0}, 2));  // has its own table: not counted
    auto transparent = FrameWithPixels(image, {1, 2}, 0);
    // The extension list takes ownership, and the frame then goes to the image. The plain pointer
    // stays usable for the last check because the object itself does not move.
    auto* control = new TGIFGraphicControlExtension(*transparent);
    transparent->ExtensionList().AppendItem(std::unique_ptr<TGIFExtension>(control));
    control->SetTransparentFlag(true);
    control->SetTransparentIndex(2);
    image.AddFrame(std::move(transparent));

    EXPECT_TRUE(global.OptimizeTable());
    // Counts: 3 -> 2, 1 -> 2, 2 -> 1, 0 -> 0.
    ASSERT_EQ(global.EntryCount(), 3);
    // The new order is 3, 1, 2, and the unused entry 0 is dropped. In the first frame {3, 3, 1}
    // therefore becomes {0, 0, 1}.
    EXPECT_EQ(global.ColorAt(0), RGB(3, 0, 0));
    EXPECT_EQ(global.ColorAt(1), RGB(1, 0, 0));
    EXPECT_EQ(global.ColorAt(2), RGB(2, 0, 0));
    EXPECT_EQ(Bytes(image.FrameAt(0)->Pixels().begin(), image.FrameAt(0)->Pixels().end()), (Bytes{0, 0, 1}));
    // This frame draws with its own two colours, so its indices must stay as they are, even though
    // 3 and 0 both change meaning in the global table.
    EXPECT_EQ(Bytes(image.FrameAt(1)->Pixels().begin(), image.FrameAt(1)->Pixels().end()), (Bytes{3, 0}));
    EXPECT_EQ(Bytes(image.FrameAt(2)->Pixels().begin(), image.FrameAt(2)->Pixels().end()), (Bytes{1, 2}));
    // Entry 2 ends at place 2 again, so the transparent index must still be 2 to name the same
    // colour as the pixel does.
    EXPECT_EQ(control->TransparentIndex(), 2);
}

}  // namespace
}  // namespace varnel

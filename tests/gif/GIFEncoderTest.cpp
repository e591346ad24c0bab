// The LZW and RLE encoders: exact bytes and codes for the worked cases, and round trips of
// random frames through giflib.
#include <gtest/gtest.h>

#include "GifTestSupport.h"
#include "gif/GIFEncoders.h"
#include "gif/LZWDictionary.h"
#include "gif/GIFException.h"

namespace varnel {
namespace {

using test::Bytes;

// The codes of image data with the width each is read at, by the decoder's width rule: the
// width grows when the next table slot reaches 2^width (never beyond 12 bits).
std::vector<std::pair<int, int>> TraceCodes(const Bytes& data) {
    // Image data is one code-size byte, then sub-blocks that each start with their length, then a
    // zero byte. The loop below reads lengths through at(), so data without the terminator throws
    // instead of being read past its end.
    const int codeSize = data.at(0);
    Bytes joined;
    for (size_t at = 1; data.at(at) != 0; at += 1 + data[at])
        joined.insert(joined.end(), data.begin() + static_cast<std::ptrdiff_t>(at + 1),
                      data.begin() + static_cast<std::ptrdiff_t>(at + 1 + data[at]));
    const int clear = 1 << codeSize;
    int width = codeSize + 1;
    int slot = clear + 2;
    bool first = true;
    std::vector<std::pair<int, int>> codes;
    for (size_t bit = 0; bit + static_cast<size_t>(width) <= joined.size() * 8;) {
        int code = 0;
        // Codes are packed from the lowest bit upwards and may straddle bytes. In 0x4C 0x01 at 3
        // bits, bits 0 to 2 give 4, bits 3 to 5 give 1, and bits 6 to 8 give 5.
        for (int i = 0; i < width; ++i, ++bit) code |= ((joined[bit / 8] >> (bit % 8)) & 1) << i;
        codes.emplace_back(code, width);
        if (code == clear) {
            width = codeSize + 1;
            slot = clear + 2;
            first = true;
        } else if (code == clear + 1) {
            break;
        } else if (first) {
            // The first code after a clear has no predecessor to extend, so it fills no table
            // slot.
            first = false;
        } else if (slot < 4096) {
            ++slot;
            // With code size 8 the slot starts at 258. The first code leaves it there and the next
            // 254 bring it to 512, so the 256th code after the clear is the first at 10 bits.
            if (slot == (1 << width) && width < 12) ++width;
        }
    }
    return codes;
}

// An image with a global table of 2^bits grey entries and one frame of the pixels.
std::unique_ptr<TGIFImage> ImageOf(int width, int height, int bits, const Bytes& pixels, bool interlaced = false,
                                   uint8_t compression = gcmLZW) {
    auto image = std::make_unique<TGIFImage>();
    image->SetCompressionMethod(compression);
    for (int i = 0; i < (1 << bits); ++i) image->ScreenHeader().GlobalTable().AppendColor(RGB(static_cast<uint8_t>(i), 7, 9));
    auto frame = std::make_unique<TGIFSubImage>(image.get());
    // The bounds size the pixel buffer, so they must be set before the copy below, which does not
    // check that its target has room.
    frame->SetFrameBounds(0, 0, width, height);
    frame->SetFrameFlags(interlaced ? kFrameInterlaced : 0);
    std::copy(pixels.begin(), pixels.end(), frame->Pixels().begin());
    image->AddFrame(std::move(frame));
    return image;
}

Bytes Encode(TGIFSubImage& frame) {
    TMemoryStream stream;
    frame.EncodePixels(stream);
    return stream.TakeBytes();
}

// Two colours still get code size 2, so the codes are clear 4, pixel 1 and end 5 at 3 bits each,
// and these 9 bits take two bytes. A single pixel has no run to shorten, so both compression
// methods must give the same bytes.
TEST(GIFEncoder, OneByOneFrame) {
    TGIFImage image;
    TGIFSubImage frame(&image);
    frame.SetFrameBounds(0, 0, 1, 1);
    frame.PixelAt(0, 0) = 1;
    frame.LocalTable().AppendColor(clBlack);
    frame.LocalTable().AppendColor(clWhite);
    EXPECT_EQ(Encode(frame), (Bytes{2, 2, 0x4C, 0x01, 0}));
    image.SetCompressionMethod(gcmRLE);
    EXPECT_EQ(Encode(frame), (Bytes{2, 2, 0x4C, 0x01, 0}));
}

TEST(GIFEncoder, CodeSizeFollowsTheTable) {
    // The code size is the number of bits the highest index needs, but at least 2: 4 colours give
    // 2, 5 give 3, 128 give 7 and 129 give 8.
    const std::pair<int, int> cases[] = {{1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 3}, {8, 3}, {9, 4}, {128, 7}, {129, 8}, {256, 8}};
    for (const auto& [colors, codeSize] : cases) {
        TGIFImage image;
        TGIFSubImage frame(&image);
        frame.SetFrameBounds(0, 0, 2, 1);
        for (int i = 0; i < colors; ++i) frame.LocalTable().AppendColor(RGB(static_cast<uint8_t>(i), 0, 0));
        EXPECT_EQ(Encode(frame).at(0), codeSize) << colors;
    }
}

TEST(GIFEncoder, PixelOutsideTheTableStopsEncoding) {
    // The frame uses the global table; the image's largest table has 16 colours.
    auto image = ImageOf(3, 1, 1, {0, 1, 0});
    TGIFSubImage& frame = *image->FrameAt(0);
    auto other = std::make_unique<TGIFSubImage>(image.get());
    for (int i = 0; i < 16; ++i) other->LocalTable().AppendColor(RGB(static_cast<uint8_t>(i), 0, 0));
    image->AddFrame(std::move(other));
    // The 16 colours of the other frame raise this frame's code size to 4, although its own active
    // table has two entries. So 15 is still encoded and 16 is the first value refused.
    frame.PixelAt(2, 0) = 15;
    EXPECT_EQ(Encode(frame).at(0), 4);

    for (uint8_t compression : {gcmLZW, gcmRLE}) {
        image->SetCompressionMethod(compression);
        frame.PixelAt(2, 0) = 16;
        TMemoryStream stream;
        // EXPECT_THROW looks at the type alone, so the inner handler compares the message and
        // throws again for the outer check.
        EXPECT_THROW(
            try { frame.EncodePixels(stream); } catch (const GIFException& e) {
                EXPECT_STREQ(e.what(), "Color not in color table");
                throw;
            },
            GIFException);
        // The code size and the flushed codes stay; no terminator follows them.
        ASSERT_GE(stream.Bytes().size(), 3u);
        EXPECT_EQ(stream.Bytes()[0], 4);
        EXPECT_EQ(stream.Bytes()[1], stream.Bytes().size() - 2);
    }
}

TEST(GIFEncoder, LZWCodeWidthsAndTheClearWhenTheTableIsFull) {
    // Code size 8 makes 256 the clear code, 257 the end code and 258 the first free one. Random
    // pixels repeat few strings, so there are enough codes to fill the table and reach the indices
    // checked below.
    const Bytes pixels = test::RandomPixels(20000, 256, 7);
    auto image = ImageOf(200, 100, 8, pixels);
    const auto codes = TraceCodes(Encode(*image->FrameAt(0)));
    ASSERT_GT(codes.size(), 4000u);
    EXPECT_EQ(codes[0], std::make_pair(256, 9));
    // The codes written while the next free code is 258 ... 512 are 9 bits wide.
    for (size_t i = 1; i <= 255; ++i) EXPECT_EQ(codes[i].second, 9) << i;
    // codes[i] is written while the next free code is 257 + i. That is 512 for codes[255] and 513
    // here, the first value that needs the wider code.
    EXPECT_EQ(codes[256].second, 10);
    // 3838 codes after the first clear, the next free code would be 4095: a clear at 12 bits.
    EXPECT_EQ(codes[3838].second, 12);
    EXPECT_NE(codes[3838].first, 256);
    EXPECT_EQ(codes[3839], std::make_pair(256, 12));
    EXPECT_EQ(codes[3840].second, 9);
    EXPECT_EQ(codes.back().first, 257);
}

TEST(GIFEncoder, InterlacedFramesAreWalkedInPassOrder) {
    // The passes take every 8th row from 0, every 8th from 4, every 4th from 2 and every 2nd from
    // 1. Ten rows give 0 8, then 4, then 2 6, then the odd rows; with two or three rows some
    // passes are empty.
    const std::vector<std::vector<int>> orders = {{0, 1}, {0, 2, 1}, {0, 8, 4, 2, 6, 1, 3, 5, 7, 9}};
    for (const auto& order : orders) {
        const int height = static_cast<int>(order.size());
        Bytes pixels(static_cast<size_t>(height));
        // Each row is one pixel holding its own row number, so the pixel codes spell out the row
        // order. No value repeats, so pixels are never joined into longer strings.
        for (int y = 0; y < height; ++y) pixels[static_cast<size_t>(y)] = static_cast<uint8_t>(y);
        for (uint8_t compression : {gcmLZW, gcmRLE}) {
            auto image = ImageOf(1, height, 4, pixels, true, compression);
            const auto codes = TraceCodes(Encode(*image->FrameAt(0)));
            std::vector<int> walked;
            for (const auto& [code, width] : codes)
                if (code < 16) walked.push_back(code);
            EXPECT_EQ(walked, order);
        }
    }
}

TEST(GIFEncoder, WriterCutsSubBlocksOf255Bytes) {
    TMemoryStream target;
    {
        // The writer has its own scope because the byte put last stays pending until the writer is
        // destroyed, and the stream is examined after that.
        TGIFWriter writer(target);
        const Bytes data(300, 0xAB);
        EXPECT_EQ(writer.Write(data.data(), 300), 300);
        writer.FlushSubBlock();
        writer.FlushSubBlock();  // nothing pending: no empty sub-block
        uint8_t b = 0;
        EXPECT_THROW(writer.Read(&b, 1), Exception);
        EXPECT_THROW(writer.Seek(0, TSeekOrigin::soBeginning), Exception);
        writer.PutByte(1);
    }
    const Bytes& out = target.Bytes();
    // The 300 bytes become sub-blocks of 255 and 45, each behind its length, and the last byte
    // gets a sub-block of its own. The lengths therefore stand at 0, 256 and 302, and no
    // terminator follows.
    ASSERT_EQ(out.size(), 1u + 255 + 1 + 45 + 2);
    EXPECT_EQ(out[0], 255);
    EXPECT_EQ(out[256], 45);
    EXPECT_EQ(out[302], 1);
    EXPECT_EQ(out[303], 1);
}

TEST(GIFEncoder, RLERunOfTenPixels) {
    auto image = ImageOf(10, 1, 8, Bytes(10, 7), false, gcmRLE);
    const auto codes = TraceCodes(Encode(*image->FrameAt(0)));
    // Each code after the clear stands for one pixel more than the code before it: 7 is one pixel,
    // 258 two, 259 three and 260 four, which makes 10.
    const std::vector<std::pair<int, int>> expected = {{256, 9}, {7, 9}, {258, 9}, {259, 9}, {260, 9}, {257, 9}};
    EXPECT_EQ(codes, expected);
}

TEST(GIFEncoder, RLEArithmetic) {
    // Codes of growing length cover 1 + 2 + 3 + ... pixels. Four of them cover exactly 10, so an
    // eleventh pixel costs a fifth code. The second argument is the length at which the growth
    // starts over.
    EXPECT_EQ(TRLEEncoder::TriangleCost(10, 4093), 4);
    EXPECT_EQ(TRLEEncoder::TriangleCost(11, 4093), 5);
    EXPECT_EQ(TRLEEncoder::TriangleCost(0, 4093), 0);
    // Two full rounds of 1 + 2 + 3, then a run of 1.
    EXPECT_EQ(TRLEEncoder::TriangleCost(13, 3), 7);
    const std::pair<int64_t, int64_t> roots[] = {{0, 0}, {1, 1}, {2, 1}, {15, 3}, {16, 4}, {17, 4}, {99, 9}, {100, 10},
                                                 {int64_t{1} << 40, int64_t{1} << 20}};
    for (const auto& [x, root] : roots) EXPECT_EQ(TRLEEncoder::IntSqrt(x), root) << x;
}

TEST(GIFEncoder, HashProbes) {
    EXPECT_EQ(THashTable::HashOf(0), 0);
    EXPECT_EQ(THashTable::HashOf(0x10), (0x10 ^ 0x1) % 8009);
    // Probing doubles the index modulo 8009: 5000 gives 10000 - 8009 = 1991 and 3 gives 6.
    // Doubling would leave 0 in place, so it goes to 8008.
    EXPECT_EQ(THashTable::NextProbe(0), 8008);
    EXPECT_EQ(THashTable::NextProbe(5000), 1991);
    EXPECT_EQ(THashTable::NextProbe(3), 6);

    THashTable table;
    table.Reset();
    EXPECT_EQ(table.Find(0x12345), -1);
    table.Store(0x12345, 300);
    table.Store(0x12345 + 8009 * 16, 301);  // another key, maybe the same cell
    EXPECT_EQ(table.Find(0x12345), 300);
    EXPECT_EQ(table.Find(0x12345 + 8009 * 16), 301);
    // More keys than one probe orbit holds: every lookup still ends.
    for (uint32_t k = 0; k < 4089; ++k) table.Store(k * 8009, static_cast<int>(k & 0xFFF));
    EXPECT_EQ(table.Find(0xFFFFE), -1);
}

// The encoder's dictionary must answer exactly as the hash table does, or the codes change.
// Keys of one probe orbit beyond its 4004 cells make the hash table drop stores, and the
// dictionary must drop the same ones.
TEST(GIFEncoder, DictionaryAnswersAsTheHashTable) {
    std::vector<bool> inFirstOrbit(THashTable::kCells, false);
    for (int index = 1; !inFirstOrbit[static_cast<size_t>(index)]; index = THashTable::NextProbe(index))
        inFirstOrbit[static_cast<size_t>(index)] = true;
    std::vector<uint32_t> crowded;  // keys homed in cell 0 or in the first orbit
    std::vector<uint32_t> mixed;    // keys homed anywhere, in a scrambled order
    for (uint32_t key = 0; key < (4095u << 8); ++key) {
        const int home = THashTable::HashOf(key);
        // These 4089 keys compete for at most 4005 cells, the orbit and cell 0, so the hash table
        // cannot keep them all.
        if ((home == 0 || inFirstOrbit[static_cast<size_t>(home)]) && crowded.size() < 4089) crowded.push_back(key);
    }
    for (uint32_t i = 0; i < 4089; ++i) mixed.push_back((i * 2654435761u) % (4095u << 8));

    for (const auto* keys : {&crowded, &mixed}) {
        THashTable table;
        table.Reset();
        TLZWDictionary dictionary;
        // Codes 6 to 4094 are the 4089 an encoder with code size 2 can assign before its table is
        // full.
        int code = 6;
        int dropped = 0;
        for (uint32_t key : *keys) {
            ASSERT_EQ(dictionary.Find(key), table.Find(key)) << key;
            if (table.Find(key) >= 0) continue;
            table.Store(key, code);
            dictionary.Store(key, code);
            if (table.Find(key) < 0) ++dropped;
            // The code is used up even when the store was dropped, so later keys get the same
            // numbers in both cases.
            ++code;
        }
        for (uint32_t key : *keys) ASSERT_EQ(dictionary.Find(key), table.Find(key)) << key;
        // Guards the test itself: if the crowded keys all fitted, the comparison would say nothing
        // about dropped stores.
        EXPECT_EQ(dropped > 0, keys == &crowded);
        dictionary.Reset();
        EXPECT_EQ(dictionary.Find(keys->front()), -1);
    }
}

struct RoundTrip {
    int Width, Height, Bits;
    bool Interlaced, Runs;
};

class EncoderRoundTrip : public ::testing::TestWithParam<std::tuple<RoundTrip, uint8_t>> {};

TEST_P(EncoderRoundTrip, GiflibDecodesThePixels) {
    const auto& [c, compression] = GetParam();
    // The seed depends on the shape alone, so a failing case can be repeated with the same pixels.
    const Bytes pixels = test::RandomPixels(static_cast<size_t>(c.Width) * static_cast<size_t>(c.Height), 1 << c.Bits,
                                            static_cast<unsigned>(c.Width * 31 + c.Bits), c.Runs);
    auto image = ImageOf(c.Width, c.Height, c.Bits, pixels, c.Interlaced, compression);
    const test::RefGif ref = test::DecodeWithGiflib(test::SaveGif(*image));
    ASSERT_TRUE(ref.Ok) << ref.Error;
    ASSERT_EQ(ref.Frames.size(), 1u);
    EXPECT_EQ(ref.Frames[0].Interlaced, c.Interlaced);
    EXPECT_EQ(ref.Frames[0].Indices, pixels);
}

INSTANTIATE_TEST_SUITE_P(GIFEncoder, EncoderRoundTrip,
                         ::testing::Combine(::testing::Values(RoundTrip{1, 1, 1, false, false}, RoundTrip{5, 3, 1, false, true},
                                                              RoundTrip{64, 64, 2, true, true}, RoundTrip{100, 37, 3, false, false},
                                                              RoundTrip{300, 200, 8, false, false}, RoundTrip{301, 199, 8, true, true},
                                                              RoundTrip{640, 480, 6, false, true}, RoundTrip{2000, 1000, 1, false, true},
                                                              RoundTrip{1500, 1500, 8, false, true}),
                                            ::testing::Values(gcmLZW, gcmRLE)));

TEST(GIFEncoder, RLELongRunsOfOneColourRoundTrip) {
    // Runs far beyond what one table can describe force clears in the middle of a run.
    for (int bits : {1, 2, 4, 8}) {
        Bytes pixels(3000u * 1000u, 1);
        std::fill(pixels.begin() + 1500000, pixels.end(), 0);
        pixels[2999999] = 1;
        auto image = ImageOf(3000, 1000, bits, pixels, false, gcmRLE);
        const test::RefGif ref = test::DecodeWithGiflib(test::SaveGif(*image));
        ASSERT_TRUE(ref.Ok) << bits;
        // Compared inside EXPECT_TRUE so that a failure does not print three million values.
        EXPECT_TRUE(ref.Frames[0].Indices == pixels) << bits;
    }
}

}  // namespace
}  // namespace varnel

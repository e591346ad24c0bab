// The LZW decoder: codes packed by hand for the exact cases, giflib-encoded frames for the
// general ones.
#include <gtest/gtest.h>

#include "GifTestSupport.h"
#include "gif/GIFException.h"
#include "gif/LZWDecoder.h"

namespace varnel {
namespace {

using test::Bytes;
using test::ImageData;
using test::PackCodes;

struct Decoded {
    Bytes Pixels;
    std::vector<std::string> Warnings;
    int64_t Position = 0;
};

// Decodes image data into a width × height frame; transparent >= 0 adds a transparent
// graphic control extension with that index.
Decoded Decode(int width, int height, const Bytes& data, bool interlaced = false, int transparent = -1) {
    Decoded result;
    TGIFImage image;
    image.WarningHandler = [&](void*, int, const std::string& m) { result.Warnings.push_back(m); };
    TGIFSubImage frame(&image);
    frame.SetFrameBounds(0, 0, width, height);
    frame.SetFrameFlags(interlaced ? kFrameInterlaced : 0);
    if (transparent >= 0) {
        auto control = std::make_unique<TGIFGraphicControlExtension>(frame);
        control->SetTransparentFlag(true);
        control->SetTransparentIndex(static_cast<uint8_t>(transparent));
        frame.ExtensionList().AppendItem(std::move(control));
    }
    TMemoryStream stream(data);
    DecodePixels(frame, stream);
    result.Pixels.assign(frame.Pixels().begin(), frame.Pixels().end());
    result.Position = stream.Position();
    return result;
}

bool Has(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

TEST(LZWDecoder, OneByOneFrameLeavesTheStreamAfterTheData) {
    const Bytes data = ImageData(2, PackCodes({{4, 3}, {1, 3}, {5, 3}}));
    Decoded d = Decode(1, 1, test::Cat({data, {0x3B}}));
    EXPECT_EQ(d.Pixels, Bytes{1});
    EXPECT_EQ(d.Position, static_cast<int64_t>(data.size()));
    EXPECT_TRUE(d.Warnings.empty());
}

struct CodeCase {
    const char* Name;
    int Width;
    Bytes Data;
    Bytes Pixels;
};

class DecodeCodes : public ::testing::TestWithParam<CodeCase> {};

TEST_P(DecodeCodes, GivesThePixels) {
    EXPECT_EQ(Decode(GetParam().Width, 1, GetParam().Data).Pixels, GetParam().Pixels);
}

INSTANTIATE_TEST_SUITE_P(
    LZWDecoder, DecodeCodes,
    ::testing::Values(
        CodeCase{"DoubleClearIsOneClear", 2, ImageData(2, PackCodes({{4, 3}, {4, 3}, {1, 3}, {0, 3}, {5, 3}})), {1, 0}},
        // Code 6 is the string being defined: "1" followed by its own first character.
        CodeCase{"StringBeingDefined", 3, ImageData(2, PackCodes({{4, 3}, {1, 3}, {6, 3}, {5, 3}})), {1, 1, 1}},
        // The code after a clear is taken as it is, even the end code (its low byte is stored).
        CodeCase{"EndCodeAfterClearIsAPixel", 2, ImageData(2, PackCodes({{4, 3}, {5, 3}, {1, 3}, {5, 3}})), {5, 1}},
        // Sub-blocks of one byte: codes span several of them.
        CodeCase{"OneByteSubBlocks", 4, ImageData(2, PackCodes({{4, 3}, {1, 3}, {2, 3}, {1, 3}, {2, 4}, {5, 4}}), 1),
                 {1, 2, 1, 2}},
        // A clear in the middle restarts the table and the code width.
        CodeCase{"ClearInTheMiddle", 4, ImageData(2, PackCodes({{4, 3}, {1, 3}, {2, 3}, {1, 3}, {4, 4}, {3, 3}, {5, 3}})),
                 {1, 2, 1, 3}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(LZWDecoder, MissingDataKeepsTheFillValue) {
    // Four of eight pixels, then the terminator.
    const Bytes data = ImageData(2, PackCodes({{4, 3}, {1, 3}, {2, 3}, {1, 3}, {2, 4}}));
    const Decoded opaque = Decode(8, 1, data);
    EXPECT_EQ(opaque.Pixels, (Bytes{1, 2, 1, 2, 0, 0, 0, 0}));
    EXPECT_TRUE(Has(opaque.Warnings, "Decoder bit buffer under-run"));
    EXPECT_EQ(Decode(8, 1, data, false, 3).Pixels, (Bytes{1, 2, 1, 2, 3, 3, 3, 3}));

    // No data at all, not even the code size.
    EXPECT_EQ(Decode(3, 1, {}, false, 2).Pixels, (Bytes{2, 2, 2}));
}

TEST(LZWDecoder, SubBlockCutByTheEndOfTheStream) {
    Bytes data = {2, 200};
    Bytes codes = PackCodes({{4, 3}, {1, 3}, {2, 3}, {1, 3}, {2, 4}});
    codes.resize(50, 0);
    data.insert(data.end(), codes.begin(), codes.end());
    const Decoded d = Decode(4, 1, data);
    EXPECT_EQ(d.Pixels, (Bytes{1, 2, 1, 2}));
    EXPECT_TRUE(Has(d.Warnings, "Premature end of data"));
}

TEST(LZWDecoder, InterlacedRowsFillInPassOrder) {
    const std::vector<std::vector<int>> orders = {{0}, {0, 1}, {0, 2, 1}, {0, 8, 4, 2, 6, 1, 3, 5, 7, 9}};
    for (const auto& order : orders) {
        const int height = static_cast<int>(order.size());
        // One-pixel rows: the k-th row of the data holds the value k.
        std::vector<std::pair<int, int>> codes = {{16, 5}};
        for (int k = 0; k < height; ++k) codes.emplace_back(k, 5);
        codes.emplace_back(17, 5);
        const Bytes packed = PackCodes(codes);
        Bytes expected(static_cast<size_t>(height));
        for (int k = 0; k < height; ++k) expected[static_cast<size_t>(order[static_cast<size_t>(k)])] = static_cast<uint8_t>(k);
        EXPECT_EQ(Decode(1, height, ImageData(4, packed), true).Pixels, expected) << height;
    }
}

TEST(LZWDecoder, RefusesTablesThatLoopOrOverflow) {
    const std::pair<const char*, Bytes> cases[] = {
        // Entry 7 gets itself as prefix.
        {"self", ImageData(2, PackCodes({{4, 3}, {0, 3}, {7, 3}, {1, 3}, {7, 4}}))},
        // Entries 6 and 7 point at each other.
        {"pair", ImageData(2, PackCodes({{4, 3}, {7, 3}, {6, 3}, {0, 3}, {6, 4}}))},
        // A clear code of 4096 lies outside the string table.
        {"code size 12", ImageData(12, Bytes(8, 0xFF))},
    };
    for (const auto& [name, data] : cases) {
        EXPECT_THROW(
            try { Decode(20, 1, data); } catch (const GIFException& e) {
                EXPECT_STREQ(e.what(), "Circular decoder table entry") << name;
                throw;
            },
            GIFException)
            << name;
    }
}

// Re-cuts image data into sub-blocks of the given size.
Bytes Reblock(const Bytes& data, size_t blockSize) {
    Bytes joined;
    size_t at = 1;
    while (data[at] != 0) {
        joined.insert(joined.end(), data.begin() + static_cast<std::ptrdiff_t>(at + 1),
                      data.begin() + static_cast<std::ptrdiff_t>(at + 1 + data[at]));
        at += 1 + data[at];
    }
    return ImageData(data[0], joined, blockSize);
}

TEST(LZWDecoder, DecodesFramesEncodedByGiflib) {
    struct Case {
        int Width, Height, Bits;
        bool Interlaced, Runs;
    };
    const Case cases[] = {{1, 1, 1, false, false},   {7, 5, 1, false, true},    {64, 48, 2, true, false},
                          {130, 70, 4, false, true}, {300, 200, 8, false, false}, {300, 200, 8, true, true},
                          {257, 129, 7, true, false}, {1000, 1000, 8, false, false}};
    unsigned seed = 1;
    for (const Case& c : cases) {
        const Bytes pixels = test::RandomPixels(static_cast<size_t>(c.Width) * static_cast<size_t>(c.Height), 1 << c.Bits,
                                                seed++, c.Runs);
        const Bytes data = test::EncodeWithGiflib(c.Width, c.Height, c.Bits, pixels, c.Interlaced);
        const Decoded d = Decode(c.Width, c.Height, data, c.Interlaced);
        EXPECT_EQ(d.Pixels, pixels) << c.Width << "x" << c.Height;
        EXPECT_EQ(d.Position, static_cast<int64_t>(data.size()));
        EXPECT_TRUE(d.Warnings.empty());
        for (size_t blockSize : {1, 2, 3}) EXPECT_EQ(Decode(c.Width, c.Height, Reblock(data, blockSize), c.Interlaced).Pixels, pixels);
    }
}

}  // namespace
}  // namespace varnel

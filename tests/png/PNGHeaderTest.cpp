// The header check: which colour types and bit depths pass, what a passing header gives the
// decoder, and which message a failing one raises.
#include <gtest/gtest.h>

#include <algorithm>

#include "PNGTestSupport.h"
#include "png/PNGChunks.h"
#include "png/PNGHeader.h"

namespace varnel {
namespace {

// The message CheckHeader raises for the header, or "" when it passes.
std::string CheckMessage(uint32_t width, uint32_t height, uint8_t depth, uint8_t colorType) {
    // The list owns the header that AddNew returns by reference, so it has to live until the check
    // is done.
    TChunkList chunks(nullptr);
    auto& header = chunks.AddNew<TChunkIHDR>();
    header.StoreWidth(width);
    header.StoreHeight(height);
    header.SetBitDepth(depth);
    header.SetColorType(colorType);
    try {
        // Only this call stands inside the try block. An exception from one of the setters would
        // escape and fail the test, so a message returned here is known to be the check's own.
        CheckHeader(header, TDecodeContext::Default());
        return "";
    } catch (const Exception& e) {
        return e.Message();
    }
}

TEST(HeaderCheck, ColourTypesTakeTheirBitDepths) {
    struct Case {
        uint8_t ColorType;
        std::vector<int> Depths;  // those that pass, of 0 to 16
    };
    const Case cases[] = {
        {0, {1, 2, 4, 8, 16}}, {2, {8, 16}}, {3, {1, 2, 4, 8, 16}}, {4, {8, 16}}, {6, {8, 16}},
    };
    for (const Case& c : cases) {
        // Every depth is tried, not just the listed ones, so 0 and the values in between, such as
        // 3 or 12, are shown to be refused with the bit depth message.
        for (int depth = 0; depth <= 16; ++depth) {
            SCOPED_TRACE(testing::Message() << "colour type " << int{c.ColorType} << ", depth " << depth);
            const bool passes = std::find(c.Depths.begin(), c.Depths.end(), depth) != c.Depths.end();
            EXPECT_EQ(CheckMessage(4, 2, static_cast<uint8_t>(depth), c.ColorType),
                      passes ? "" : test::PNGMessage(SPNGInvalidBitDepth));
        }
    }
}

TEST(HeaderCheck, RefusesInOrderColourTypeThenDepthThenSize) {
    struct Case {
        const char* What;
        uint32_t Width, Height;
        uint8_t Depth, ColorType;
        std::string Message;
    };
    // Rows with two faults fix the order: type 7 at depth 3 reports the colour type, and RGB at 4
    // bits with an absurd size reports the depth. In the last two rows only the size is wrong. The
    // largest would need 2^31 × 2^31 × 8 = 2^65 bytes, which wraps to 0 in 64 bits, so a check on
    // the plain product would let it pass.
    const Case cases[] = {
        {"colour type 1", 4, 2, 8, 1, test::PNGMessage(SPNGUnknownColorType)},
        {"colour type 7 at depth 3", 4, 2, 3, 7, test::PNGMessage(SPNGUnknownColorType)},
        {"colour type 5 of absurd size", 0xFFFFFFFF, 0xFFFFFFFF, 8, 5, test::PNGMessage(SPNGUnknownColorType)},
        {"RGB at 4 bits of absurd size", 0xFFFFFFFF, 0xFFFFFFFF, 4, 2, test::PNGMessage(SPNGInvalidBitDepth)},
        {"grey beyond the size limit", 1'000'001, 1, 8, 0, "Out of system resources"},
        {"RGBA of 2^31 × 2^31", 0x80000000, 0x80000000, 16, 6, "Out of system resources"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        EXPECT_EQ(CheckMessage(c.Width, c.Height, c.Depth, c.ColorType), c.Message);
    }
}

TEST(HeaderCheck, GivesTheDecoderRowAndPixelSizes) {
    struct Case {
        TPNGColorType ColorType;
        uint8_t Depth;
        int64_t RowBytes;  // of 5 pixels
        int PixelBytes;
        int TargetBits;
    };
    // Rows are rounded up to whole bytes: five pixels of 2 bits are 10 bits, so 2 bytes, and of 4
    // bits are 20 bits, so 3 bytes. PixelBytes is never below 1, even where several pixels share a
    // byte. TargetBits is the depth of the bitmap decoded into: 2-bit grey rises to 4, 16-bit grey
    // falls to 8, and colour is 24 with or without alpha.
    const Case cases[] = {
        {TPNGColorType::Gray, 1, 1, 1, 1},       {TPNGColorType::Gray, 2, 2, 1, 4},
        {TPNGColorType::Gray, 16, 10, 2, 8},     {TPNGColorType::Palette, 4, 3, 1, 4},
        {TPNGColorType::Palette, 8, 5, 1, 8},    {TPNGColorType::GrayAlpha, 8, 10, 2, 8},
        {TPNGColorType::GrayAlpha, 16, 20, 4, 8}, {TPNGColorType::RGB, 8, 15, 3, 24},
        {TPNGColorType::RGB, 16, 30, 6, 24},     {TPNGColorType::RGBA, 8, 20, 4, 24},
        {TPNGColorType::RGBA, 16, 40, 8, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "colour type " << int(c.ColorType) << ", depth " << int{c.Depth});
        TChunkList chunks(nullptr);
        auto& header = chunks.AddNew<TChunkIHDR>();
        header.StoreWidth(5);
        header.StoreHeight(3);
        header.SetBitDepth(c.Depth);
        header.SetColorType(c.ColorType);
        EXPECT_EQ(header.ColorType(), c.ColorType);
        const TPNGHeaderFacts facts = CheckHeader(header, TDecodeContext::Default());
        EXPECT_EQ(facts.Width, 5);
        EXPECT_EQ(facts.Height, 3);
        EXPECT_EQ(facts.ColorType, c.ColorType);
        EXPECT_EQ(facts.BitDepth, c.Depth);
        EXPECT_EQ(facts.RowBytes, c.RowBytes);
        EXPECT_EQ(facts.PixelBytes, c.PixelBytes);
        EXPECT_EQ(facts.TargetBits, c.TargetBits);
    }
}

}  // namespace
}  // namespace varnel

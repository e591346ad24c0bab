/*
 * Reads numbers in both byte orders from a six-byte buffer and checks the answers at, across and
 * far beyond its end. A table drives the fixed-width reads; the second test covers range queries
 * and the smaller readers cut from a reader.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/ByteReader.h"

namespace varnel {
namespace {

const std::vector<uint8_t> kBytes = {0x01, 0x02, 0x03, 0x04, 0x85, 0x86};

TEST(ByteReader, ReadsBothByteOrdersAndGivesZeroPastTheEnd) {
    const TByteReader r(kBytes);
    struct Case {
        const char* What;
        uint64_t Got;
        uint64_t Expected;
    };
    // Signed results are widened through int64_t so that a lost sign shows up. S16(4) reads 0x85,
    // 0x86 as 0x8685, which is 34437 - 65536 = -31099.
    const Case cases[] = {
        {"U8", r.U8(4), 0x85},
        {"U8 at the end", r.U8(6), 0},
        {"U16", r.U16(0), 0x0201},
        {"S16", static_cast<uint64_t>(int64_t{r.S16(4)}), static_cast<uint64_t>(int64_t{-31099})},
        {"U16 across the end", r.U16(5), 0},
        {"U32", r.U32(0), 0x04030201},
        {"U32 last", r.U32(2), 0x86850403},
        {"S32", static_cast<uint64_t>(int64_t{r.S32(2)}), static_cast<uint64_t>(int64_t{int32_t(0x86850403u)})},
        {"U32 across the end", r.U32(3), 0},
        {"U16BE", r.U16BE(0), 0x0102},
        {"U32BE", r.U32BE(2), 0x03048586},
        {"U32BE across the end", r.U32BE(3), 0},
        {"U32 at a huge offset", r.U32(UINT64_MAX - 1), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        EXPECT_EQ(c.Got, c.Expected);
    }
}

TEST(ByteReader, RangesAreCheckedWithoutOverflow) {
    const TByteReader r(kBytes);
    EXPECT_TRUE(r.Has(0, 6));
    EXPECT_TRUE(r.Has(6, 0));
    EXPECT_FALSE(r.Has(7, 0));
    EXPECT_FALSE(r.Has(1, 6));
    // Adding offset and length would wrap: 2 + UINT64_MAX is 1 in 64 bits and would pass a plain
    // comparison with the size.
    EXPECT_FALSE(r.Has(2, UINT64_MAX));
    EXPECT_EQ(r.Sub(2, 3).Size(), 3u);
    EXPECT_EQ(r.Sub(2, 3).U8(0), 0x03);
    EXPECT_EQ(r.Sub(4, 3).Size(), 0u);  // does not lie inside: empty, not clipped
    EXPECT_EQ(r.From(4).U16(0), 0x8685);
    EXPECT_EQ(r.From(6).Size(), 0u);
    EXPECT_EQ(r.From(7).Size(), 0u);
    EXPECT_EQ(TByteReader().U32(0), 0u);
}

}  // namespace
}  // namespace varnel

// The zlib stream adapters: complete streams, 64 KiB blocks, short reads, restarts, errors.
#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <random>

#include "PNGTestSupport.h"
#include "png/PNGZLib.h"

namespace varnel {
namespace {

using test::Bytes;

// The fixed seed gives the same bytes on every run. Such noise hardly compresses, so the output is
// about as long as the input and fills several blocks.
Bytes Noise(size_t n) {
    std::mt19937 random(7);
    Bytes bytes(n);
    for (auto& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}

TEST(CompressionStream, NothingWrittenGivesACompleteEmptyStream) {
    TMemoryStream dest;
    { TZCompressionStream z(TCompressionLevel::clDefault, dest); }
    // The stream is finished by its destructor, hence the inner scope above. The bytes are the
    // two-byte header, an empty final block in 03 00, and the checksum of no data, which is 1.
    EXPECT_EQ(dest.Bytes(), (Bytes{0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}));
}

TEST(CompressionStream, OutputReachesTheDestinationInWholeBlocks) {
    const Bytes noise = Noise(300000);
    TMemoryStream dest;
    int blocks = 0;
    {
        TZCompressionStream z(TCompressionLevel::clDefault, dest);
        z.OnBlockDone = [&](TCustomZStream&) { ++blocks; };
        z.WriteBuffer(noise.data(), 1000);
        EXPECT_EQ(dest.Size(), 0);  // short output waits for the end
        z.WriteBuffer(noise.data() + 1000, static_cast<int64_t>(noise.size()) - 1000);
        EXPECT_GT(dest.Size(), 0);
        // Before the end only full blocks of 65536 bytes have gone out, one callback for each.
        // 300000 bytes of noise can fill four of them, 262144 bytes; the rest follows when the
        // stream is destroyed.
        EXPECT_EQ(dest.Size() % 65536, 0);
        EXPECT_EQ(dest.Size() / 65536, blocks);
        // The position of a compression stream counts the bytes put in, not those written to the
        // destination.
        EXPECT_EQ(z.Seek(0, TSeekOrigin::soCurrent), static_cast<int64_t>(noise.size()));
    }
    EXPECT_EQ(test::Inflate(dest.Bytes()), noise);
}

TEST(DecompressionStream, ShortStreamsRestartsAndSkips) {
    Bytes source = test::Deflate({1, 2, 3, 4});
    source.insert(source.end(), {9, 9, 9});  // not part of the zlib stream
    TMemoryStream in(source);
    TZDecompressionStream z(in);
    uint8_t out[10] = {};
    // Ten bytes are asked for but the zlib stream holds four, so the read is short; the trailing
    // 9s are not returned as data.
    EXPECT_EQ(z.Read(out, 10), 4);
    EXPECT_EQ(Bytes(out, out + 4), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(z.Read(out, 10), 0);
    // Going back to the beginning restarts the decoding, even after the end was reached. The
    // forward seek then skips 1 and 2, so the next read starts at 3.
    EXPECT_EQ(z.Seek(0, TSeekOrigin::soBeginning), 0);
    EXPECT_EQ(z.Seek(2, TSeekOrigin::soCurrent), 2);
    EXPECT_EQ(z.Read(out, 10), 2);
    EXPECT_EQ(out[0], 3);
}

TEST(ZStreams, ErrorsCarryZlibsTextsAndTheWrongDirectionIsRefused) {
    TMemoryStream empty;
    TMemoryStream damaged(Bytes{0x12, 0x34, 0x56, 0x78});
    // A zlib stream that asks for a preset dictionary: inflate cannot go on without one.
    const Bytes withDictionary = {0x78, 0xBB, 0x00, 0x00, 0x00, 0x01, 0x03, 0x00};
    // inflate answers this with Z_NEED_DICT, a positive code, so testing for negative results
    // alone would miss it.
    TMemoryStream dictionary(withDictionary);
    uint8_t buffer[16];
    // A compression stream refuses reads and real moves, though Seek by 0 from the current
    // position works as a query; a decompression stream refuses writes and moves to before its
    // start.
    const std::pair<std::string, std::function<void()>> cases[] = {
        {"data error", [&] { TZDecompressionStream(damaged).Read(buffer, 16); }},
        {"data error", [&] { TZDecompressionStream(dictionary).Read(buffer, 16); }},
        {"Invalid ZStream operation!", [&] { TZCompressionStream(TCompressionLevel::clDefault, empty).Read(buffer, 1); }},
        {"Invalid ZStream operation!", [&] { TZDecompressionStream(empty).Write(buffer, 1); }},
        {"Invalid ZStream operation!",
         [&] { TZCompressionStream(TCompressionLevel::clDefault, empty).Seek(1, TSeekOrigin::soCurrent); }},
        {"Invalid ZStream operation!", [&] { TZDecompressionStream(empty).Seek(-1, TSeekOrigin::soCurrent); }},
    };
    for (const auto& [text, action] : cases) {
        try {
            action();
            ADD_FAILURE() << "no error for " << text;
        } catch (const EZLibError& e) {
            EXPECT_EQ(e.Message(), text);
        }
    }
    EXPECT_STREQ(ZLibErrorText(-4), "insufficient memory");
    EXPECT_STREQ(ZLibErrorText(-6), "incompatible version");
}

}  // namespace
}  // namespace varnel

// The chunk layer: framing and CRC, joining of image data, which unknown chunks are kept,
// dropped or refused, hostile lengths and sizes, and the list and registry operations.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <functional>

#include "PNGTestSupport.h"
#include "platform/Exceptions.h"
#include "png/PNGChunkWriter.h"
#include "png/PNGChunks.h"
#include "png/PNGImage.h"

namespace varnel {
namespace {

using test::Bytes;
using test::Chunk;

// A 1 × 1 8-bit grey image whose pixel is 0x42, as the chunks between signature and IEND.
std::vector<Bytes> GreyPixelChunks() {
    // The first byte of the compressed row is the PNG filter type, 0 for none; the pixel follows
    // it.
    return {Chunk("IHDR", test::IHDRData(1, 1, 8, 0)), Chunk("IDAT", test::Deflate({0, 0x42}))};
}

// Runs the action and returns the message of the exception it raises. An exception of a type other
// than E passes through and fails the test, and an action that raises nothing gives "no error",
// which matches none of the expected messages.
template <typename E>
std::string MessageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const E& e) {
        return e.Message();
    }
    return "no error";
}

// Walks the list in its own order, so a comparison checks the sequence of chunks as well as their
// presence.
std::vector<std::string> ListTypes(TChunkList& list) {
    std::vector<std::string> types;
    for (int i = 0; i < list.Count(); ++i) {
        const TChunkType& t = list.Item(i).TypeCode();
        types.emplace_back(t.begin(), t.end());
    }
    return types;
}

TEST(ChunkCRC, MatchesTheStandardCheckValues) {
    EXPECT_EQ(ChunkCRC(ChunkType("IEND"), {}), 0xAE426082u);
    const Bytes header = test::IHDRData(1, 1, 8, 0);
    const Bytes framed = Chunk("IHDR", header);
    // A framed chunk is four length bytes, four type bytes, the data and then the CRC, which here
    // starts at 8 + 13 = 21.
    EXPECT_EQ(ChunkCRC(ChunkType("IHDR"), header), ReadBE32(framed, 8 + header.size()));
}

TEST(ChunkStream, SignatureAloneFailsWithTheHeaderMessage) {
    TPNGImage image;
    EXPECT_EQ(MessageOf<EPNGImageException>([&] { test::LoadPNG(image, test::PNGFile({})); }),
              test::PNGMessage(SPNGIHDRNotFirst));
    // A new image starts with chunks of its own, so an empty list shows that loading dropped them
    // before it failed.
    EXPECT_EQ(image.Chunks().Count(), 0);
}

TEST(ChunkStream, IENDIsOptionalAndWhatFollowsItIsIgnored) {
    std::vector<Bytes> noEnd = GreyPixelChunks();
    TPNGImage image;
    test::LoadPNG(image, test::PNGFile(noEnd));
    EXPECT_EQ(image.ScanLine(0)[0], 0x42);
    // The missing end chunk is accepted but not made up: the list shows what was read.
    EXPECT_EQ(ListTypes(image.Chunks()), (std::vector<std::string>{"IHDR", "IDAT"}));

    std::vector<Bytes> withTail = GreyPixelChunks();
    withTail.push_back(Chunk("IEND", {}));
    // Taken as a chunk, these bytes would begin with a length of over a thousand million, so
    // loading succeeds just because reading stops at IEND.
    withTail.push_back(Bytes{'j', 'u', 'n', 'k', 0, 1, 2});
    test::LoadPNG(image, test::PNGFile(withTail));
    EXPECT_EQ(ListTypes(image.Chunks()), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
}

TEST(ChunkStream, UnknownAncillaryChunksAreKeptAndUnknownCriticalOnesRefused) {
    std::vector<Bytes> chunks = GreyPixelChunks();
    // A lower-case first letter marks a chunk as ancillary, and an upper-case one, as in TEST
    // below, as critical. Both go into the same place and carry the same data, so the letter case
    // alone decides.
    chunks.insert(chunks.begin() + 1, Chunk("teSt", {1, 2, 3}));
    TPNGImage image;
    test::LoadPNG(image, test::PNGFile(chunks));
    TChunk& kept = image.Chunks().Item(1);
    // Class objects are compared by address. A type without a class of its own is held by the base
    // class with its data intact.
    EXPECT_EQ(&kept.ClassType(), &TChunk::StaticClass());
    EXPECT_EQ(Bytes(kept.Bytes().begin(), kept.Bytes().end()), (Bytes{1, 2, 3}));

    chunks[1] = Chunk("TEST", {1, 2, 3});
    EXPECT_EQ(MessageOf<EPNGImageException>([&] { test::LoadPNG(image, test::PNGFile(chunks)); }),
              test::PNGMessage(SPNGUnknownCriticalChunk));
}

TEST(ChunkStream, ImageDataChunksJoinAtThePlaceOfTheFirst) {
    // Neither run is valid compressed data. That does not matter here, because the list is loaded
    // on its own and no pixels are decoded from it.
    const Bytes a(10, 0xA1), c(5, 0xC3);
    const Bytes file = test::PNGFile({Chunk("IHDR", test::IHDRData(1, 1, 8, 0)), Chunk("IDAT", a),
                                      Chunk("tEXt", {'k', 0, 'v'}), Chunk("IDAT", {}), Chunk("IDAT", c),
                                      Chunk("IEND", {})});
    TChunkList list(nullptr);
    TMemoryStream stream(file);
    list.LoadFromStream(stream);
    EXPECT_EQ(ListTypes(list), (std::vector<std::string>{"IHDR", "IDAT", "tEXt", "IEND"}));
    // The 10, 0 and 5 bytes must end up as 15 in the chunk at index 1, although a text chunk lies
    // between the first two pieces. That chunk keeps its place after the joined data.
    Bytes joined = a;
    joined.insert(joined.end(), c.begin(), c.end());
    EXPECT_EQ(Bytes(list.Item(1).Bytes().begin(), list.Item(1).Bytes().end()), joined);
}

TEST(ChunkStream, ZeroLengthHeaderKeepsItsThirteenZeroBytes) {
    const Bytes file = test::PNGFile({Chunk("IHDR", {}), Chunk("IDAT", {}), Chunk("IEND", {})});
    TChunkList list(nullptr);
    TMemoryStream stream(file);
    list.LoadFromStream(stream);
    // The length field says 0, yet the chunk's data has the fixed header size. Code that reads
    // header fields from it finds zeros instead of running off an empty buffer.
    EXPECT_EQ(Bytes(list.Item(0).Bytes().begin(), list.Item(0).Bytes().end()), Bytes(13, 0));
}

// Damaged framing: each must fail with the corrupted-data message, and none may allocate what
// a hostile length asks for.
TEST(ChunkStream, DamagedFramingFailsAsCorruptedData) {
    // The offsets below follow from the framing: 8 bytes of signature, then 4 + 4 + 13 + 4 = 25
    // bytes of IHDR, so the IDAT starts at 33 with its big-endian length.
    const Bytes good = test::PNGFile(GreyPixelChunks());
    Bytes crcOverDataOnly = test::PNGFile({Chunk("IHDR", test::IHDRData(1, 1, 8, 0))});
    {
        const Bytes data = test::IHDRData(1, 1, 8, 0);
        const uLong crc = crc32(0, data.data(), static_cast<uInt>(data.size()));
        // The CRC lies after the signature, 8 bytes of length and type, and 13 of data, at offset
        // 29. A correct one covers the type as well as the data, so this one must be refused.
        for (int i = 0; i < 4; ++i) crcOverDataOnly[8 + 8 + 13 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    }
    Bytes lengthPastEnd = good;
    lengthPastEnd[8 + 25 + 3] = 200;  // the IDAT claims 200 bytes
    Bytes hugeLength = good;
    for (int i = 0; i < 4; ++i) hugeLength[8 + 25 + i] = 0xFF;
    Bytes maxLength = good;
    // 0x7FFFFFFF still fits a signed 32-bit number, so a check for negative lengths does not catch
    // it; it has to be compared with the bytes that remain.
    maxLength[8 + 25] = 0x7F;
    for (int i = 1; i < 4; ++i) maxLength[8 + 25 + i] = 0xFF;
    // Cuts the file after the four length bytes and one byte of the type.
    const Bytes endsInHeader(good.begin(), good.begin() + 8 + 25 + 5);
    const Bytes endsInCRC(good.begin(), good.end() - 12 - 2);
    // Later image data is read onto the end of the first chunk's before its CRC is checked.
    Bytes secondDataBadCRC = test::PNGFile({Chunk("IHDR", test::IHDRData(1, 1, 8, 0)), Chunk("IDAT", {0x78}),
                                            Chunk("IDAT", {0x01, 0x02}), Chunk("IEND", {})});
    // The first IDAT has one data byte and takes 13 bytes, so the second starts at 46 and its two
    // data bytes at 54. Offset 56 is the first byte of its CRC.
    secondDataBadCRC[8 + 25 + 13 + 8 + 2] ^= 0x01;
    Bytes secondDataPastEnd = secondDataBadCRC;
    // The low length byte of the second IDAT, at 46 + 3, now claims 100 bytes where 2 follow.
    secondDataPastEnd[8 + 25 + 13 + 3] = 100;

    const std::pair<const char*, Bytes> cases[] = {
        {"CRC over the data alone", crcOverDataOnly}, {"length past the end", lengthPastEnd},
        {"length 0xFFFFFFFF", hugeLength},            {"length 2^31 - 1", maxLength},
        {"ends inside a chunk header", endsInHeader}, {"ends inside a CRC", endsInCRC},
        {"second image data, wrong CRC", secondDataBadCRC}, {"second image data past the end", secondDataPastEnd},
    };
    for (const auto& [what, file] : cases) {
        SCOPED_TRACE(what);
        // A fresh image for each case keeps one failed load from influencing the next.
        TPNGImage image;
        EXPECT_EQ(MessageOf<EPNGImageException>([&] { test::LoadPNG(image, file); }),
                  test::PNGMessage(SPNGCorruptedData));
    }
}

TEST(ChunkStream, HeadersBeyondTheBitmapLimitFailBeforeAllocating) {
    const std::tuple<uint32_t, uint32_t, uint8_t, uint8_t> headers[] = {
        {0xFFFFFFFFu, 0xFFFFFFFFu, 8, 2},  // beyond any dimension
        {1000000, 1000000, 1, 0},          // within the dimension limit, beyond the storage limit
        {60000, 60000, 16, 6},             // 24-bit storage of 10.8 GB
        {0x80000000u, 1, 8, 0},            // negative as a 32-bit signed number
    };
    // The content is just 100 bytes, far too little for any of these sizes except perhaps the
    // last, so the error expected here has to come from the numbers in the header.
    for (const auto& [w, h, depth, type] : headers) {
        SCOPED_TRACE(testing::Message() << w << " x " << h);
        TPNGImage image;
        EXPECT_EQ(MessageOf<EOutOfResources>(
                      [&] { test::LoadPNG(image, test::SimplePNG(w, h, depth, type, Bytes(100, 0))); }),
                  SOutOfResources);
        // The failed load must not leave a half-built bitmap behind.
        EXPECT_TRUE(image.Empty());
    }
}

TEST(ChunkStream, WritingLeavesOutChunksWithALowerCaseLastLetter) {
    std::vector<Bytes> chunks = GreyPixelChunks();
    const Bytes background = Chunk("bKGD", {0, 0x42});
    // The three insertions at the same place end up in reverse order: pHYs, bKGD, tEXt, between
    // the header and the image data.
    chunks.insert(chunks.begin() + 1, Chunk("tEXt", {'a', 0, 'b'}));
    chunks.insert(chunks.begin() + 1, background);
    chunks.insert(chunks.begin() + 1, Chunk("pHYs", {0, 0, 0, 1, 0, 0, 0, 1, 0}));
    TPNGImage image;
    test::LoadPNG(image, test::PNGFile(chunks));
    // bKGD ends in an upper-case letter, so the rule on the last letter would let it through. It
    // is dropped because a grey background has 2 bytes of data where truecolour needs 6.
    image.SetPixelFormat(TBitmapPixelFormat::px24Bit);  // written as truecolour: bKGD no longer fits
    Bytes written = test::SavePNG(image);
    EXPECT_EQ(test::ChunkTypes(written), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));

    // The same sample format as read: the background chunk goes out byte for byte.
    std::vector<Bytes> truecolour = {Chunk("IHDR", test::IHDRData(1, 1, 8, 2)), Chunk("bKGD", {0, 1, 0, 2, 0, 3}),
                                     Chunk("IDAT", test::Deflate({0, 1, 2, 3}))};
    test::LoadPNG(image, test::PNGFile(truecolour));
    written = test::SavePNG(image);
    EXPECT_EQ(test::ChunkTypes(written), (std::vector<std::string>{"IHDR", "bKGD", "IDAT", "IEND"}));
    // The search is for the whole framed chunk, so length, type, data and CRC must all appear
    // unchanged and in one run.
    EXPECT_NE(std::search(written.begin(), written.end(), truecolour[1].begin(), truecolour[1].end()), written.end());
}

TEST(ChunkList, IndexAndOwnershipErrors) {
    TPNGImage image;
    TChunkList& list = image.Chunks();
    TPNGImage other;
    // A new image holds three chunks, so -1, 3 and Count() lie just outside the valid range. The
    // second image supplies a chunk that is real but belongs to another list.
    const std::pair<const char*, std::function<void()>> cases[] = {
        {SPNGChunkIndexOutOfRange, [&] { list.Item(-1); }},
        {SPNGChunkIndexOutOfRange, [&] { list.Item(list.Count()); }},
        {SPNGChunkIndexOutOfRange, [&] { list.Move(3, 0); }},
        {SPNGChunkIndexOutOfRange, [&] { list.Move(0, 3); }},
        {SPNGChunkNotInList, [&] { list.Remove(other.Chunks().Item(0)); }},
        {SPNGChunkClassIndexOutOfRange, [&] { ChunkClasses().Item(ChunkClasses().Count()); }},
    };
    for (const auto& [text, action] : cases) EXPECT_EQ(MessageOf<EPNGImageException>(action), test::PNGMessage(text));
    // None of the refused calls may have altered the list.
    EXPECT_EQ(list.Count(), 3);

    // The chunk is taken out and put in at the target index, and the others close up behind it in
    // their old order; nothing is swapped.
    list.Move(2, 0);
    EXPECT_EQ(ListTypes(list), (std::vector<std::string>{"IEND", "IHDR", "IDAT"}));
    list.Remove(list.Item(0));
    EXPECT_EQ(ListTypes(list), (std::vector<std::string>{"IHDR", "IDAT"}));
    // A chunk's index follows its present place: the IDAT was at 2 after the move and is at 1 once
    // the first chunk is gone.
    EXPECT_EQ(list.Item(1).Index(), 1);
    EXPECT_EQ(list.IndexOfClass(TChunk::StaticClass()), -1);  // only the exact class counts
}

TEST(ChunkClassRegistry, HoldsTheSevenClassesInOrderAndGivesNewChunksTheirType) {
    const std::pair<TChunkType, const TChunkClass*> expected[] = {
        {ChunkType("IEND"), &TChunkIEND::StaticClass()}, {ChunkType("IHDR"), &TChunkIHDR::StaticClass()},
        {ChunkType("gAMA"), &TChunkGAMA::StaticClass()}, {ChunkType("IDAT"), &TChunkIDAT::StaticClass()},
        {ChunkType("PLTE"), &TChunkPLTE::StaticClass()}, {ChunkType("tEXt"), &TChunkTEXT::StaticClass()},
        {ChunkType("tRNS"), &TChunkTRNS::StaticClass()},
    };
    TChunkClasses& registry = ChunkClasses();
    // A fatal assertion, because the loop below indexes both the registry and the expected table
    // up to 7.
    ASSERT_EQ(registry.Count(), 7);
    TChunkList list(nullptr);
    for (int i = 0; i < 7; ++i) {
        const TChunkClassEntry entry = registry.Item(i);
        EXPECT_EQ(entry.TypeCode, expected[i].first);
        EXPECT_EQ(entry.ChunkClass, expected[i].second);
        // AddNew is given a class and no type, so the type has to be looked up through the
        // registry.
        EXPECT_EQ(list.AddNew(*entry.ChunkClass).TypeCode(), expected[i].first);
    }
    // The base class is not registered and therefore yields four zero bytes, which is no valid
    // chunk type; the caller has to set one.
    EXPECT_EQ(list.AddNew(TChunk::StaticClass()).TypeCode(), (TChunkType{0, 0, 0, 0}));
    EXPECT_EQ(registry.IndexOfType(ChunkType("bKGD")), -1);
}

}  // namespace
}  // namespace varnel

namespace varnel {
namespace {

// Image data framed in place must give the bytes of framing the whole data at once: chunks of
// the largest length, the rest in a last one, one empty chunk for nothing.
TEST(ChunkFramingWriter, FramesAsWholeDataWould) {
    // With chunks of at most 4 bytes these sizes give one empty chunk, a short one, exactly one
    // full, exactly two full, and 4 + 4 + 1.
    for (const size_t size : {0u, 3u, 4u, 8u, 9u}) {
        SCOPED_TRACE(size);
        Bytes data(size);
        for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(i * 37 + 1);
        TMemoryStream framed;
        // The writer starts at offset 4 of the stream, so any position counted from the start of
        // the stream instead of from the chunk would damage these bytes or the framing.
        framed.WriteBuffer("head", 4);
        TChunkFramingWriter writer(framed, ChunkType("IDAT"), 4);
        // Written in uneven pieces, as a compressor hands them on.
        for (size_t at = 0; at < size; at += 3) writer.WriteBuffer(data.data() + at, std::min<int64_t>(3, size - at));
        // Closes the last chunk. For empty data it is also what brings the single empty chunk
        // about, since the loop above does not run.
        writer.Finish();

        Bytes expected = {'h', 'e', 'a', 'd'};
        size_t at = 0;
        // The condition comes last so that size 0 still gives one empty piece, while size 8 stops
        // after two full ones without an empty third.
        do {
            const size_t n = std::min<size_t>(4, size - at);
            const Bytes piece = Chunk("IDAT", Bytes(data.begin() + long(at), data.begin() + long(at + n)));
            expected.insert(expected.end(), piece.begin(), piece.end());
            at += n;
        } while (at < size);
        EXPECT_EQ(framed.Bytes(), expected);
    }
}

// A stream that cannot tell its position, as a pipe: the image data goes through memory.
class TForwardOnlyStream : public TStream {
public:
    int64_t Read(void*, int64_t) override { return 0; }
    int64_t Write(const void* buffer, int64_t count) override {
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        Written.insert(Written.end(), bytes, bytes + count);
        return count;
    }
    // A negative position tells callers that the stream cannot seek, so nothing already written
    // can be patched later.
    int64_t Seek(int64_t, TSeekOrigin) override { return -1; }
    Bytes Written;
};

TEST(ChunkFramingWriter, SavingToAStreamWithoutPositionGivesTheSameFile) {
    TPNGImage image;
    image.SetPixelFormat(TBitmapPixelFormat::px24Bit);
    image.SetSize(300, 200);
    // Filling 180,000 bytes with a varied pattern gives the compressor real work, so the data
    // passes through in more than a token amount.
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300 * 3; ++x) image.ScanLine(y)[x] = static_cast<uint8_t>((x * y) ^ (x >> 2));
    TForwardOnlyStream forward;
    image.SaveToStream(forward);
    // Byte equality with the ordinary save means that the detour through memory may not change
    // chunk sizes, CRCs or order.
    EXPECT_EQ(forward.Written, test::SavePNG(image));
    EXPECT_EQ(test::ChunkTypes(forward.Written), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
}

}  // namespace
}  // namespace varnel

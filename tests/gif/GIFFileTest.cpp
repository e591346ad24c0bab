// The file layout: reading with resynchronisation, zero bytes, unknown blocks and trailers;
// writing with the version rule, the composed flags and the padded global table; hostile
// sizes.
#include <gtest/gtest.h>

#include "GifTestSupport.h"
#include "gif/GIFException.h"

namespace varnel {
namespace {

using test::Bytes;
using test::Cat;
using test::Descriptor;
using test::ScreenHeader;
using test::Str;

// Image data of a 1 × 1 frame with pixel 1.
const Bytes kPixelOne = {2, 2, 0x4C, 0x01, 0};
// The two code bytes 0x4C 0x01, read from the low bit up in 3-bit codes, give 4 (clear), 1 (the
// pixel) and 5 (end). The tests below tell a decoded frame from a blank one by this pixel, since
// pixels that no code reaches stay 0.
const Bytes kFrame = Cat({Descriptor(0, 0, 1, 1), kPixelOne});
// A comment extension with the one-byte text "c" and its terminator. It belongs to the frame whose
// descriptor follows it; with no descriptor after it, loading makes a frame that holds the
// extension and no pixels.
const Bytes kComment = {0x21, 0xFE, 0x01, 'c', 0x00};

// Checks both the type and the exact text of the error. The handler compares the text and throws
// again, because EXPECT_THROW must see the exception leave the statement; an exception of another
// type passes the handler by and fails the outer check.
template <class E = GIFException>
void ExpectError(const Bytes& file, const char* message) {
    EXPECT_THROW(
        try { test::LoadGif(file); } catch (const E& e) {
            EXPECT_STREQ(e.what(), message);
            throw;
        },
        E)
        << message;
}

TEST(GIFFile, SignatureIsFoundAfterFourBytesAndIgnoresCase) {
    const Bytes files[] = {
        Cat({{1, 2, 3, 4}, ScreenHeader(1, 1, 4), kFrame, {0x3B}}),
        Cat({ScreenHeader(1, 1, 4, "gif89a"), kFrame, {0x3B}}),
        Cat({ScreenHeader(1, 1, 4, "GIFxyz"), kFrame, {0x3B}}),
    };
    // Four foreign bytes, lower case letters and an unknown version all load without a warning, so
    // the version text is not a condition for reading.
    for (const Bytes& file : files) {
        auto loaded = test::LoadGif(file);
        ASSERT_EQ(loaded->Image->FrameCount(), 1);
        EXPECT_EQ(loaded->Image->FrameAt(0)->PixelAt(0, 0), 1);
        EXPECT_TRUE(loaded->Warnings.empty());
    }
    // Three bytes in front are refused although four are skipped, so a changed signature search
    // must not accept every offset.
    ExpectError(Cat({{1, 2, 3}, ScreenHeader(1, 1, 4), kFrame}), "Invalid GIF signature");
    // Here the signature is found and the data ends where the screen size should start, which is a
    // different error from a missing signature.
    ExpectError(Str("GIF89a"), "Premature end of data");
    ExpectError({}, "Premature end of data");
}

TEST(GIFFile, FailedLoadRestoresTheStreamAndKeepsEarlierFrames) {
    // The first byte lies before the starting position, so that position 1 can be told from a
    // plain rewind to 0. The extension label 0x77 at the end makes the load fail after one frame
    // has been read.
    const Bytes file = Cat({{0xEE}, ScreenHeader(1, 1, 4), kFrame, {0x21, 0x77, 0x00}});
    TGIFImage image;
    TMemoryStream stream(file);
    stream.SetPosition(1);
    EXPECT_THROW(image.LoadFromStream(stream), GIFException);
    EXPECT_EQ(stream.Position(), 1);
    EXPECT_EQ(image.FrameCount(), 1);
}

TEST(GIFFile, LoadingLeavesTheStreamAfterTheTrailer) {
    const Bytes file = Cat({ScreenHeader(1, 1, 4), kFrame, {0x3B, 0x55, 0x66}});
    TGIFImage image;
    TMemoryStream stream(file);
    image.LoadFromStream(stream);
    // Two bytes follow the trailer, so a reader that goes to the end of the stream would stop 2
    // too far. Data stored after the GIF in the same stream depends on this.
    EXPECT_EQ(stream.Position(), static_cast<int64_t>(file.size()) - 2);
}

TEST(GIFFile, ZeroBytesBetweenBlocks) {
    // Zero bytes are skipped before a frame, before an extension and before the trailer. The
    // comment joins the second descriptor, which makes two frames and not three.
    auto loaded = test::LoadGif(Cat({ScreenHeader(1, 1, 4), {0, 0}, kFrame, {0}, kComment, kFrame, {0, 0x3B}}));
    ASSERT_EQ(loaded->Image->FrameCount(), 2);
    EXPECT_TRUE(loaded->Warnings.empty());

    // Between an extension and its descriptor a zero byte splits them into two frames.
    loaded = test::LoadGif(Cat({ScreenHeader(1, 1, 4), kComment, {0}, kFrame, {0x3B}}));
    // The zero byte ends the first frame while it has just its comment, and the descriptor then
    // opens a second one. The extension stays with the empty frame.
    ASSERT_EQ(loaded->Image->FrameCount(), 2);
    EXPECT_TRUE(loaded->Image->FrameAt(0)->IsEmpty());
    EXPECT_EQ(loaded->Image->FrameAt(0)->ExtensionList().ItemCount(), 1);
    EXPECT_FALSE(loaded->Image->FrameAt(1)->IsEmpty());
    EXPECT_EQ(loaded->Warnings, std::vector<std::string>{"Invalid extension introducer"});
}

TEST(GIFFile, UnknownBlockEndsReadingWithAWarning) {
    auto loaded = test::LoadGif(Cat({ScreenHeader(1, 1, 4), kFrame, {0x2E}, kFrame, {0x3B}}));
    // The frame after 0x2E is well formed but is not read: there is no search for the next block
    // once an unknown one is met.
    EXPECT_EQ(loaded->Image->FrameCount(), 1);
    EXPECT_TRUE(loaded->Warned("Unknown GIF block type"));
}

TEST(GIFFile, Trailer) {
    auto missing = test::LoadGif(Cat({ScreenHeader(1, 1, 4), kFrame}));
    EXPECT_EQ(missing->Image->FrameCount(), 1);
    EXPECT_TRUE(missing->Warnings.empty());
    // Reading stops at a trailer byte; one that is not a trailer is only reported.
    auto wrong = test::LoadGif(Cat({ScreenHeader(1, 1, 4), kFrame, {0x3B}}));
    EXPECT_TRUE(wrong->Warnings.empty());
    // The trailer is loaded on its own from a one-byte stream, 0x3C where 0x3B is expected. It
    // throws nothing and reports through the handler of the image it was made for.
    TGIFTrailer trailer(wrong->Image.get());
    std::vector<std::string> warnings;
    wrong->Image->WarningHandler = [&](void*, int, const std::string& m) { warnings.push_back(m); };
    TMemoryStream stream(Bytes{0x3C});
    trailer.LoadFromStream(stream);
    EXPECT_EQ(warnings, std::vector<std::string>{"Invalid Image trailer"});
}

TEST(GIFFile, ZeroSizedFrameTakesTheScreenSize) {
    // Clear, six pixels of value 1 and the end code, as pairs of code and bit width. The third
    // pixel adds table entry 7, the last that 3 bits can name, so the codes from the fourth pixel
    // on are 4 bits wide. Six pixels fill the 3 × 2 screen.
    const Bytes data = test::ImageData(2, test::PackCodes({{4, 3}, {1, 3}, {1, 3}, {1, 3}, {1, 4}, {1, 4}, {1, 4}, {5, 4}}));
    // One zero side is enough to replace both: the 5 on the other side is dropped too, and the
    // frame becomes 3 × 2.
    for (const Bytes& descriptor : {Descriptor(0, 0, 0, 5), Descriptor(0, 0, 5, 0)}) {
        auto loaded = test::LoadGif(Cat({ScreenHeader(3, 2, 4), descriptor, data, {0x3B}}));
        const TGIFSubImage& frame = *loaded->Image->FrameAt(0);
        EXPECT_EQ(frame.FrameWidth(), 3);
        EXPECT_EQ(frame.FrameHeight(), 2);
        EXPECT_EQ(Bytes(frame.Pixels().begin(), frame.Pixels().end()), Bytes(6, 1));
        EXPECT_TRUE(loaded->Warned("Image exceeds Logical Screen size"));
    }
}

TEST(GIFFile, SavingWithoutFramesFails) {
    TGIFImage image;
    EXPECT_THROW(
        try { test::SaveGif(image); } catch (const GIFException& e) {
            EXPECT_STREQ(e.what(), "Unsupported GIF version");
            throw;
        },
        GIFException);
    // An image that was loaded and then cleared fails in the same way, so the version read from
    // the file does not stand in for the missing frames.
    auto loaded = test::LoadGif(Cat({ScreenHeader(1, 1, 4), kFrame}));
    loaded->Image->ClearImage();
    EXPECT_THROW(test::SaveGif(*loaded->Image), GIFException);
}

TEST(GIFFile, VersionFollowsWhatTheFramesNeed) {
    // The version is worked out from the frames at each save and not carried over. The first file
    // is read as 89a and drops to 87a, the second is read as 87a and rises to 89a for its control
    // extension, and the third needs 89a for a comment that has no image.
    const std::pair<Bytes, const char*> cases[] = {
        {Cat({ScreenHeader(1, 1, 4), kFrame, kFrame}), "GIF87a"},
        {Cat({ScreenHeader(1, 1, 4, "GIF87a"), kFrame, {0x21, 0xF9, 4, 0, 0, 0, 0, 0}, kFrame}), "GIF89a"},
        {Cat({ScreenHeader(1, 1, 4), kFrame, kComment}), "GIF89a"},
    };
    for (const auto& [file, version] : cases) {
        auto loaded = test::LoadGif(file);
        const Bytes saved = test::SaveGif(*loaded->Image);
        EXPECT_EQ(std::string(saved.begin(), saved.begin() + 6), version);
    }
    // A sorted local table needs "89a" as well.
    auto loaded = test::LoadGif(Cat({ScreenHeader(2, 1, 4), Descriptor(0, 0, 2, 1, 0x81), Bytes(12, 9),
                                     test::ImageData(3, test::PackCodes({{8, 4}, {1, 4}, {0, 4}, {9, 4}})), {0x3B}}));
    TGIFSubImage& frame = *loaded->Image->FrameAt(0);
    // Pixels 1 and 0 use two of the four entries, so the table gets smaller as well as sorted.
    frame.LocalTable().OptimizeTable();
    const Bytes saved = test::SaveGif(*loaded->Image);
    EXPECT_EQ(std::string(saved.begin(), saved.begin() + 6), "GIF89a");
    // The 13 header bytes and the 12 of the 4-colour global table come first; 9 further on is the
    // last byte of the descriptor, its flags. 0xA0 is 0x80 for a local table plus 0x20 for sorted,
    // with size bits 0 meaning 2 entries.
    EXPECT_EQ(saved[13 + 12 + 9], 0xA0);  // sorted, 2 entries after the sort
}

TEST(GIFFile, ALocalTableClearsTheInterlaceBit) {
    // Eleven rows put at least one row into each of the four interlace passes: rows 0 and 8, row
    // 4, rows 2, 6 and 10, then the odd rows.
    const Bytes pixels = test::RandomPixels(5 * 11, 4, 3);
    Bytes interlacedData = test::EncodeWithGiflib(5, 11, 2, pixels, true);
    const Bytes localTable = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
    // 0xC1 is a local table (0x80), interlaced (0x40), with size bits 1 for 4 colours, which are
    // the 12 bytes of localTable. The other file has 0x40 alone and uses the global table.
    const Bytes withLocal = Cat({ScreenHeader(5, 11, 4), Descriptor(0, 0, 5, 11, 0xC1), localTable, interlacedData, {0x3B}});
    const Bytes withoutLocal = Cat({ScreenHeader(5, 11, 4), Descriptor(0, 0, 5, 11, 0x40), interlacedData, {0x3B}});

    auto loaded = test::LoadGif(withLocal);
    // Pixels are held in top-to-bottom order whatever the order in the file, so the writer has to
    // reorder rows if it sets the interlace bit.
    EXPECT_EQ(Bytes(loaded->Image->FrameAt(0)->Pixels().begin(), loaded->Image->FrameAt(0)->Pixels().end()), pixels);
    test::RefGif ref = test::DecodeWithGiflib(test::SaveGif(*loaded->Image));
    ASSERT_TRUE(ref.Ok);
    EXPECT_FALSE(ref.Frames[0].Interlaced);
    // The frame in memory agrees with the file after saving. Flag and row order must change
    // together, or a reader would put the rows in the wrong places.
    EXPECT_FALSE(loaded->Image->FrameAt(0)->IsInterlaced());
    EXPECT_EQ(ref.Frames[0].Indices, pixels);
    EXPECT_EQ(ref.Frames[0].Colors[1], RGB(40, 50, 60));

    loaded = test::LoadGif(withoutLocal);
    ref = test::DecodeWithGiflib(test::SaveGif(*loaded->Image));
    ASSERT_TRUE(ref.Ok);
    // Without a local table the bit stays, and the equal pixels below show that the rows were
    // written in interlaced order to match it.
    EXPECT_TRUE(ref.Frames[0].Interlaced);
    EXPECT_EQ(ref.Frames[0].Indices, pixels);
}

TEST(GIFFile, EmptyFrameWritesOnlyItsExtensions) {
    const Bytes file = Cat({ScreenHeader(1, 1, 4), kFrame, kComment, {0x3B}});
    auto loaded = test::LoadGif(file);
    ASSERT_EQ(loaded->Image->FrameCount(), 2);
    // Byte equality shows that no descriptor, table or image data is written for the second, empty
    // frame, and that the first frame's pixel is encoded to the same codes.
    EXPECT_EQ(test::SaveGif(*loaded->Image), file);
}

TEST(GIFFile, ScreenFlagsComeFromTheLargestTable) {
    // A 2-colour global table and a 16-colour local table: the screen declares 16 entries and
    // the global table is padded to them, so giflib reads the file.
    TGIFImage image;
    image.ScreenHeader().GlobalTable().AppendColor(clRed);
    image.ScreenHeader().GlobalTable().AppendColor(clBlue);
    for (int withLocal = 0; withLocal < 2; ++withLocal) {
        auto frame = std::make_unique<TGIFSubImage>(&image);
        frame->SetFrameBounds(0, 0, 4, 1);
        // Each frame has its 1 at a different place, pixel 0 in the first and pixel 1 in the
        // second, so swapped frames would show in the decoded indices.
        frame->PixelAt(withLocal, 0) = 1;
        if (withLocal)
            for (int i = 0; i < 16; ++i) frame->LocalTable().AppendColor(RGB(static_cast<uint8_t>(i), 0, 0));
        image.AddFrame(std::move(frame));
    }
    const Bytes saved = test::SaveGif(image);
    // 0xB3 is 0x80 for a global table, 0x30 for the colour resolution and size bits 3, which mean
    // 2 to the power 4, or 16 entries.
    EXPECT_EQ(saved[10], 0xB3);
    // 16 entries of 3 bytes take 48 bytes after the 13 header bytes, so the image separator 0x2C
    // must come next. An unpadded table of 2 colours would leave it at 13 + 6, and a reader
    // trusting the flags would take image bytes for colours.
    EXPECT_EQ(saved[13 + 48], 0x2C);
    const test::RefGif ref = test::DecodeWithGiflib(saved);
    ASSERT_TRUE(ref.Ok);
    EXPECT_EQ(ref.GlobalColors.size(), 16u);
    EXPECT_EQ(ref.GlobalColors[1], clBlue);
    EXPECT_EQ(ref.Frames[0].Indices, (Bytes{1, 0, 0, 0}));
    EXPECT_EQ(ref.Frames[1].Indices, (Bytes{0, 1, 0, 0}));
    EXPECT_EQ(ref.Frames[1].Colors.size(), 16u);
}

TEST(GIFFile, FrameBoundsGrowTheScreen) {
    TGIFImage image;
    std::vector<std::string> warnings;
    image.WarningHandler = [&](void*, int, const std::string& m) { warnings.push_back(m); };
    auto frame = std::make_unique<TGIFSubImage>(&image);
    frame->SetFrameBounds(0, 0, 10, 10);
    // The bounds reach the image through the pointer given to the frame, although the frame is not
    // yet added. Growing from an unset size gives no warning.
    EXPECT_EQ(image.Width(), 10);
    EXPECT_EQ(image.Height(), 10);
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(frame->PixelBytes(), 100);

    // The right and bottom edges are now 5 + 10 = 15 on a 10 × 10 screen, so the screen grows
    // again and this time each side is reported.
    frame->SetFrameBounds(5, 5, 10, 10);
    EXPECT_EQ(image.Width(), 15);
    EXPECT_EQ(image.Height(), 15);
    EXPECT_EQ(warnings, (std::vector<std::string>{"Image width too small for contained frames",
                                                  "Image height too small for contained frames",
                                                  "Image exceeds Logical Screen size"}));
    // Sides and edges have to fit 16 bits: 65000 + 600 = 65600 is over 65535 although both numbers
    // fit alone, and 70000 does not fit by itself. A refused call leaves the earlier bounds in
    // place.
    EXPECT_THROW(frame->SetFrameBounds(65000, 0, 600, 1), GIFException);
    EXPECT_THROW(frame->SetFrameBounds(0, 0, 70000, 1), GIFException);
    EXPECT_EQ(frame->FrameLeft(), 5);
    // The frame is 10 wide, so valid columns run from 0 to 9, counted from the frame's own left
    // edge and not the screen's.
    EXPECT_THROW(frame->PixelAt(10, 0), GIFException);
    EXPECT_THROW(frame->RowAt(-1), GIFException);
}

// At one byte per pixel, 65535 × 65535 would take 4,294,836,225 bytes. The second file reaches
// that size only when the zero sides are replaced by the screen's, so the check has to come after
// the replacement. The error type is EOutOfResources and not the GIFException of the format
// errors.
TEST(GIFFile, HostileSizesFailBeforeAllocating) {
    // A 65535 × 65535 frame in a file of a few dozen bytes.
    ExpectError<EOutOfResources>(Cat({ScreenHeader(1, 1, 4), Descriptor(0, 0, 0xFFFF, 0xFFFF), kPixelOne, {0x3B}}),
                                 "Out of system resources");
    // A zero-sized frame on a 65535 × 65535 screen.
    ExpectError<EOutOfResources>(Cat({ScreenHeader(0xFFFF, 0xFFFF, 4), Descriptor(0, 0, 0, 0), kPixelOne, {0x3B}}),
                                 "Out of system resources");
}

// The decode context's limits, each refusing the file before the memory it asks for is taken (a
// frame of 40000 × 40000 would take 1.6 GB), and each met exactly by a file that loads.
TEST(GIFFile, TheDecodeContextsLimitsRefuseFramesScreensAndAnimations) {
    // The data holds a single pixel, but the limits count the declared 40 × 25, which is 1000
    // bytes at one byte each.
    const Bytes frame = Cat({Descriptor(0, 0, 40, 25), kPixelOne});  // 1000 pixels
    const Bytes twoFrames = Cat({ScreenHeader(40, 25, 4), frame, frame, {0x3B}});
    const Bytes hugeFrame = Cat({ScreenHeader(1, 1, 4), Descriptor(0, 0, 40000, 40000), kPixelOne, {0x3B}});
    const Bytes hugeScreen = Cat({ScreenHeader(40000, 40000, 4), kFrame, {0x3B}});
    const char* const kTooManyPixels = "The picture has 40000 × 40000 pixels, more than the limit of 1000000";
    // Each case sets one limit, named by a member pointer, and gives the expected error; an empty
    // error means that the file loads. The pairs 999 and 1000, 1999 and 2000, 1 and 2 show that a
    // limit is the largest value allowed.
    const test::TLimitCase<Bytes> cases[] = {
        {"a frame's pixels", hugeFrame, &TDecodeLimits::MaxPixels, 1'000'000, kTooManyPixels},
        {"the screen's pixels, though no frame covers it", hugeScreen, &TDecodeLimits::MaxPixels, 1'000'000,
         kTooManyPixels},
        {"a frame's bytes", twoFrames, &TDecodeLimits::MaxBytes, 999, "Out of system resources"},
        {"a frame's bytes, met", twoFrames, &TDecodeLimits::MaxBytes, 1000, ""},
        {"the frames' bytes together", twoFrames, &TDecodeLimits::MaxFrameBytesTotal, 1999, "Out of system resources"},
        {"the frames' bytes together, met", twoFrames, &TDecodeLimits::MaxFrameBytesTotal, 2000, ""},
        {"the frames", twoFrames, &TDecodeLimits::MaxFrames, 1, "The picture has more frames than the limit of 1"},
        {"the frames, met", twoFrames, &TDecodeLimits::MaxFrames, 2, ""},
    };
    for (const auto& c : cases) {
        std::string error;
        try {
            // A load that succeeds leaves the error empty, as the cases that just meet their limit
            // expect. An exception of another type is not caught here and fails the test.
            test::LoadGif(c.File, test::ContextOf(c));
        } catch (const EOutOfResources& e) {
            error = e.Message();
        }
        EXPECT_EQ(error, c.Error) << c.What;
    }

    // Frames given back make room again.
    TDecodeContext context;
    // Room for two frames of 1000 bytes but not for three. After one is deleted the second load
    // succeeds and the total is 2000, so the frame that was left is not counted on top of the two
    // new ones.
    context.Limits.MaxFrameBytesTotal = 2500;
    TGIFImage image;
    image.SetDecodeContext(&context);
    TMemoryStream stream(twoFrames);
    image.LoadFromStream(stream);
    image.Frames().DeleteItem(0);
    EXPECT_EQ(image.FramePixelBytes(), 1000);
    stream.SetPosition(0);
    image.LoadFromStream(stream);
    EXPECT_EQ(image.FramePixelBytes(), 2000);
}

// What reaches the decode context's warning sink: a file cut inside a frame says so once,
// whether or not the cut falls inside a sub-block, and keeps the pixels decoded before the cut;
// the codec's other warnings arrive in a user's words, each once per load.
TEST(GIFFile, WarningsReachTheDecodeContextsSinkInAUsersWords) {
    // A 4 × 1 frame with the pixels 1, 2, 1, 2, its three bytes of codes in sub-blocks of one byte.
    const Bytes codes = test::PackCodes({{4, 3}, {1, 3}, {2, 3}, {1, 3}, {2, 4}, {5, 4}});
    const Bytes data = test::ImageData(2, codes, 1);
    const Bytes head = Cat({ScreenHeader(4, 1, 4), Descriptor(0, 0, 4, 1)});
    // Its height of 1 does not save it: with a width of 0 the frame takes the 4 × 1 screen size
    // and gives a codec warning each time.
    const Bytes zeroSized = Cat({Descriptor(0, 0, 0, 1), data});
    // The same codes without the end code: all four pixels, and the under-run of looking past them.
    const Bytes withoutEnd = test::ImageData(2, test::PackCodes({{4, 3}, {1, 3}, {2, 3}, {1, 3}, {2, 4}}));
    const std::vector<std::string> none, underRun = {"Decoder bit buffer under-run"};
    struct TCase {
        const char* What;
        Bytes File;
        Bytes Pixels;  // of the first frame; empty: not looked at
        // Codec lists what the image's own warning handler gets, with repeats; User lists what the
        // context's sink gets. The two differ on purpose: a detail that leaves the picture whole
        // is not passed on, and several codec warnings with one meaning become one text.
        std::vector<std::string> Codec, User;
    };
    // For the cut inside a sub-block, the length says 2 and one byte is there: its 8 bits hold the
    // clear code, the pixel 1 and two bits of the next code, so one pixel is kept and the rest
    // stay 0. In the 8 × 1 frame the codes end after four pixels, which gives two under-runs for
    // the codec and one text for the user.
    const TCase cases[] = {
        {"whole", Cat({head, data, {0x3B}}), {1, 2, 1, 2}, none, none},
        {"cut after the last code: the picture is whole", Cat({head, Bytes(data.begin(), data.end() - 1)}),
         {1, 2, 1, 2}, none, none},
        {"cut between sub-blocks", Cat({head, Bytes(data.begin(), data.begin() + 5)}), {1, 2, 1, 0}, none,
         {SGIFEndsEarly}},
        {"cut inside a sub-block", Cat({head, {2, 2, codes[0]}}), {1, 0, 0, 0}, {"Premature end of data"},
         {SGIFEndsEarly}},
        {"cut after the image descriptor", head, {0, 0, 0, 0}, none, {SGIFEndsEarly}},
        {"no end code: the picture is whole", Cat({head, withoutEnd, {0x3B}}), {1, 2, 1, 2}, underRun, none},
        {"data that ends before the frame does",
         Cat({ScreenHeader(8, 1, 4), Descriptor(0, 0, 8, 1), withoutEnd, {0x3B}}), {1, 2, 1, 2, 0, 0, 0, 0},
         {underRun[0], underRun[0]}, {SPictureDamaged}},
        {"an unknown block and the wrong trailer it leaves", Cat({head, data, {0x2E}, kFrame, {0x3B}}), {},
         {"Unknown GIF block type", "Invalid Image trailer"}, {SGIFRestLeftOut}},
        {"a zero byte before an image descriptor", Cat({ScreenHeader(4, 1, 4), kComment, {0}, kFrame, {0x3B}}), {},
         {"Invalid extension introducer"}, {SPictureDamaged}},
        {"two frames without a size", Cat({ScreenHeader(4, 1, 4), zeroSized, zeroSized, {0x3B}}), {1, 2, 1, 2},
         {"Image exceeds Logical Screen size", "Image exceeds Logical Screen size"}, {SPictureDamaged}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        const auto loaded = test::LoadGif(c.File);
        EXPECT_EQ(loaded->Warnings, c.Codec);
        EXPECT_EQ(loaded->UserWarnings.Texts, c.User);
        if (!c.Pixels.empty()) {
            const TGIFSubImage& frame = *loaded->Image->FrameAt(0);
            EXPECT_EQ(Bytes(frame.Pixels().begin(), frame.Pixels().end()), c.Pixels);
        }
    }

    // Once per load: a second load says it again.
    const auto loaded = test::LoadGif(head);
    TMemoryStream again(head);
    loaded->Image->LoadFromStream(again);
    EXPECT_EQ(loaded->UserWarnings.Texts, (std::vector<std::string>{SGIFEndsEarly, SGIFEndsEarly}));
}

}  // namespace
}  // namespace varnel

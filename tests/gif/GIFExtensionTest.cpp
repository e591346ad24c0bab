// Extension blocks: the bytes read and written for each kind, the class lookup, and the
// graphic control extension's hold on its frame.
#include <gtest/gtest.h>

#include "GifTestSupport.h"
#include "gif/GIFException.h"
#include "gif/GIFExtensionRegistry.h"

namespace varnel {
namespace {

using test::Bytes;
using test::Cat;
using test::Str;

// A 1 × 1 file with a 4-colour global table whose frame is preceded by the extension bytes.
// Varnel writes such a file back byte for byte.
Bytes OneFrameGif(const Bytes& extensions) {
    // The extensions stand between the screen header and the descriptor, so they belong to the one
    // frame. Its image data holds the codes clear 4, pixel 1 and end 5, and 0x3B is the trailer.
    return Cat({test::ScreenHeader(1, 1, 4), extensions, test::Descriptor(0, 0, 1, 1), {2, 2, 0x4C, 0x01, 0}, {0x3B}});
}

void ExpectGIFError(const Bytes& file, const char* message) {
    EXPECT_THROW(
        try { test::LoadGif(file); } catch (const GIFException& e) {
            EXPECT_STREQ(e.what(), message);
            throw;
        },
        GIFException)
        << message;
}

// Returns null, after a recorded failure, when the extension is of another type. The checks are
// EXPECT because the ASSERT macros cannot be used in a function that returns a value. The pointer
// belongs to the frame's list, so it is valid only while the image keeps the extension.
template <class Extension>
Extension* OnlyExtension(TGIFImage& image) {
    EXPECT_EQ(image.FrameCount(), 1);
    EXPECT_EQ(image.FrameAt(0)->ExtensionList().ItemCount(), 1);
    auto* extension = dynamic_cast<Extension*>(image.FrameAt(0)->ExtensionList().ExtensionAt(0));
    EXPECT_NE(extension, nullptr);
    return extension;
}

TEST(GIFExtension, KnownBlocksAreWrittenBackByteForByte) {
    const Bytes blocks[] = {
        {0x21, 0xF9, 0x04, 0x05, 0x0A, 0x00, 0x03, 0x00},
        Cat({{0x21, 0xFF, 0x0B}, Str("NETSCAPE2.0"), {0x03, 0x01, 0x00, 0x00, 0x00}}),
        Cat({{0x21, 0xFF, 0x0B}, Str("NETSCAPE2.0"), {0x03, 0x01, 0x05, 0x00, 0x05, 0x02, 0xE8, 0x03, 0x00, 0x00, 0x00}}),
        // Any other identifier: the data sub-blocks are kept verbatim.
        Cat({{0x21, 0xFF, 0x0B}, Str("XMP DataXMP"), {0x02, 0xAA, 0xBB, 0x01, 0x00, 0x03, 1, 2, 3, 0x00}}),
        Cat({{0x21, 0xFE, 0x05}, Str("hello"), {0x02}, Str("!!"), {0x00}}),
        Cat({{0x21, 0x01, 0x0C, 1, 0, 2, 0, 3, 0, 4, 0, 8, 16, 1, 0, 0x03}, Str("abc"), {0x00}}),
    };
    for (const Bytes& block : blocks) {
        auto loaded = test::LoadGif(OneFrameGif(block));
        EXPECT_TRUE(loaded->Warnings.empty());
        EXPECT_EQ(test::SaveGif(*loaded->Image), OneFrameGif(block));
    }
}

TEST(GIFExtension, GraphicControlMakesItsFrameTransparent) {
    // The flags 0x05 are binary 00000101: bit 0 marks the index as transparent, bit 1 (user input)
    // is clear and bits 2 to 4 hold disposal method 1. The delay 0x0A 0x00 is little-endian, so
    // 10, and the last data byte is index 3.
    auto loaded = test::LoadGif(OneFrameGif({0x21, 0xF9, 0x04, 0x05, 0x0A, 0x00, 0x03, 0x00}));
    TGIFSubImage& frame = *loaded->Image->FrameAt(0);
    auto* control = OnlyExtension<TGIFGraphicControlExtension>(*loaded->Image);
    EXPECT_TRUE(control->TransparentFlag());
    EXPECT_FALSE(control->UserInputFlag());
    EXPECT_EQ(control->DisposalMethod(), 1);
    EXPECT_EQ(control->DelayHundredths(), 10);
    EXPECT_EQ(control->TransparentIndex(), 3);
    EXPECT_EQ(frame.ControlExtension(), control);
    EXPECT_TRUE(frame.HasTransparentIndex());
    EXPECT_EQ(frame.FillValue(), 3);

    control->SetDisposalMethod(2);
    // The setter replaces just the disposal bits: 2 << 2 is 8, and the transparency bit that was
    // already set makes it 9.
    EXPECT_EQ(control->ControlFlags(), 0x09);
    // Deleting the extension must also unhook it from the frame, which would otherwise keep a
    // dangling pointer. The local control pointer must not be used from here on.
    frame.ExtensionList().DeleteItem(0);
    EXPECT_FALSE(frame.HasTransparentIndex());
    EXPECT_EQ(frame.ControlExtension(), nullptr);

    auto opaque = test::LoadGif(OneFrameGif({0x21, 0xF9, 0x04, 0x00, 0x0A, 0x00, 0x03, 0x00}));
    EXPECT_FALSE(opaque->Image->FrameAt(0)->HasTransparentIndex());
}

TEST(GIFExtension, FirstGraphicControlStaysTheFramesOwn) {
    const Bytes first = {0x21, 0xF9, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00};
    const Bytes second = {0x21, 0xF9, 0x04, 0x00, 0x02, 0x00, 0x00, 0x00};
    auto loaded = test::LoadGif(OneFrameGif(Cat({first, second})));
    TGIFSubImage& frame = *loaded->Image->FrameAt(0);
    ASSERT_EQ(frame.ExtensionList().ItemCount(), 2);
    // The second block stays in the list, so it is not lost on saving, but it does not take over
    // the frame's timing.
    EXPECT_EQ(frame.ControlExtension(), frame.ExtensionList().ExtensionAt(0));
    EXPECT_EQ(frame.ControlExtension()->DelayHundredths(), 1);
}

TEST(GIFExtension, TransparentIndexIsCheckedAgainstTheActiveTable) {
    TGIFImage image;
    std::vector<std::string> warnings;
    image.WarningHandler = [&](void*, int, const std::string& m) { warnings.push_back(m); };
    TGIFSubImage frame(&image);
    auto* control = new TGIFGraphicControlExtension(frame);
    // The list takes ownership; the raw pointer stays usable because the extension lives as long
    // as the frame declared above.
    frame.ExtensionList().AppendItem(std::unique_ptr<TGIFExtension>(control));
    control->SetTransparentIndex(200);  // no colours at all: taken as it is
    EXPECT_EQ(control->TransparentIndex(), 200);
    for (int i = 0; i < 16; ++i) image.ScreenHeader().GlobalTable().AppendColor(RGB(static_cast<uint8_t>(i), 0, 0));
    // The frame has no local table, so the 16 global colours are the active ones. Index 200 is
    // outside them and becomes 0 with a warning, while 15 is the last index accepted.
    control->SetTransparentIndex(200);
    EXPECT_EQ(control->TransparentIndex(), 0);
    EXPECT_EQ(warnings, std::vector<std::string>{"Invalid color index"});
    control->SetTransparentIndex(15);
    EXPECT_EQ(control->TransparentIndex(), 15);
}

TEST(GIFExtension, ShortGraphicControlWarnsAndKeepsWhatArrived) {
    // The block announces four data bytes but the file ends after the flags. Loading reports a
    // warning instead of throwing, and the frame that holds the partial extension is kept.
    auto loaded = test::LoadGif(Cat({test::ScreenHeader(1, 1, 4), {0x21, 0xF9, 0x04, 0x01}}));
    EXPECT_TRUE(loaded->Warned("Premature end of data"));
    ASSERT_EQ(loaded->Image->FrameCount(), 1);
    EXPECT_EQ(loaded->Image->FrameAt(0)->ExtensionList().ItemCount(), 1);
}

TEST(GIFExtension, LoopExtension) {
    const Bytes head = Cat({{0x21, 0xFF, 0x0B}, Str("ANIMEXTS1.0")});
    // Sub-block id 9 counts as 1; an unknown id is skipped; a buffer sub-block sets the hint.
    auto loaded = test::LoadGif(OneFrameGif(Cat({head, {0x03, 0x09, 0x07, 0x00, 0x02, 0x05, 0xEE, 0x05, 0x02, 0x10, 0, 0, 0, 0x00}})));
    // The first sub-block has id 9 and the little-endian count 7. The second, id 5, is passed over
    // by its length. The third has id 2 and the four-byte value 16.
    auto* loop = OnlyExtension<TGIFAppExtNSLoop>(*loaded->Image);
    EXPECT_EQ(loop->LoopCount, 7);
    EXPECT_EQ(loop->BufferHint, 16u);
    EXPECT_EQ(loop->AppIdentifier(), "ANIMEXTS");
    EXPECT_EQ(loop->AppAuthCode(), "1.0");

    // A new loop extension is "NETSCAPE2.0" with loop count 0.
    TGIFSubImage frame(nullptr);
    TGIFAppExtNSLoop fresh(frame);
    // A hint that is not zero adds a second sub-block with id 2 and four little-endian bytes: 1000
    // is 0x03E8, so E8 03 00 00.
    fresh.BufferHint = 1000;
    TMemoryStream out;
    fresh.SaveToStream(out);
    EXPECT_EQ(out.Bytes(), Cat({{0x21, 0xFF, 0x0B}, Str("NETSCAPE2.0"), {0x03, 0x01, 0x00, 0x00, 0x05, 0x02, 0xE8, 0x03, 0x00, 0x00, 0x00}}));

    // The length must match the id: a loop count needs 3 bytes and a buffer hint 5. These
    // sub-blocks are one byte short each.
    for (const Bytes& bad : {Bytes{0x02, 0x01, 0x05, 0x00}, Bytes{0x04, 0x02, 0x05, 0x00, 0x00, 0x00}})
        ExpectGIFError(OneFrameGif(Cat({head, bad})), "Invalid GIF data");
}

TEST(GIFExtension, ApplicationBlockSizes) {
    ExpectGIFError(OneFrameGif(Cat({{0x21, 0xFF, 0x09}, Str("NETSCAPE2"), {0x00}})),
                   "Unsupported Application Extension block size");
    // A block longer than 11 bytes keeps its data sub-blocks verbatim and is written back as
    // it was, block size included.
    const Bytes longBlock = OneFrameGif(Cat({{0x21, 0xFF, 0x0C}, Str("ABCDEFGH123X"), {0x02, 9, 8, 0x00}}));
    auto loaded = test::LoadGif(longBlock);
    auto* app = OnlyExtension<TGIFApplicationExtension>(*loaded->Image);
    // OnlyExtension accepts derived classes too, so the exact class is checked here: a longer
    // block must not be taken for one of the specialised kinds.
    EXPECT_EQ(&app->ClassType(), &TGIFApplicationExtension::StaticClass());
    EXPECT_EQ(app->AppIdentifier(), "ABCDEFGH");
    ASSERT_EQ(app->DataBlocks.size(), 1u);
    EXPECT_EQ(app->DataBlocks[0].BlockData, (Bytes{9, 8}));
    EXPECT_EQ(test::SaveGif(*loaded->Image), longBlock);

    // The same for blocks of 10 bytes, and for kept blocks whose identifier names the loop
    // extension, whose data would not read as a loop extension (found by fuzzing).
    const Bytes kept[] = {
        OneFrameGif(Cat({{0x21, 0xFF, 0x0A}, Str("0123456789"), {0x02, 9, 8, 0x00}})),
        OneFrameGif(Cat({{0x21, 0xFF, 0x0C}, Str("NETSCAPE2.0X"), {0x02, 0x09, 0x08, 0x00}})),
    };
    // Read as a loop extension, the data 02 09 08 of the second file would fail, because id 9
    // counts as 1 and needs three bytes. The copy is saved as well because Assign must carry the
    // block size and the kept data along.
    for (const Bytes& file : kept) {
        loaded = test::LoadGif(file);
        EXPECT_EQ(test::SaveGif(*loaded->Image), file);
        TGIFImage copy;
        copy.Assign(loaded->Image.get());
        EXPECT_EQ(test::SaveGif(copy), file);
    }
}

TEST(GIFExtension, CommentLinesFollowTheSubBlocks) {
    TGIFSubImage frame(nullptr);
    TGIFCommentExtension comment(frame);
    comment.CommentLines = {std::string(300, 'x'), "", "y"};
    TMemoryStream out;
    comment.SaveToStream(out);
    const Bytes& bytes = out.Bytes();
    // The 300 characters are split into 255 and 45, and the empty line writes nothing, since a
    // zero length would end the block early. After the two header bytes the lengths stand at 2,
    // 258 and 304, and the terminator comes last.
    ASSERT_EQ(bytes.size(), 2u + 1 + 255 + 1 + 45 + 1 + 1 + 1);
    EXPECT_EQ(bytes[2], 255);
    EXPECT_EQ(bytes[258], 45);
    EXPECT_EQ(bytes[304], 1);
    EXPECT_EQ(bytes.back(), 0);

    out.SetPosition(0);
    TGIFCommentExtension back(frame);
    back.LoadFromStream(out);
    // Each sub-block becomes one line, so the long line returns as two and the empty one is gone.
    EXPECT_EQ(back.CommentLines, (std::vector<std::string>{std::string(255, 'x'), std::string(45, 'x'), "y"}));

    TMemoryStream withZero(Cat({{0x21, 0xFE, 0x03, 'a', 0, 'b', 0x00}}));
    // A line ends at its first zero byte, which drops the 'b'. The lines of the previous load are
    // replaced, not added to.
    back.LoadFromStream(withZero);
    EXPECT_EQ(back.CommentLines, std::vector<std::string>{"a"});
}

TEST(GIFExtension, HeaderBytesAreChecked) {
    TGIFSubImage frame(nullptr);
    TGIFCommentExtension comment(frame);
    // The comment object is fed a wrong introducer, another extension's label, a stream that ends
    // before the label, and a sub-block that promises five bytes but holds one. Unlike the file
    // loader above, a direct read throws on the early end.
    const std::pair<Bytes, const char*> cases[] = {
        {{0x22, 0xFE, 0x00}, "Invalid extension introducer"},
        {{0x21, 0xF9, 0x00}, "Internal error: Extension Instance does not match Extension Label"},
        {{0x21}, "Premature end of data"},
        {{0x21, 0xFE, 0x05, 'a'}, "Premature end of data"},
    };
    for (const auto& [bytes, message] : cases) {
        TMemoryStream stream(bytes);
        EXPECT_THROW(
            try { comment.LoadFromStream(stream); } catch (const GIFException& e) {
                EXPECT_STREQ(e.what(), message);
                throw;
            },
            GIFException);
    }
}

TEST(GIFExtension, UnknownLabelsAreRefused) {
    ExpectGIFError(OneFrameGif({0x21, 0x2C, 0x00}), "Unknown extension type");
    ExpectGIFError(OneFrameGif({0x21, 0x99, 0x00}), "Unknown extension type");
    // An application block of size 10 at the very end of the stream.
    ExpectGIFError(Cat({test::ScreenHeader(1, 1, 4), {0x21, 0xFF, 0x0A, 1, 2}}), "Unknown extension type");
}

TEST(GIFExtension, ClassFromStreamLooksPastTheLabel) {
    // The streams start at the label, without the 0x21. Size 10 already selects the class for
    // unknown applications, while size 9 gets the base class and is refused later, when the block
    // is read.
    const std::pair<Bytes, const TGIFExtensionClass*> cases[] = {
        {{0xF9, 4}, &TGIFGraphicControlExtension::StaticClass()},
        {Cat({{0xFF, 11}, Str("NETSCAPE2.0"), {3, 1, 0, 0, 0}}), &TGIFAppExtNSLoop::StaticClass()},
        {Cat({{0xFF, 11}, Str("NETSCAPE2.1"), {3, 1, 0, 0, 0}}), &TGIFUnknownAppExtension::StaticClass()},
        {Cat({{0xFF, 10}, Str("0123456789"), {0}}), &TGIFUnknownAppExtension::StaticClass()},
        {Cat({{0xFF, 9}, Str("012345678"), {0}}), &TGIFApplicationExtension::StaticClass()},
        {{0x02, 0x00}, nullptr},
    };
    for (const auto& [bytes, expected] : cases) {
        TMemoryStream stream(bytes);
        EXPECT_EQ(TGIFExtension::ClassFromStream(stream), expected);
        // The lookup only peeks: the position must be back at the label so that the chosen class
        // can read its block from there.
        EXPECT_EQ(stream.Position(), 0);
    }
}

TEST(GIFExtension, LaterRegistrationsOverrideEarlierOnes) {
    TAppIdentifier id{};
    const std::string text = "NETSCAPE2.0";
    std::copy(text.begin(), text.end(), id.begin());
    EXPECT_EQ(AppExtensionRegistry().ClassForIdentifier(id), &TGIFAppExtNSLoop::StaticClass());
    AppExtensionRegistry().RegisterIdentifier(id, TGIFUnknownAppExtension::StaticClass());
    EXPECT_EQ(AppExtensionRegistry().ClassForIdentifier(id), &TGIFUnknownAppExtension::StaticClass());
    ExtensionRegistry().RegisterLabel(0x99, TGIFCommentExtension::StaticClass());
    EXPECT_EQ(ExtensionRegistry().ClassForLabel(0x99), &TGIFCommentExtension::StaticClass());
    // The registries are shared by the whole process. Freeing them drops the overrides made here,
    // and the next access finds the built-in classes again, so other tests are not affected.
    FreeExtensionRegistries();
    EXPECT_EQ(AppExtensionRegistry().ClassForIdentifier(id), &TGIFAppExtNSLoop::StaticClass());
    EXPECT_EQ(ExtensionRegistry().ClassForLabel(0x99), nullptr);
}

}  // namespace
}  // namespace varnel

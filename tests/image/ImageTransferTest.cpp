// A picture sent over a byte channel arrives whole (frames, palette, 16-bit samples, every piece
// of information), and what arrives damaged or cut short is refused, never half believed.
#include <gtest/gtest.h>

#include <cstring>

#include "image/ImageTransfer.h"
#include "support/PictureComparison.h"

namespace varnel {
namespace {

// Passes a picture through a channel held in memory, then repeats the transfer with bytes missing,
// altered or too large for the receiver's limits. Sending appends to one buffer and receiving
// reads on from a position in it, so the whole picture must be sent before it is received. A read
// beyond the stored bytes throws instead of waiting, which is how a shortened transfer comes to an
// end.
class TMemoryChannel : public TByteChannel {
public:
    void Send(std::span<const uint8_t> bytes) override { Bytes.insert(Bytes.end(), bytes.begin(), bytes.end()); }
    void Receive(std::span<uint8_t> bytes) override {
        // The position never passes the end here, so the subtraction cannot wrap. Checking before
        // the copy leaves the position and the destination untouched on failure.
        if (bytes.size() > Bytes.size() - position_) throw ETransferError(SDamagedTransfer);
        std::memcpy(bytes.data(), Bytes.data() + position_, bytes.size());
        position_ += bytes.size();
    }
    // Public so that a case can shorten or alter what was sent.
    std::vector<uint8_t> Bytes;

private:
    size_t position_ = 0;
};

// Settings differ between the two frames, so a field that is lost or swapped shows in the
// comparison.
TImage RichPicture() {
    const TDecodeContext& context = TDecodeContext::Default();
    TImagePixels indexed(3, 2, TSampleLayout::Indexed, 8, context);
    indexed.SetPalette({{1, 2, 3, 255}, {4, 5, 6, 0}});
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < 3; ++x) indexed.MutableRow(y)[static_cast<size_t>(x)] = static_cast<uint8_t>((x + y) % 2);
    // Adding 1000 in the second row gives samples whose two bytes differ, such as 1000 = 0x03E8,
    // so swapped bytes would show.
    TImagePixels deep(2, 2, TSampleLayout::RGBA, 16, context);
    for (int32_t y = 0; y < 2; ++y)
        for (size_t i = 0; i < 8; ++i) deep.MutableRow16(y)[i] = static_cast<uint16_t>(1000 * y + 257 * i);
    TImage picture;
    picture.SetSize(5, 4);
    picture.SetLoopCount(3);
    std::vector<TImageFrame> frames;
    frames.push_back(TImageFrame{indexed, 0, 1, 70, TFrameDisposal::Background, TFrameBlend::Replace});
    frames.push_back(TImageFrame{deep, 3, 2, 40, TFrameDisposal::Previous, TFrameBlend::Over});
    picture.SetFrames(std::move(frames));
    TImageInfo& info = picture.Info();
    info.IccProfile = {1, 2, 3};
    info.Exif = {'M', 'M', 0, 42};
    info.Xmp = {'<', 'x', '/', '>'};
    info.Iptc = {0x1C, 0x02, 0x05};
    // The empty comment checks that a text of length zero keeps its place in the list.
    info.Comments = {"first", ""};
    info.Texts = {{"Title", "A picture"}};
    info.Resolution = {72.5, 96, TResolutionUnit::Inch};
    info.Orientation = 6;
    info.FormatChunks = {{"PNG", "tIME", {7, 8}}};
    return picture;
}

TEST(ImageTransfer, APictureArrivesWhole) {
    TImage sent = RichPicture();
    TMemoryChannel channel;
    SendImage(channel, sent, TDecodeContext::Default());
    TImage received = ReceiveImage(channel, TDecodeContext::Default());
    EXPECT_EQ(received.Width(), 5);
    EXPECT_EQ(received.Info().Orientation, 6);
    ASSERT_EQ(received.Frames(TDecodeContext::Default()).size(), 2u);
    test::ExpectSamePicture(received, sent, TDecodeContext::Default());
}

TEST(ImageTransfer, WhatArrivesCutShortOrOutOfRangeIsRefused) {
    TImage sent = RichPicture();
    TMemoryChannel whole;
    SendImage(whole, sent, TDecodeContext::Default());
    // The full length is left out because it is the one that succeeds. Even a transfer short by
    // its last byte must be refused.
    for (size_t length = 0; length < whole.Bytes.size(); ++length) {
        TMemoryChannel cut;
        cut.Bytes.assign(whole.Bytes.begin(), whole.Bytes.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_THROW(ReceiveImage(cut, TDecodeContext::Default()), ETransferError) << "cut at " << length;
    }
    // The first frame's layout (after the canvas, loop count, frame count, five frame fields and
    // the frame's size) set to one that does not exist, and its bit depth set to 12.
    for (const auto& [field, value] : {std::pair{11, 17}, std::pair{12, 12}}) {
        TMemoryChannel damaged;
        damaged.Bytes = whole.Bytes;
        // Fields are counted in units of 8 bytes: canvas 0 and 1, loop count 2, frame count 3,
        // frame fields 4 to 8, size 9 and 10. Layout is therefore field 11 at byte 88, and depth
        // field 12 at byte 96. Only the field's first byte is changed.
        damaged.Bytes[static_cast<size_t>(field) * 8] = static_cast<uint8_t>(value);
        EXPECT_THROW(ReceiveImage(damaged, TDecodeContext::Default()), ETransferError) << "field " << field;
    }
}

TEST(ImageTransfer, TheReceiverAllocatesUnderItsOwnLimits) {
    TImage sent = RichPicture();
    TMemoryChannel channel;
    SendImage(channel, sent, TDecodeContext::Default());
    TDecodeContext small;
    // The canvas has 20 pixels and the first frame 6, both above 5. The data is intact, so the
    // error is the one for size and not the one for a damaged transfer.
    small.Limits.MaxPixels = 5;
    EXPECT_THROW(ReceiveImage(channel, small), EOutOfResources);
}

}  // namespace
}  // namespace varnel

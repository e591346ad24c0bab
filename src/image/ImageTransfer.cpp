/*
 * Writes a decoded picture to a byte channel and rebuilds it on the other side. The stream has no
 * tags or field names, so each receiving function must read exactly what its sending partner
 * writes, in the same order. Numbers travel as eight bytes in the machine's own order, and texts
 * and blocks as a length followed by their bytes. The receiving side checks integers against a
 * range before using them and raises ETransferError outside it, while the decode context limits
 * pixels and frames.
 */
#include "image/ImageTransfer.h"

#include <cstring>
#include <limits>

namespace varnel {

namespace {

// The largest block of information (a colour profile, EXIF, XMP, a chunk) and the most entries
// of one list that a picture may carry across.
constexpr int64_t kMaxInfoBlockBytes = int64_t{256} << 20;
// Applies to each list by itself: comments, texts and format chunks.
constexpr int64_t kMaxInfoEntries = 1'000'000;
// As many entries as an 8-bit index can address.
constexpr int64_t kMaxPaletteEntries = 256;

void SendPixels(TByteChannel& channel, const TImagePixels& pixels) {
    SendInteger(channel, pixels.Width());
    SendInteger(channel, pixels.Height());
    SendInteger(channel, static_cast<int64_t>(pixels.Layout()));
    SendInteger(channel, pixels.BitsPerSample());
    SendInteger(channel, static_cast<int64_t>(pixels.Palette().size()));
    for (const TImageColor& color : pixels.Palette()) {
        const uint8_t entry[4] = {color.Red, color.Green, color.Blue, color.Alpha};
        channel.Send(entry);
    }
    // An empty picture has no row 0 to point at, so its message ends with the palette.
    // ReceivePixels stops at the same place.
    if (pixels.Empty()) return;
    // The rows are packed one after the other: the samples go as one block.
    const std::span<const uint8_t> first = pixels.Row(0);
    // The span starts at row 0 but covers all rows: 4000 × 3000 RGB at 8 bits is 12000 × 3000 =
    // 36,000,000 bytes. No length goes ahead of it, as the receiver works it out from the shape.
    channel.SendSamples({first.data(), pixels.RowBytes() * static_cast<size_t>(pixels.Height())});
}

TImagePixels ReceivePixels(TByteChannel& channel, const TDecodeContext& context) {
    const auto width = static_cast<int32_t>(ReceiveInteger(channel, 0, std::numeric_limits<int32_t>::max()));
    const auto height = static_cast<int32_t>(ReceiveInteger(channel, 0, std::numeric_limits<int32_t>::max()));
    // The range check comes before the cast, so layout holds a declared enumerator. It relies on
    // Grey being the first and Indexed the last; one added after Indexed would be refused until
    // this bound moves.
    const auto layout = static_cast<TSampleLayout>(
        ReceiveInteger(channel, static_cast<int64_t>(TSampleLayout::Grey), static_cast<int64_t>(TSampleLayout::Indexed)));
    const int bits = static_cast<int>(ReceiveInteger(channel, 8, 16));
    // The range above lets 9 to 15 through, so those depths are refused here, as are 16-bit
    // indices.
    if ((bits != 8 && bits != 16) || (layout == TSampleLayout::Indexed && bits != 8))
        throw ETransferError(SDamagedTransfer);
    std::vector<TImageColor> palette(static_cast<size_t>(ReceiveInteger(channel, 0, kMaxPaletteEntries)));
    for (TImageColor& color : palette) {
        uint8_t entry[4];
        channel.Receive(entry);
        color = TImageColor{entry[0], entry[1], entry[2], entry[3]};
    }
    // Any empty shape comes back as a default picture: 5 × 0 arrives as 0 × 0. A palette with it
    // counts as damage.
    if (width == 0 || height == 0) {
        if (!palette.empty()) throw ETransferError(SDamagedTransfer);
        return {};
    }
    // The constructor checks the size against the context before allocating, and the block read
    // below is sized from the resulting rows, so it fills the samples exactly.
    TImagePixels pixels(width, height, layout, bits, context);
    pixels.SetPalette(std::move(palette));
    const std::span<uint8_t> first = pixels.MutableRow(0);
    channel.ReceiveSamples({first.data(), pixels.RowBytes() * static_cast<size_t>(height)});
    return pixels;
}

// The order of these calls is the format: a field added or moved here needs the same change in
// ReceiveInfo, or all that follows is misread.
void SendInfo(TByteChannel& channel, const TImageInfo& info) {
    SendBlock(channel, info.IccProfile);
    SendBlock(channel, info.Exif);
    SendBlock(channel, info.Xmp);
    SendBlock(channel, info.Iptc);
    SendInteger(channel, static_cast<int64_t>(info.Comments.size()));
    for (const std::string& comment : info.Comments) SendText(channel, comment);
    SendInteger(channel, static_cast<int64_t>(info.Texts.size()));
    for (const TImageText& text : info.Texts) {
        SendText(channel, text.Keyword);
        SendText(channel, text.Text);
    }
    double resolution[2] = {info.Resolution.X, info.Resolution.Y};
    // The two doubles go as raw memory, X first, so both processes must represent a double alike.
    channel.Send({reinterpret_cast<const uint8_t*>(resolution), sizeof resolution});
    SendInteger(channel, static_cast<int64_t>(info.Resolution.Unit));
    SendInteger(channel, info.Orientation);
    SendInteger(channel, static_cast<int64_t>(info.FormatChunks.size()));
    for (const TFormatChunk& chunk : info.FormatChunks) {
        SendText(channel, chunk.Format);
        SendText(channel, chunk.Name);
        SendBlock(channel, chunk.Bytes);
    }
}

TImageInfo ReceiveInfo(TByteChannel& channel) {
    TImageInfo info;
    info.IccProfile = ReceiveBlock(channel, kMaxInfoBlockBytes);
    info.Exif = ReceiveBlock(channel, kMaxInfoBlockBytes);
    info.Xmp = ReceiveBlock(channel, kMaxInfoBlockBytes);
    info.Iptc = ReceiveBlock(channel, kMaxInfoBlockBytes);
    info.Comments.resize(static_cast<size_t>(ReceiveInteger(channel, 0, kMaxInfoEntries)));
    // The limit holds for one text at a time, not for the list's total.
    for (std::string& comment : info.Comments) comment = ReceiveText(channel, kMaxInfoBlockBytes);
    info.Texts.resize(static_cast<size_t>(ReceiveInteger(channel, 0, kMaxInfoEntries)));
    for (TImageText& text : info.Texts) {
        text.Keyword = ReceiveText(channel, kMaxInfoBlockBytes);
        text.Text = ReceiveText(channel, kMaxInfoBlockBytes);
    }
    double resolution[2];
    channel.Receive({reinterpret_cast<uint8_t*>(resolution), sizeof resolution});
    info.Resolution.X = resolution[0];
    info.Resolution.Y = resolution[1];
    info.Resolution.Unit = static_cast<TResolutionUnit>(ReceiveInteger(
        channel, static_cast<int64_t>(TResolutionUnit::None), static_cast<int64_t>(TResolutionUnit::Centimetre)));
    // Only the orientations 1 to 8 are accepted; 0 ends the transfer like any other value outside
    // them.
    info.Orientation = static_cast<int>(ReceiveInteger(channel, 1, 8));
    info.FormatChunks.resize(static_cast<size_t>(ReceiveInteger(channel, 0, kMaxInfoEntries)));
    for (TFormatChunk& chunk : info.FormatChunks) {
        chunk.Format = ReceiveText(channel, kMaxInfoBlockBytes);
        chunk.Name = ReceiveText(channel, kMaxInfoBlockBytes);
        chunk.Bytes = ReceiveBlock(channel, kMaxInfoBlockBytes);
    }
    return info;
}

}  // namespace

void SendInteger(TByteChannel& channel, int64_t value) {
    uint8_t bytes[sizeof value];
    // Copied without swapping bytes, so sender and receiver must share a byte order.
    std::memcpy(bytes, &value, sizeof value);
    channel.Send(bytes);
}

int64_t ReceiveInteger(TByteChannel& channel, int64_t minimum, int64_t maximum) {
    int64_t value = 0;
    uint8_t bytes[sizeof value];
    channel.Receive(bytes);
    std::memcpy(&value, bytes, sizeof value);
    // Both bounds are inclusive. Callers narrow the result to int32_t, int or an enum, and this
    // check is what keeps the cast from changing it: a width of 2147483648 is refused instead of
    // turning negative.
    if (value < minimum || value > maximum) throw ETransferError(SDamagedTransfer);
    return value;
}

// The same form as a block, without a terminator, so a zero byte inside the text survives.
void SendText(TByteChannel& channel, std::string_view text) {
    SendBlock(channel, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

std::string ReceiveText(TByteChannel& channel, int64_t maximumBytes) {
    // The length is checked before the string is allocated.
    std::string text(static_cast<size_t>(ReceiveInteger(channel, 0, maximumBytes)), '\0');
    channel.Receive({reinterpret_cast<uint8_t*>(text.data()), text.size()});
    return text;
}

void SendBlock(TByteChannel& channel, std::span<const uint8_t> bytes) {
    // An empty block is still a length of 0 followed by a Send of no bytes, so a channel has to
    // accept empty spans in both directions.
    SendInteger(channel, static_cast<int64_t>(bytes.size()));
    channel.Send(bytes);
}

std::vector<uint8_t> ReceiveBlock(TByteChannel& channel, int64_t maximumBytes) {
    std::vector<uint8_t> bytes(static_cast<size_t>(ReceiveInteger(channel, 0, maximumBytes)));
    channel.Receive(bytes);
    return bytes;
}

void SendImage(TByteChannel& channel, TImage& image, const TDecodeContext& context) {
    // Fetched before anything is sent: a picture that fails to decode raises here, with none of
    // its bytes in the channel yet.
    const std::vector<TImageFrame>& frames = image.Frames(context);
    SendInteger(channel, image.Width());
    SendInteger(channel, image.Height());
    SendInteger(channel, image.LoopCount());
    SendInteger(channel, static_cast<int64_t>(frames.size()));
    for (const TImageFrame& frame : frames) {
        SendInteger(channel, frame.Left);
        SendInteger(channel, frame.Top);
        SendInteger(channel, frame.DelayMilliseconds);
        SendInteger(channel, static_cast<int64_t>(frame.Disposal));
        SendInteger(channel, static_cast<int64_t>(frame.Blend));
        SendPixels(channel, frame.Pixels);
    }
    SendInfo(channel, image.Info());
    // A picture read at another size than its file's: both sizes, which the resizing reckons from.
    for (const TPictureSize size : {image.NaturalSize(), image.ReadSize()}) {
        SendInteger(channel, size.Width);
        SendInteger(channel, size.Height);
    }
}

TImage ReceiveImage(TByteChannel& channel, const TDecodeContext& context) {
    constexpr int64_t kInt32Min = std::numeric_limits<int32_t>::min();
    constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();
    TImage image;
    const auto width = static_cast<int32_t>(ReceiveInteger(channel, 0, kInt32Max));
    const auto height = static_cast<int32_t>(ReceiveInteger(channel, 0, kInt32Max));
    // The canvas is checked by itself, since frames may be smaller than it or absent.
    context.CheckPixelCount(width, height);
    image.SetSize(width, height);
    image.SetLoopCount(static_cast<int>(ReceiveInteger(channel, kInt32Min, kInt32Max)));
    // The announced count reserves no memory; the list grows only as frames arrive.
    const int64_t frameCount = ReceiveInteger(channel, 0, kInt32Max);
    std::vector<TImageFrame> frames;
    int64_t frameBytes = 0;
    for (int64_t i = 0; i < frameCount; ++i) {
        // Checked before the frame is read, so a frame over the limit costs no allocation.
        context.CheckFrameCount(i + 1);
        TImageFrame frame;
        frame.Left = static_cast<int32_t>(ReceiveInteger(channel, kInt32Min, kInt32Max));
        frame.Top = static_cast<int32_t>(ReceiveInteger(channel, kInt32Min, kInt32Max));
        frame.DelayMilliseconds = static_cast<int>(ReceiveInteger(channel, kInt32Min, kInt32Max));
        frame.Disposal = static_cast<TFrameDisposal>(ReceiveInteger(
            channel, static_cast<int64_t>(TFrameDisposal::Keep), static_cast<int64_t>(TFrameDisposal::Previous)));
        frame.Blend = static_cast<TFrameBlend>(
            ReceiveInteger(channel, static_cast<int64_t>(TFrameBlend::Replace), static_cast<int64_t>(TFrameBlend::Over)));
        frame.Pixels = ReceivePixels(channel, context);
        // Summed in 64 bits over the frames so far: ten RGBA frames of 1000 × 1000 at 8 bits reach
        // 40,000,000. A single frame is held only to the limits checked when its pixels were
        // allocated.
        frameBytes += static_cast<int64_t>(frame.Pixels.RowBytes()) * frame.Pixels.Height();
        if (frameCount > 1) context.CheckFrameBytesTotal(frameBytes);
        frames.push_back(std::move(frame));
    }
    image.SetFrames(std::move(frames));
    image.Info() = ReceiveInfo(channel);
    TPictureSize sizes[2];
    for (TPictureSize& size : sizes) {
        size.Width = static_cast<int32_t>(ReceiveInteger(channel, 0, kInt32Max));
        size.Height = static_cast<int32_t>(ReceiveInteger(channel, 0, kInt32Max));
    }
    // Natural size first, then read size, as SendImage writes them.
    image.SetNaturalSize(sizes[0], sizes[1]);
    return image;
}

}  // namespace varnel

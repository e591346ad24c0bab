// The decoded picture in transit between two processes: TByteChannel carries bytes in order,
// SendImage writes a picture's frames, information and warnings-free state to it, and
// ReceiveImage builds the picture again on the other side. The receiving side trusts nothing it
// reads: every count and size is checked, and the pixels are allocated under its own context.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "image/Image.h"

namespace varnel {

class TByteChannel {
public:
    virtual ~TByteChannel() = default;
    // All the bytes, in order; raise on a channel that breaks.
    virtual void Send(std::span<const uint8_t> bytes) = 0;
    // Exactly that many bytes; raise on a channel that ends or breaks first.
    virtual void Receive(std::span<uint8_t> bytes) = 0;
    // Hands on what Send keeps buffered.
    virtual void Flush() {}
    // A block of samples, which a channel between processes may hand over without carrying
    // it (the receiver copying it straight out of the sender's memory, which must then stay as
    // it is until the next request); plain Send and Receive by default.
    virtual void SendSamples(std::span<const uint8_t> bytes) { Send(bytes); }
    virtual void ReceiveSamples(std::span<uint8_t> bytes) { Receive(bytes); }
};

// Raised by the receiving side when what arrives is not what a sender of pictures sends.
VARNEL_DECLARE_EXCEPTION(ETransferError, Exception);
inline constexpr const char* SDamagedTransfer = "the decoder sent a damaged picture";

void SendInteger(TByteChannel& channel, int64_t value);
// An integer from minimum to maximum; ETransferError beyond them.
int64_t ReceiveInteger(TByteChannel& channel, int64_t minimum, int64_t maximum);
void SendText(TByteChannel& channel, std::string_view text);
// A text or byte block of at most maximumBytes.
std::string ReceiveText(TByteChannel& channel, int64_t maximumBytes);
void SendBlock(TByteChannel& channel, std::span<const uint8_t> bytes);
std::vector<uint8_t> ReceiveBlock(TByteChannel& channel, int64_t maximumBytes);

// The picture as its frames (decoded from its origin first, when it has one: the origin itself
// does not travel), with its canvas, loop count and information.
void SendImage(TByteChannel& channel, TImage& image, const TDecodeContext& context);
// The picture SendImage sent, its pixels allocated and checked under the context's limits.
TImage ReceiveImage(TByteChannel& channel, const TDecodeContext& context);

}  // namespace varnel

// TSocketChannel, a TByteChannel over one end of a socket: small pieces are gathered into a
// buffer both ways, large ones go straight between the socket and their place in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "image/ImageTransfer.h"

namespace varnel {

// The other end closed the channel, or it broke.
VARNEL_DECLARE_EXCEPTION(EChannelClosed, Exception);
inline constexpr const char* SChannelClosed = "The channel to the decoder was closed";

class TSocketChannel : public TByteChannel {
public:
    // Borrowed: the descriptor stays open when the channel ends.
    explicit TSocketChannel(int descriptor);
    // Closes the descriptors that came and were not taken.
    ~TSocketChannel() override;

    void Send(std::span<const uint8_t> bytes) override;
    void Receive(std::span<uint8_t> bytes) override;
    void Flush() override;
    // After what was sent before it, a descriptor for the other process, with one byte of its
    // own; the receiver takes that byte and then TakeDescriptor.
    void SendDescriptor(int descriptor);
    // The oldest descriptor that came with the bytes received so far, or -1. The caller owns it.
    int TakeDescriptor();
    // With samples by address, a block of samples goes as its address and size, for a
    // receiver that copies it out of this process's memory (TDecodeSandbox does, where the
    // system lets it).
    void SendSamples(std::span<const uint8_t> bytes) override;
    void SetSamplesByAddress(bool value) { samplesByAddress_ = value; }

protected:
    // Some of the bytes, blocking until there are any: how many (0 for none at the end). The
    // descriptors that come with them are kept for TakeDescriptor.
    virtual size_t ReadSome(std::span<uint8_t> bytes);
    virtual size_t WriteSome(std::span<const uint8_t> bytes);
    int Descriptor() const { return descriptor_; }

private:
    int descriptor_;
    std::vector<uint8_t> outgoing_;
    std::vector<uint8_t> incoming_;
    size_t incomingStart_ = 0;
    bool samplesByAddress_ = false;
    std::deque<int> receivedDescriptors_;
};

}  // namespace varnel

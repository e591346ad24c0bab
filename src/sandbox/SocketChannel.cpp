#include "sandbox/SocketChannel.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace varnel {

namespace {

constexpr size_t kBufferBytes = size_t{64} << 10;
constexpr const char* SChannelClosed = "The channel to the decoder was closed";

}  // namespace

TSocketChannel::TSocketChannel(int descriptor) : descriptor_(descriptor) { outgoing_.reserve(kBufferBytes); }

void TSocketChannel::Send(std::span<const uint8_t> bytes) {
    if (outgoing_.size() + bytes.size() <= kBufferBytes) {
        outgoing_.insert(outgoing_.end(), bytes.begin(), bytes.end());
        return;
    }
    Flush();
    if (bytes.size() < kBufferBytes) {
        outgoing_.assign(bytes.begin(), bytes.end());
        return;
    }
    while (!bytes.empty()) bytes = bytes.subspan(WriteSome(bytes));
}

void TSocketChannel::Flush() {
    std::span<const uint8_t> pending(outgoing_);
    while (!pending.empty()) pending = pending.subspan(WriteSome(pending));
    outgoing_.clear();
}

void TSocketChannel::Receive(std::span<uint8_t> bytes) {
    while (!bytes.empty()) {
        if (incomingStart_ < incoming_.size()) {
            const size_t count = std::min(bytes.size(), incoming_.size() - incomingStart_);
            std::memcpy(bytes.data(), incoming_.data() + incomingStart_, count);
            incomingStart_ += count;
            bytes = bytes.subspan(count);
            continue;
        }
        // A large piece is read in place; small ones through the buffer, a few at a time.
        if (bytes.size() >= kBufferBytes) {
            const size_t count = ReadSome(bytes);
            if (count == 0) throw EChannelClosed(SChannelClosed);
            bytes = bytes.subspan(count);
            continue;
        }
        incoming_.resize(kBufferBytes);
        incomingStart_ = 0;
        const size_t count = ReadSome(incoming_);
        incoming_.resize(count);
        if (count == 0) throw EChannelClosed(SChannelClosed);
    }
}

void TSocketChannel::SendSamples(std::span<const uint8_t> bytes) {
    if (!samplesByAddress_) return Send(bytes);
    SendInteger(*this, static_cast<int64_t>(reinterpret_cast<uintptr_t>(bytes.data())));
    SendInteger(*this, static_cast<int64_t>(bytes.size()));
}

size_t TSocketChannel::ReadSome(std::span<uint8_t> bytes) {
    for (;;) {
        const ssize_t count = read(descriptor_, bytes.data(), bytes.size());
        if (count >= 0) return static_cast<size_t>(count);
        if (errno != EINTR) throw EChannelClosed(SChannelClosed);
    }
}

size_t TSocketChannel::WriteSome(std::span<const uint8_t> bytes) {
    for (;;) {
        const ssize_t count = write(descriptor_, bytes.data(), bytes.size());
        if (count > 0) return static_cast<size_t>(count);
        if (count < 0 && errno != EINTR) throw EChannelClosed(SChannelClosed);
    }
}

}  // namespace varnel

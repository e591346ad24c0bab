/*
 * Carries bytes and descriptors over a borrowed socket. Send gathers pieces until they would
 * overflow the buffer, and Flush writes them out; Receive hands out what an earlier read left over
 * before it reads again. ReadSome and WriteSome make the system calls for plain bytes, retry after
 * a signal and turn other errors into EChannelClosed. Receive does not flush, so a request must be
 * flushed before its answer is awaited, and the destructor drops whatever is still gathered.
 */
#include "sandbox/SocketChannel.h"

#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace varnel {

namespace {

constexpr size_t kBufferBytes = size_t{64} << 10;
// Descriptors come one to a byte; a read may meet a few.
constexpr size_t kMaxDescriptorsPerRead = 4;

}  // namespace

// Send never fills this buffer past kBufferBytes, so the one reservation lasts.
TSocketChannel::TSocketChannel(int descriptor) : descriptor_(descriptor) { outgoing_.reserve(kBufferBytes); }

TSocketChannel::~TSocketChannel() {
    for (const int received : receivedDescriptors_) close(received);
}

void TSocketChannel::SendDescriptor(int descriptor) {
    // The gathered bytes must leave first, or the marker byte would overtake them and be read in
    // the wrong place.
    Flush();
    // On Linux a stream socket carries descriptors only alongside at least one byte of ordinary
    // data.
    uint8_t marker = 1;
    iovec piece{&marker, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &piece;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &descriptor, sizeof descriptor);
    for (;;) {
        const ssize_t sent = sendmsg(descriptor_, &message, MSG_NOSIGNAL);
        if (sent == 1) return;
        if (sent < 0 && errno != EINTR) throw EChannelClosed(SChannelClosed);
    }
}

int TSocketChannel::TakeDescriptor() {
    if (receivedDescriptors_.empty()) return -1;
    const int received = receivedDescriptors_.front();
    receivedDescriptors_.pop_front();
    return received;
}

void TSocketChannel::Send(std::span<const uint8_t> bytes) {
    if (outgoing_.size() + bytes.size() <= kBufferBytes) {
        outgoing_.insert(outgoing_.end(), bytes.begin(), bytes.end());
        return;
    }
    // With 60,000 bytes gathered, 10,000 more would pass 65,536: the old ones are written now,
    // which keeps the order, and the new ones start the emptied buffer.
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
        // Left-over bytes are older than anything still in the socket, so they go first; the
        // direct read below happens only once they are used up.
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
        // Shrinks to what came, so that the size marks the end of valid bytes: if 100 arrive for a
        // request of 4, 96 wait from incomingStart_ 4 on.
        incoming_.resize(count);
        if (count == 0) throw EChannelClosed(SChannelClosed);
    }
}

void TSocketChannel::SendSamples(std::span<const uint8_t> bytes) {
    if (!samplesByAddress_) return Send(bytes);
    // Only the place and the size travel, so the samples must stay where they are, unchanged,
    // until the receiver has copied them.
    SendInteger(*this, static_cast<int64_t>(reinterpret_cast<uintptr_t>(bytes.data())));
    SendInteger(*this, static_cast<int64_t>(bytes.size()));
}

size_t TSocketChannel::ReadSome(std::span<uint8_t> bytes) {
    for (;;) {
        iovec piece{bytes.data(), bytes.size()};
        alignas(cmsghdr) char control[CMSG_SPACE(kMaxDescriptorsPerRead * sizeof(int))];
        // Built anew for each attempt, because recvmsg writes the lengths it used back into the
        // message.
        msghdr message{};
        message.msg_iov = &piece;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t count = recvmsg(descriptor_, &message, MSG_CMSG_CLOEXEC);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) throw EChannelClosed(SChannelClosed);
        for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr; header = CMSG_NXTHDR(&message, header)) {
            if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
            // What remains after the header is the payload: 8 bytes make two descriptors of 4
            // bytes each.
            const size_t received = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (size_t i = 0; i < received; ++i) {
                int descriptor = -1;
                std::memcpy(&descriptor, CMSG_DATA(header) + i * sizeof(int), sizeof descriptor);
                receivedDescriptors_.push_back(descriptor);
            }
        }
        return static_cast<size_t>(count);
    }
}

size_t TSocketChannel::WriteSome(std::span<const uint8_t> bytes) {
    for (;;) {
        const ssize_t count = write(descriptor_, bytes.data(), bytes.size());
        // At least one byte has gone on return, which the loops in Send and Flush rely on to
        // advance; an override must keep to that.
        if (count > 0) return static_cast<size_t>(count);
        if (count < 0 && errno != EINTR) throw EChannelClosed(SChannelClosed);
    }
}

}  // namespace varnel

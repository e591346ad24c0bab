/*
 * Moves bytes between callers and either a growing memory block or a file descriptor. The shared
 * helpers are built on Read, Write and Seek: those two report short transfers by their count, and
 * ReadBuffer and WriteBuffer turn a short count into an exception. Copying, loading and saving go
 * through these checked calls, so an incomplete transfer raises instead of passing unnoticed.
 * Every transfer starts at the stream's current position and advances it, so callers must seek
 * first when they need another place.
 */
#include "platform/Stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/LargePages.h"
#include "platform/SystemError.h"

namespace varnel {

// Measures by seeking to the end and back, so the position is the same afterwards, but it does
// move in between.
int64_t TStream::Size() {
    const int64_t position = Seek(0, TSeekOrigin::soCurrent);
    const int64_t size = Seek(0, TSeekOrigin::soEnd);
    Seek(position, TSeekOrigin::soBeginning);
    return size;
}

void TStream::SetSize(int64_t) { throw EStreamError(SWriteError); }

void TStream::ReadBuffer(void* buffer, int64_t count) {
    // A zero count never reaches Read, so the buffer may then be null. After a short read the
    // position has already advanced past the bytes that did arrive.
    if (count < 0 || (count != 0 && Read(buffer, count) != count)) throw EReadError(SReadError);
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
    if (count < 0 || (count != 0 && Write(buffer, count) != count)) throw EWriteError(WriteErrorMessage());
}

std::string TStream::WriteErrorMessage() const { return SWriteError; }

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
    // Zero means the whole source from its start; any other count is taken from the source's
    // current position. For 150000 bytes the loop moves 65536, 65536 and 18928.
    if (count == 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    constexpr int64_t kChunk = 1 << 16;
    std::vector<uint8_t> buffer(static_cast<size_t>(std::min(count, kChunk)));
    int64_t left = count;
    while (left > 0) {
        const int64_t n = std::min(left, kChunk);
        source.ReadBuffer(buffer.data(), n);
        WriteBuffer(buffer.data(), n);
        left -= n;
    }
    return count;
}

std::vector<uint8_t> TStream::ReadRemaining() {
    // A negative remainder would become a huge size_t below, so it counts as nothing left.
    const int64_t left = std::max<int64_t>(0, Remaining());
    std::vector<uint8_t> bytes;
    bytes.reserve(static_cast<size_t>(left));
    // The hint must come between reserve and resize: resize writes zeros and so touches the pages
    // for the first time.
    PreferLargePages(bytes.data(), bytes.capacity());
    bytes.resize(static_cast<size_t>(left));
    ReadBuffer(bytes.data(), left);
    return bytes;
}

// --- TMemoryStream ---

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
    const int64_t size = Size();
    // Seek allows a position beyond the end; reading there gives 0 bytes.
    if (count <= 0 || position_ >= size) return 0;
    const int64_t n = std::min(count, size - position_);
    std::memcpy(buffer, data_.data() + position_, static_cast<size_t>(n));
    position_ += n;
    return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
    if (count <= 0) return 0;
    const int64_t end = position_ + count;
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    // Growing here first means that neither branch below reallocates, which would bypass the page
    // hint.
    MakeRoom(static_cast<size_t>(end), false);
    if (position_ == Size()) {
        // Appending copies once; resizing first would write zeros that the copy overwrites.
        data_.insert(data_.end(), bytes, bytes + count);
    } else {
        // A position past the end leaves a gap that resize fills with zeros: with 4 bytes held,
        // writing 3 at position 10 gives size 13 and zeros in bytes 4 to 9.
        if (end > Size()) data_.resize(static_cast<size_t>(end));
        std::memcpy(data_.data() + position_, bytes, static_cast<size_t>(count));
    }
    position_ = end;
    return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
    int64_t base = 0;
    if (origin == TSeekOrigin::soCurrent) base = position_;
    if (origin == TSeekOrigin::soEnd) base = Size();
    // Clamped at the start only; the end is no limit, and moving past it does not change the size
    // until something is written.
    position_ = std::max<int64_t>(0, base + offset);
    return position_;
}

void TMemoryStream::SetSize(int64_t size) {
    MakeRoom(static_cast<size_t>(std::max<int64_t>(0, size)), false);
    data_.resize(static_cast<size_t>(std::max<int64_t>(0, size)));
    position_ = std::min(position_, Size());
}

void TMemoryStream::Reserve(int64_t bytes) {
    if (bytes > 0) MakeRoom(static_cast<size_t>(bytes), true);
}

// The growth the vector itself would make, but the new block gets its page hint before the old
// bytes are copied into it.
void TMemoryStream::MakeRoom(size_t needed, bool exact) {
    // Capacity never shrinks here. With 100 bytes of capacity and 101 needed, the new block has at
    // least 200, or at least 101 when exact.
    if (needed <= data_.capacity()) return;
    std::vector<uint8_t> larger;
    larger.reserve(exact ? needed : std::max(needed, 2 * data_.capacity()));
    PreferLargePages(larger.data(), larger.capacity());
    larger.insert(larger.end(), data_.begin(), data_.end());
    data_.swap(larger);
}

void TMemoryStream::Clear() {
    data_.clear();
    // clear alone keeps the capacity; this asks the vector to give the memory back.
    data_.shrink_to_fit();
    position_ = 0;
}

std::vector<uint8_t> TMemoryStream::TakeBytes() {
    // Hands the block over without copying it and leaves an empty stream that can be used again.
    std::vector<uint8_t> bytes = std::move(data_);
    data_.clear();
    position_ = 0;
    return bytes;
}

void TMemoryStream::LoadFromStream(TStream& source) {
    source.SetPosition(0);
    data_ = source.ReadRemaining();
    position_ = 0;
}

void TMemoryStream::LoadFromFile(const std::string& fileName) {
    TFileStream file(fileName, TFileMode::fmOpenRead);
    LoadFromStream(file);
}

void TMemoryStream::SaveToStream(TStream& dest) { dest.WriteBuffer(data_.data(), Size()); }

void TMemoryStream::SaveToFile(const std::string& fileName) {
    TFileStream file(fileName, TFileMode::fmCreate);
    SaveToStream(file);
}

// --- TFileStream ---

TFileStream::TFileStream(const std::string& fileName, TFileMode mode) : fileName_(fileName) {
    if (mode == TFileMode::fmOpenRead) {
        // Only regular files are read. Opening without blocking keeps a named pipe with no
        // writer from stalling the open for ever; once fstat has shown a regular file, reads
        // block again as usual.
        fd_ = ::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        struct stat info {};
        const bool regular = fd_ >= 0 && ::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode);
        const int flags = regular ? ::fcntl(fd_, F_GETFL) : -1;
        if (!regular || flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) {
            // The destructor does not run for an object whose constructor throws, so the
            // descriptor has to be closed here.
            if (fd_ >= 0) ::close(fd_);
            fd_ = -1;
            throw EFOpenError(Format(SCannotOpenFile, fileName.c_str()));
        }
    } else {
        // An existing file loses its contents at this point, before anything is written.
        fd_ = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd_ < 0) throw EFCreateError(WithSystemReason(Format(SCannotCreateFile, fileName.c_str()), errno));
    }
}

// Takes ownership of an already open descriptor, which the destructor closes; the name is only
// stored.
TFileStream::TFileStream(int fd, const std::string& fileName) : fileName_(fileName), fd_(fd) {}

TFileStream::~TFileStream() {
    if (fd_ >= 0) ::close(fd_);
}

int64_t TFileStream::Read(void* buffer, int64_t count) {
    int64_t done = 0;
    auto* out = static_cast<uint8_t*>(buffer);
    // One read call may deliver less than asked, so it repeats until count is reached, the file
    // ends or an error occurs. An interrupted call is retried.
    while (done < count) {
        const ssize_t n = ::read(fd_, out + done, static_cast<size_t>(count - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    return done;
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
    int64_t done = 0;
    const auto* in = static_cast<const uint8_t*>(buffer);
    while (done < count) {
        const ssize_t n = ::write(fd_, in + done, static_cast<size_t>(count - done));
        if (n < 0 && errno == EINTR) continue;
        // Kept because errno may change before WriteErrorMessage builds its text.
        if (n < 0) writeError_ = errno;
        if (n <= 0) break;
        done += n;
    }
    return done;
}

std::string TFileStream::WriteErrorMessage() const { return WithSystemReason(SWriteError, writeError_); }

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
    const int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET
                       : origin == TSeekOrigin::soCurrent ? SEEK_CUR
                                                          : SEEK_END;
    const off_t result = ::lseek(fd_, static_cast<off_t>(offset), whence);
    return result < 0 ? -1 : static_cast<int64_t>(result);
}

void TFileStream::SetSize(int64_t size) {
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) throw EWriteError(WithSystemReason(SWriteError, errno));
    // ftruncate leaves the file offset alone; without this step, a write after shrinking would
    // start beyond the new end and leave a gap of zeros.
    if (Position() > size) SetPosition(size);
}

}  // namespace varnel

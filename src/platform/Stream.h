// Byte streams: the abstract TStream with its checked block operations, the growable
// in-memory TMemoryStream and the file-backed TFileStream.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace varnel {

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
public:
    virtual ~TStream() = default;

    // Reads up to count bytes; returns how many were read (0 at the end).
    virtual int64_t Read(void* buffer, int64_t count) = 0;
    // Writes up to count bytes; returns how many were written.
    virtual int64_t Write(const void* buffer, int64_t count) = 0;
    virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;

    int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
    void SetPosition(int64_t position) { Seek(position, TSeekOrigin::soBeginning); }
    virtual int64_t Size();
    virtual void SetSize(int64_t size);
    // Bytes from the current position to the end.
    int64_t Remaining() { return Size() - Position(); }

    // Reads exactly count bytes or raises EReadError "Stream read error".
    void ReadBuffer(void* buffer, int64_t count);
    // Writes exactly count bytes or raises EWriteError "Stream write error" (followed by the
    // system's reason when the stream knows it).
    void WriteBuffer(const void* buffer, int64_t count);
    void WriteBuffer(std::span<const uint8_t> bytes) { WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size())); }
    // Copies count bytes from source's position (count 0: the whole source from its start);
    // returns the number copied.
    int64_t CopyFrom(TStream& source, int64_t count);

    // Reads the rest of the stream into a vector.
    std::vector<uint8_t> ReadRemaining();

protected:
    // The message of a failed WriteBuffer.
    virtual std::string WriteErrorMessage() const;
};

class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::vector<uint8_t> bytes) : data_(std::move(bytes)) {}

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t Size() override { return static_cast<int64_t>(data_.size()); }
    void SetSize(int64_t size) override;

    void Clear();
    // Makes room for at least bytes in all without changing the size or position, so that a
    // stream that will grow to a known bound is never copied into a larger block on the way
    // (which holds the old block and the new one at once). Room not yet written takes address
    // space only, no memory.
    void Reserve(int64_t bytes);
    uint8_t* Memory() { return data_.data(); }
    const std::vector<uint8_t>& Bytes() const { return data_; }
    std::vector<uint8_t> TakeBytes();
    void LoadFromStream(TStream& source);
    void LoadFromFile(const std::string& fileName);
    void SaveToStream(TStream& dest);
    void SaveToFile(const std::string& fileName);

private:
    // Makes the capacity at least needed: exactly that much, or else at least double.
    void MakeRoom(size_t needed, bool exact);

    std::vector<uint8_t> data_;
    int64_t position_ = 0;
};

// File access modes of TFileStream.
enum class TFileMode {
    fmOpenRead,   // existing regular file, read only; others may read but not write it
    fmCreate,     // create the file, or empty an existing one; read and write
};

class TFileStream : public TStream {
public:
    // Raises EFOpenError "Cannot open file %s" or EFCreateError "Cannot create file %s". A
    // named pipe, device, socket or folder opened for reading fails at once with the former.
    TFileStream(const std::string& fileName, TFileMode mode);
    // Takes over a file already open for reading and writing; fileName only names it.
    TFileStream(int fd, const std::string& fileName);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    void SetSize(int64_t size) override;
    const std::string& FileName() const { return fileName_; }
    int Handle() const { return fd_; }

protected:
    std::string WriteErrorMessage() const override;

private:
    std::string fileName_;
    int fd_ = -1;
    int writeError_ = 0;  // errno of the last write that failed
};

}  // namespace varnel

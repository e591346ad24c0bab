// What a source file looked like when a conversion began to read it, so that a file that was
// being rewritten meanwhile fails instead of converting into a partial picture.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace varnel {

// "File %s changed while it was read".
inline constexpr const char* SFileChanged = "File %s changed while it was read";

// The file is held open from the look before the reading to the look after it, so that the
// second look sees the same file, wherever its name has gone meanwhile: a file renamed or
// removed while it is read was read whole; only one written to was not.
class TSourceSnapshot {
public:
    // Looks at the file now. A folder raises EFOpenError "Cannot open file %s" at once; a path
    // that cannot be opened, or names no regular file, is left to the reading, which reports it.
    explicit TSourceSnapshot(const std::string& path);
    ~TSourceSnapshot();
    TSourceSnapshot(const TSourceSnapshot&) = delete;
    TSourceSnapshot& operator=(const TSourceSnapshot&) = delete;
    // After the reading: raises Exception SFileChanged when the file's size or modification
    // time differs from the first look.
    void CheckUnchanged() const;

private:
    std::string path_;
    int fd_ = -1;
    int64_t size_ = 0;
    int64_t modifiedSeconds_ = 0;
    int64_t modifiedNanoseconds_ = 0;
};

}  // namespace varnel

/*
 * Keeps a descriptor with the size and modification time taken at construction, and compares them
 * with a second fstat on that same descriptor. Without a descriptor the check does nothing.
 */
#include "app/run/SourceSnapshot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Exceptions.h"
#include "platform/Format.h"

namespace varnel {

TSourceSnapshot::TSourceSnapshot(const std::string& path) : path_(path) {
    // Without blocking, so that a named pipe without a writer does not stall here.
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // Zeroed, so that after a failed open the folder test below reads a mode of 0 and does not
    // throw.
    struct stat info {};
    if (fd_ < 0 || ::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
        // Closed here because the destructor does not run when a constructor throws.
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        if (S_ISDIR(info.st_mode)) throw EFOpenError(Format(SCannotOpenFile, path.c_str()));
        return;
    }
    size_ = info.st_size;
    modifiedSeconds_ = info.st_mtim.tv_sec;
    modifiedNanoseconds_ = info.st_mtim.tv_nsec;
}

TSourceSnapshot::~TSourceSnapshot() {
    if (fd_ >= 0) ::close(fd_);
}

void TSourceSnapshot::CheckUnchanged() const {
    if (fd_ < 0) return;
    struct stat info {};
    const bool same = ::fstat(fd_, &info) == 0 && info.st_size == size_ && info.st_mtim.tv_sec == modifiedSeconds_ &&
                      info.st_mtim.tv_nsec == modifiedNanoseconds_;
    if (!same) throw Exception(Format(SFileChanged, path_.c_str()));
}

}  // namespace varnel

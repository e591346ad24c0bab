#include "platform/SafeFileWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/SystemError.h"
#include "platform/TemporaryFiles.h"

namespace varnel {

namespace {

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The process's file mode creation mask, read once. Reading it through umask() means setting
// it for a moment, which races with every thread that creates a file meanwhile, so the
// kernel's report is preferred.
mode_t ProcessUmask() {
    static const mode_t mask = [] {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line))
            if (line.starts_with("Umask:")) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
        const mode_t current = ::umask(0);
        ::umask(current);
        return current;
    }();
    return mask;
}

}  // namespace

TSafeFileWriter::TSafeFileWriter(const std::string& fileName)
    : fileName_(fileName), folder_(FolderOf(fileName)), name_(BaseNameOf(fileName)) {
    if (fileName.empty()) Fail(ENOENT);
    if (fileName.back() == '/') Fail(EISDIR);
    struct stat existing {};
    const bool exists = ::stat(fileName.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode)) Fail(EISDIR);
    // A file without any write permission bit counts as read-only, for root as well.
    if (exists && (existing.st_mode & 0222) == 0) Fail(EACCES);

    // The folder is held open, so that the file lands in the folder it was begun in even when
    // that is renamed meanwhile.
    folderFd_ = ::open(folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folderFd_ < 0) Fail(errno);
    const mode_t mode = exists ? (existing.st_mode & 07777) : (0666 & ~ProcessUmask());
    int fd = CreateUnnamedFile(folderFd_, mode);
    if (fd < 0 && UnnamedFilesUnsupported(errno)) fd = CreateTemporaryFile(folderFd_, folder_, mode, temporaryName_);
    if (fd < 0) {
        const int code = errno;
        ::close(folderFd_);
        Fail(code);
    }
    stream_ = std::make_unique<TFileStream>(fd, fileName);
}

TSafeFileWriter::~TSafeFileWriter() {
    stream_.reset();
    if (!committed_ && !temporaryName_.empty()) DiscardTemporaryFile(folderFd_, folder_, temporaryName_);
    ::close(folderFd_);
}

void TSafeFileWriter::Fail(int code) const {
    throw EFCreateError(WithSystemReason(Format(SCannotCreateFile, fileName_.c_str()), code));
}

bool TSafeFileWriter::Commit(bool replace) {
    const int fd = stream_->Handle();
    if (replace) {
        struct stat existing {};
        const bool replacesAFile = ::fstatat(folderFd_, name_.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 &&
                                   S_ISREG(existing.st_mode);
        // Without this, a crash soon after the rename can leave the name with no bytes at all:
        // the rename may reach the disk before the data does.
        if (replacesAFile && ::fdatasync(fd) != 0) throw EWriteError(WithSystemReason(SWriteError, errno));
        if (!temporaryName_.empty() || !LinkUnnamedFile(fd, folderFd_, name_)) {
            if (temporaryName_.empty() && errno != EEXIST) Fail(errno);
            CommitThroughName(true);
        }
    } else if (temporaryName_.empty()) {
        if (!LinkUnnamedFile(fd, folderFd_, name_)) {
            if (errno == EEXIST) return false;
            Fail(errno);
        }
    } else if (!CommitThroughName(false)) {
        return false;
    }
    committed_ = true;
    stream_.reset();
    return true;
}

bool TSafeFileWriter::CommitThroughName(bool replace) {
    if (temporaryName_.empty() && !NameUnnamedFile(stream_->Handle(), folderFd_, folder_, temporaryName_)) Fail(errno);
    if (CommitTemporaryFile(folderFd_, folder_, temporaryName_, name_, replace)) return true;
    if (errno == EEXIST && !replace) return false;
    Fail(errno);
}

}  // namespace varnel

#include "platform/TemporaryFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <random>
#include <string_view>
#include <unordered_set>

namespace varnel {

namespace {

// One lock over creating, renaming and removing, so that removing them all never races with
// a file coming into being or being renamed.
struct TTemporaryFiles {
    std::mutex Mutex;
    std::unordered_set<std::string> Paths;
    bool Closed = false;
};

// Never destroyed: a signal's thread may remove the files while the process is exiting and
// its statics are being destroyed.
TTemporaryFiles& Files() {
    static TTemporaryFiles* const files = new TTemporaryFiles;
    return *files;
}

std::string PathIn(const std::string& folderPath, const std::string& name) {
    return folderPath.empty() || folderPath.back() == '/' ? folderPath + name : folderPath + "/" + name;
}

std::string OwnPrefix() { return kTemporaryFilePrefix + std::to_string(::getpid()) + "-"; }

// ".varnel-<pid>-" and six letters or digits, drawn afresh for each try.
std::string NewTemporaryName() {
    static constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 random{std::random_device{}()};
    std::string name = OwnPrefix();
    for (int i = 0; i < 6; ++i) name += kLetters[random() % kLetters.size()];
    return name;
}

// The process id in a temporary file's name, or 0 for a name that is not one of ours.
pid_t ProcessOfTemporaryName(std::string_view name) {
    const std::string_view prefix = kTemporaryFilePrefix;
    if (!name.starts_with(prefix)) return 0;
    name.remove_prefix(prefix.size());
    const size_t dash = name.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash > 9 || name.size() != dash + 7) return 0;
    pid_t pid = 0;
    for (size_t i = 0; i < dash; ++i) {
        if (name[i] < '0' || name[i] > '9') return 0;
        pid = pid * 10 + (name[i] - '0');
    }
    return pid;
}

// Tries names until one is free: the kernel's exclusive create or link decides, so that two
// processes (or threads) never share one.
template <typename TMake>
bool WithFreeName(std::string& name, TMake make) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = NewTemporaryName();
        if (make(name)) return true;
        if (errno != EEXIST) return false;
    }
    return false;
}

}  // namespace

int CreateUnnamedFile(int folderFd, mode_t mode) {
    const int fd = ::openat(folderFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    if (fd >= 0) ::fchmod(fd, mode);
    return fd;
}

bool UnnamedFilesUnsupported(int code) {
    // EOPNOTSUPP: the file system has none; EISDIR and ENOENT: the kernel does not know the flag.
    return code == EOPNOTSUPP || code == EISDIR || code == ENOENT || code == EINVAL;
}

bool LinkUnnamedFile(int fd, int folderFd, const std::string& name) {
    // Through the process's own view of its descriptors, which needs no privilege; without
    // /proc, the empty-path form, which some kernels allow only to privileged processes.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), folderFd, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    const int first = errno;
    if (first == ENOENT && ::access("/proc/self/fd", F_OK) != 0 &&
        ::linkat(fd, "", folderFd, name.c_str(), AT_EMPTY_PATH) == 0)
        return true;
    errno = first;
    return false;
}

int CreateTemporaryFile(int folderFd, const std::string& folderPath, mode_t mode, std::string& name) {
    TTemporaryFiles& files = Files();
    std::lock_guard lock(files.Mutex);
    if (files.Closed) {
        errno = ECANCELED;
        return -1;
    }
    int fd = -1;
    if (!WithFreeName(name, [&](const std::string& candidate) {
            fd = ::openat(folderFd, candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
            return fd >= 0;
        }))
        return -1;
    ::fchmod(fd, mode);
    files.Paths.insert(PathIn(folderPath, name));
    return fd;
}

bool NameUnnamedFile(int fd, int folderFd, const std::string& folderPath, std::string& name) {
    TTemporaryFiles& files = Files();
    std::lock_guard lock(files.Mutex);
    if (files.Closed) {
        errno = ECANCELED;
        return false;
    }
    if (!WithFreeName(name, [&](const std::string& candidate) { return LinkUnnamedFile(fd, folderFd, candidate); }))
        return false;
    files.Paths.insert(PathIn(folderPath, name));
    return true;
}

bool CommitTemporaryFile(int folderFd, const std::string& folderPath, const std::string& temporaryName,
                         const std::string& name, bool replace) {
    TTemporaryFiles& files = Files();
    std::lock_guard lock(files.Mutex);
    if (files.Closed) {
        errno = ECANCELED;
        return false;
    }
    const char* from = temporaryName.c_str();
    const char* to = name.c_str();
    bool done = false;
    if (replace) {
        done = ::renameat(folderFd, from, folderFd, to) == 0;
    } else if (::renameat2(folderFd, from, folderFd, to, RENAME_NOREPLACE) == 0) {
        done = true;
    } else if (errno == EINVAL || errno == ENOSYS) {
        // A file system without the flag: a hard link fails just as surely when the name is
        // taken, and the temporary name goes afterwards.
        if (::linkat(folderFd, from, folderFd, to, 0) == 0) {
            ::unlinkat(folderFd, from, 0);
            done = true;
        } else if (errno == EPERM || errno == EOPNOTSUPP || errno == EMLINK) {
            // Nor hard links: only a look just before the rename is left, which another
            // process can still beat.
            struct stat existing {};
            if (::fstatat(folderFd, to, &existing, AT_SYMLINK_NOFOLLOW) == 0) {
                errno = EEXIST;
            } else {
                done = ::renameat(folderFd, from, folderFd, to) == 0;
            }
        }
    }
    if (done) files.Paths.erase(PathIn(folderPath, temporaryName));
    return done;
}

void DiscardTemporaryFile(int folderFd, const std::string& folderPath, const std::string& temporaryName) {
    TTemporaryFiles& files = Files();
    std::lock_guard lock(files.Mutex);
    ::unlinkat(folderFd, temporaryName.c_str(), 0);
    files.Paths.erase(PathIn(folderPath, temporaryName));
}

void RemoveAllTemporaryFiles() {
    TTemporaryFiles& files = Files();
    std::lock_guard lock(files.Mutex);
    files.Closed = true;
    for (const std::string& path : files.Paths) ::unlink(path.c_str());
    files.Paths.clear();
}

int RemoveStaleTemporaryFiles(const std::string& folder) {
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) return 0;
    DIR* listing = ::fdopendir(folderFd);
    if (listing == nullptr) {
        ::close(folderFd);
        return 0;
    }
    int removed = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const pid_t pid = ProcessOfTemporaryName(entry->d_name);
        if (pid <= 0 || pid == ::getpid()) continue;
        // EPERM means that the process exists under another user; only a process that is gone
        // has left its file for good.
        if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
        struct stat info {};
        if (::fstatat(folderFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;
        if (::unlinkat(folderFd, entry->d_name, 0) == 0) ++removed;
    }
    ::closedir(listing);
    return removed;
}

}  // namespace varnel

#include "sandbox/ProcessLockDown.h"

#include <fcntl.h>
#include <linux/landlock.h>
#include <linux/sched.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>

#include "platform/Exceptions.h"
#include "platform/Format.h"

namespace varnel {

namespace {

// One comparison of a call's argument, every field given: the library's macros leave the second
// value out of the comparisons that take one, which compilers warn of.
scmp_arg_cmp Argument(unsigned int index, scmp_compare comparison, scmp_datum_t value, scmp_datum_t second = 0) {
    return scmp_arg_cmp{index, comparison, value, second};
}

constexpr const char* SFilterFailed = "The decoder's system-call filter could not be installed (%s)";

struct TFilterRelease {
    void operator()(void* filter) const { seccomp_release(filter); }
};

void Add(scmp_filter_ctx filter, uint32_t action, int call, std::initializer_list<scmp_arg_cmp> conditions = {}) {
    const int result = seccomp_rule_add_array(filter, action, call, static_cast<unsigned>(conditions.size()),
                                              conditions.size() == 0 ? nullptr : conditions.begin());
    if (result != 0) throw Exception(Format(SFilterFailed, std::strerror(-result)));
}

bool WriteWhole(const char* path, const std::string& text) {
    const int file = open(path, O_WRONLY | O_CLOEXEC);
    if (file < 0) return false;
    const bool written = write(file, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return close(file) == 0 && written;
}

// The new user namespace maps the process's own ids to themselves: without a mapping it could
// make nothing, not even the folders of its new file system.
bool MapOwnIds(uid_t user, gid_t group) {
    return WriteWhole("/proc/self/setgroups", "deny") &&
           WriteWhole("/proc/self/uid_map", std::to_string(user) + " " + std::to_string(user) + " 1") &&
           WriteWhole("/proc/self/gid_map", std::to_string(group) + " " + std::to_string(group) + " 1");
}

// The flags that a mount made outside the namespace keeps for ever inside it; a remount
// without them is refused.
unsigned long LockedFlags(int folder) {
    struct statvfs status{};
    if (fstatvfs(folder, &status) != 0) return 0;
    unsigned long flags = 0;
    if (status.f_flag & ST_NOATIME) flags |= MS_NOATIME;
    if (status.f_flag & ST_NODIRATIME) flags |= MS_NODIRATIME;
    if (status.f_flag & ST_RELATIME) flags |= MS_RELATIME;
    return flags;
}

// The folders that exist, each once, without those inside another: a folder shows what lies
// in it.
std::vector<std::string> OutermostFolders(const std::vector<std::string>& folders) {
    std::vector<std::string> existing;
    for (const std::string& folder : folders) {
        struct stat status{};
        if (!folder.empty() && folder[0] == '/' && stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
            existing.push_back(std::filesystem::path(folder).lexically_normal().string());
    }
    std::sort(existing.begin(), existing.end());
    std::set<std::string> kept;
    std::vector<std::string> outermost;
    for (std::string& folder : existing) {
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        bool inside = false;
        for (std::filesystem::path above = std::filesystem::path(folder).parent_path();; above = above.parent_path()) {
            if (kept.contains(above.string())) inside = true;
            if (inside || above == above.parent_path()) break;
        }
        if (!inside && kept.insert(folder).second) outermost.push_back(folder);
    }
    return outermost;
}

}  // namespace

void CloseDescriptorsAbove(int descriptor) {
    if (close_range(static_cast<unsigned>(descriptor) + 1, ~0U, 0) == 0) return;
    const long last = sysconf(_SC_OPEN_MAX);
    for (long other = descriptor + 1; other < last; ++other) close(static_cast<int>(other));
}

void LeadNowhere(std::initializer_list<int> descriptors) {
    const int nowhere = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (nowhere < 0) throw Exception(Format(SFilterFailed, std::strerror(errno)));
    bool kept = false;
    for (const int descriptor : descriptors) {
        if (descriptor == nowhere)
            kept = true;
        else
            dup2(nowhere, descriptor);
    }
    if (!kept) close(nowhere);
}

void LeadNowhereButEventCounters(int above) {
    std::vector<int> writable;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ignored)) {
        const int descriptor = std::atoi(entry.path().filename().c_str());
        if (descriptor <= above) continue;
        const int flags = fcntl(descriptor, F_GETFL);
        if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) continue;
        if (std::filesystem::read_symlink(entry.path(), ignored).string() != "anon_inode:[eventfd]")
            writable.push_back(descriptor);
    }
    // The directory's own descriptor is closed by now; every one listed was there before it.
    for (const int descriptor : writable) LeadNowhere({descriptor});
}

bool EnterOwnNamespaces() {
    const uid_t user = getuid();
    const gid_t group = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNET | CLONE_NEWNS) != 0) return false;
    MapOwnIds(user, group);
    return true;
}

bool ShowOnlyFolders(const std::vector<std::string>& folders) {
    // Nothing done here reaches the program's mounts.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    // The folders are held before the new root hides any of them (one may lie in /tmp).
    std::vector<std::pair<std::string, int>> held;
    for (const std::string& folder : OutermostFolders(folders)) {
        const int handle = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (handle >= 0) held.emplace_back(folder, handle);
    }
    // The new root is made over /tmp, which every system has; only this namespace sees it.
    const std::string root = "/tmp";
    bool made = mount("varnel-decode", root.c_str(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "size=64k,mode=0755") == 0;
    for (const auto& [folder, handle] : held) {
        if (!made) break;
        const std::string place = root + folder;
        std::error_code ignored;
        std::filesystem::create_directories(place, ignored);
        const unsigned long readOnly =
            MS_REMOUNT | MS_BIND | MS_RDONLY | MS_NOSUID | MS_NODEV | MS_NOEXEC | LockedFlags(handle);
        made = mount(("/proc/self/fd/" + std::to_string(handle)).c_str(), place.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
               mount(nullptr, place.c_str(), nullptr, readOnly, nullptr) == 0;
    }
    for (const auto& entry : held) close(entry.second);
    if (!made) return false;
    // The new file system goes over the old root, which is then let go of: no path leads back.
    if (chdir(root.c_str()) != 0 || syscall(SYS_pivot_root, ".", ".") != 0 || umount2(".", MNT_DETACH) != 0 ||
        chdir("/") != 0)
        return false;
    return mount(nullptr, "/", nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY | MS_NOSUID | MS_NODEV | MS_NOEXEC,
                 nullptr) == 0;
}

bool SingleThreaded() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Threads:", 0) == 0) return std::strtol(line.c_str() + 8, nullptr, 10) == 1;
    return false;
}

bool ReadOnlyBeneath(const std::vector<std::string>& folders) {
    const long version = syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    if (version < 1) return false;
    // Everything the first version knows of is handled, and so refused but where a rule allows
    // it; later versions' rights (truncating) the system-call filter refuses anyway.
    landlock_ruleset_attr ruleset{};
    ruleset.handled_access_fs =
        LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_READ_FILE |
        LANDLOCK_ACCESS_FS_READ_DIR | LANDLOCK_ACCESS_FS_REMOVE_DIR | LANDLOCK_ACCESS_FS_REMOVE_FILE |
        LANDLOCK_ACCESS_FS_MAKE_CHAR | LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
        LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO | LANDLOCK_ACCESS_FS_MAKE_BLOCK |
        LANDLOCK_ACCESS_FS_MAKE_SYM;
    if (version >= 2) ruleset.handled_access_fs |= LANDLOCK_ACCESS_FS_REFER;
    const int rules = static_cast<int>(syscall(SYS_landlock_create_ruleset, &ruleset, sizeof ruleset, 0));
    if (rules < 0) return false;
    bool made = true;
    for (const std::string& folder : OutermostFolders(folders)) {
        landlock_path_beneath_attr beneath{};
        beneath.allowed_access = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;
        beneath.parent_fd = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (beneath.parent_fd < 0) continue;
        made = made && syscall(SYS_landlock_add_rule, rules, LANDLOCK_RULE_PATH_BENEATH, &beneath, 0) == 0;
        close(beneath.parent_fd);
    }
    made = made && prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && syscall(SYS_landlock_restrict_self, rules, 0) == 0;
    close(rules);
    return made;
}

void LimitAddressSpace(int64_t bytes) {
#ifdef VARNEL_SANITIZED
    (void)bytes;
#else
    if (bytes <= 0) return;
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0) return;
    const auto wanted = static_cast<rlim_t>(bytes);
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < wanted) return;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) return;
    limit.rlim_cur = wanted;
    limit.rlim_max = wanted;
    setrlimit(RLIMIT_AS, &limit);
#endif
}

void ApplySystemCallFilter(int channelDescriptor, bool readsFonts) {
    const std::unique_ptr<void, TFilterRelease> owner(seccomp_init(SCMP_ACT_ERRNO(EPERM)));
    scmp_filter_ctx filter = owner.get();
    if (filter == nullptr) throw Exception(Format(SFilterFailed, std::strerror(ENOMEM)));
    const auto channel = static_cast<scmp_datum_t>(channelDescriptor);
    const auto errorOutput = static_cast<scmp_datum_t>(STDERR_FILENO);
    const uint32_t allow = SCMP_ACT_ALLOW;

#ifdef VARNEL_SANITIZED
    // The sanitizers find out whether memory may be read by writing it to a pipe of their own:
    // sanitizer builds let the helper make pipes and read and write every descriptor it holds
    // (still none that it could open).
    (void)channel;
    (void)errorOutput;
    for (const int call : {SCMP_SYS(read), SCMP_SYS(readv), SCMP_SYS(recvfrom), SCMP_SYS(recvmsg), SCMP_SYS(write),
                           SCMP_SYS(writev), SCMP_SYS(sendto), SCMP_SYS(sendmsg), SCMP_SYS(pipe), SCMP_SYS(pipe2)})
        Add(filter, allow, call);
#else
    // The channel and standard error, and no other descriptor (a helper that reads fonts reads
    // every descriptor it holds: it can open none but for reading).
    for (const int call : {SCMP_SYS(read), SCMP_SYS(readv), SCMP_SYS(recvfrom), SCMP_SYS(recvmsg)}) {
        if (readsFonts)
            Add(filter, allow, call);
        else
            Add(filter, allow, call, {Argument(0, SCMP_CMP_EQ, channel)});
    }
    for (const int call : {SCMP_SYS(write), SCMP_SYS(writev), SCMP_SYS(sendto), SCMP_SYS(sendmsg)}) {
        Add(filter, allow, call, {Argument(0, SCMP_CMP_EQ, channel)});
        Add(filter, allow, call, {Argument(0, SCMP_CMP_EQ, errorOutput)});
    }
    // The toolkit's threads wake each other through event counters of their own, which they
    // write; those are the only other descriptors such a helper can write to (it holds no other
    // writable one: standard input and output lead nowhere).
    if (readsFonts) {
        for (const int call : {SCMP_SYS(write), SCMP_SYS(writev)})
            Add(filter, allow, call, {Argument(0, SCMP_CMP_GT, errorOutput)});
    }
#endif
    if (readsFonts) Add(filter, allow, SCMP_SYS(eventfd2));
    // Memory, never executable: no code can be brought in.
    for (const int call : {SCMP_SYS(mmap), SCMP_SYS(mprotect)})
        Add(filter, allow, call, {Argument(2, SCMP_CMP_MASKED_EQ, PROT_EXEC, 0)});
    for (const int call : {SCMP_SYS(munmap), SCMP_SYS(mremap), SCMP_SYS(brk), SCMP_SYS(madvise)}) Add(filter, allow, call);
    // The memory files and read-only files of large requests come through the channel, are
    // mapped as above and closed; closing opens no way out, and fstat tells only about
    // descriptors it holds.
    for (const int call : {SCMP_SYS(close), SCMP_SYS(fstat)}) Add(filter, allow, call);
    // Threads of its own process only; clone3's arguments cannot be looked at, so the C library is
    // told it is not there and takes clone.
    Add(filter, allow, SCMP_SYS(clone), {Argument(0, SCMP_CMP_MASKED_EQ, CLONE_THREAD, CLONE_THREAD)});
    Add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3));
    for (const int call : {SCMP_SYS(futex), SCMP_SYS(set_robust_list), SCMP_SYS(rseq), SCMP_SYS(sched_yield),
                           SCMP_SYS(sched_getaffinity), SCMP_SYS(gettid), SCMP_SYS(getpid), SCMP_SYS(membarrier)})
        Add(filter, allow, call);
    // Signals only to itself (abort raises SIGABRT), and its own handlers.
    Add(filter, allow, SCMP_SYS(tgkill), {Argument(0, SCMP_CMP_EQ, static_cast<scmp_datum_t>(getpid()))});
    for (const int call : {SCMP_SYS(rt_sigprocmask), SCMP_SYS(rt_sigaction), SCMP_SYS(rt_sigreturn),
                           SCMP_SYS(sigaltstack)})
        Add(filter, allow, call);
    // Time, and waiting for it.
    for (const int call : {SCMP_SYS(clock_gettime), SCMP_SYS(clock_getres), SCMP_SYS(gettimeofday),
                           SCMP_SYS(clock_nanosleep), SCMP_SYS(nanosleep)})
        Add(filter, allow, call);
    if (readsFonts) {
        // Files opened for reading and nothing else: no writing, making, emptying or appending
        // (a file made without a name needs writing too). openat2's flags cannot be looked at,
        // so the C library is told it is not there.
        constexpr scmp_datum_t kWritingFlags = O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND | (O_TMPFILE & ~O_DIRECTORY);
        Add(filter, allow, SCMP_SYS(openat), {Argument(2, SCMP_CMP_MASKED_EQ, kWritingFlags, 0)});
        Add(filter, allow, SCMP_SYS(open), {Argument(1, SCMP_CMP_MASKED_EQ, kWritingFlags, 0)});
        Add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(openat2));
        for (const int call : {SCMP_SYS(pread64), SCMP_SYS(preadv), SCMP_SYS(lseek), SCMP_SYS(newfstatat),
                               SCMP_SYS(stat), SCMP_SYS(lstat), SCMP_SYS(statx), SCMP_SYS(statfs), SCMP_SYS(fstatfs),
                               SCMP_SYS(getdents64), SCMP_SYS(readlink), SCMP_SYS(readlinkat), SCMP_SYS(access),
                               SCMP_SYS(faccessat), SCMP_SYS(faccessat2), SCMP_SYS(getcwd)})
            Add(filter, allow, call);
        // Of a descriptor's flags, only looking and close-on-exec.
        for (const int command : {F_GETFD, F_SETFD, F_GETFL})
            Add(filter, allow, SCMP_SYS(fcntl), {Argument(1, SCMP_CMP_EQ, static_cast<scmp_datum_t>(command))});
    }
    // Limits may be read, never raised; random bytes (hash seeds); the end.
    Add(filter, allow, SCMP_SYS(prlimit64), {Argument(2, SCMP_CMP_EQ, 0)});
    Add(filter, allow, SCMP_SYS(getrlimit));
    for (const int call : {SCMP_SYS(getrandom), SCMP_SYS(exit), SCMP_SYS(exit_group)}) Add(filter, allow, call);

    // Every thread of the process, those a toolkit started before included, is filtered.
    if (const int result = seccomp_attr_set(filter, SCMP_FLTATR_CTL_TSYNC, 1); result != 0)
        throw Exception(Format(SFilterFailed, std::strerror(-result)));
    const int result = seccomp_load(filter);
    if (result != 0) throw Exception(Format(SFilterFailed, std::strerror(-result)));
}

}  // namespace varnel

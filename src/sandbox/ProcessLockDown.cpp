#include "sandbox/ProcessLockDown.h"

#include <linux/sched.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/Exceptions.h"
#include "platform/Format.h"

namespace varnel {

namespace {

constexpr const char* SFilterFailed = "The decoder's system-call filter could not be installed (%s)";

struct TFilterRelease {
    void operator()(void* filter) const { seccomp_release(filter); }
};

void Add(scmp_filter_ctx filter, uint32_t action, int call, std::initializer_list<scmp_arg_cmp> conditions = {}) {
    const int result = seccomp_rule_add_array(filter, action, call, static_cast<unsigned>(conditions.size()),
                                              conditions.size() == 0 ? nullptr : conditions.begin());
    if (result != 0) throw Exception(Format(SFilterFailed, std::strerror(-result)));
}

}  // namespace

void CloseDescriptorsAbove(int descriptor) {
    if (close_range(static_cast<unsigned>(descriptor) + 1, ~0U, 0) == 0) return;
    const long last = sysconf(_SC_OPEN_MAX);
    for (long other = descriptor + 1; other < last; ++other) close(static_cast<int>(other));
}

bool EnterOwnNamespaces() { return unshare(CLONE_NEWUSER | CLONE_NEWNET | CLONE_NEWNS) == 0; }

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

void ApplySystemCallFilter(int channelDescriptor) {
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
    // The channel and standard error, and no other descriptor.
    for (const int call : {SCMP_SYS(read), SCMP_SYS(readv), SCMP_SYS(recvfrom), SCMP_SYS(recvmsg)})
        Add(filter, allow, call, {SCMP_A0(SCMP_CMP_EQ, channel)});
    for (const int call : {SCMP_SYS(write), SCMP_SYS(writev), SCMP_SYS(sendto), SCMP_SYS(sendmsg)}) {
        Add(filter, allow, call, {SCMP_A0(SCMP_CMP_EQ, channel)});
        Add(filter, allow, call, {SCMP_A0(SCMP_CMP_EQ, errorOutput)});
    }
#endif
    // Memory, never executable: no code can be brought in.
    for (const int call : {SCMP_SYS(mmap), SCMP_SYS(mprotect)})
        Add(filter, allow, call, {SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0)});
    for (const int call : {SCMP_SYS(munmap), SCMP_SYS(mremap), SCMP_SYS(brk), SCMP_SYS(madvise)}) Add(filter, allow, call);
    // The memory files and read-only files of large requests come through the channel, are
    // mapped as above and closed; closing opens no way out, and fstat tells only about
    // descriptors it holds.
    for (const int call : {SCMP_SYS(close), SCMP_SYS(fstat)}) Add(filter, allow, call);
    // Threads of its own process only; clone3's arguments cannot be looked at, so the C library is
    // told it is not there and takes clone.
    Add(filter, allow, SCMP_SYS(clone), {SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, CLONE_THREAD)});
    Add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3));
    for (const int call : {SCMP_SYS(futex), SCMP_SYS(set_robust_list), SCMP_SYS(rseq), SCMP_SYS(sched_yield),
                           SCMP_SYS(sched_getaffinity), SCMP_SYS(gettid), SCMP_SYS(getpid), SCMP_SYS(membarrier)})
        Add(filter, allow, call);
    // Signals only to itself (abort raises SIGABRT), and its own handlers.
    Add(filter, allow, SCMP_SYS(tgkill), {SCMP_A0(SCMP_CMP_EQ, static_cast<scmp_datum_t>(getpid()))});
    for (const int call : {SCMP_SYS(rt_sigprocmask), SCMP_SYS(rt_sigaction), SCMP_SYS(rt_sigreturn),
                           SCMP_SYS(sigaltstack)})
        Add(filter, allow, call);
    // Time, and waiting for it.
    for (const int call : {SCMP_SYS(clock_gettime), SCMP_SYS(clock_getres), SCMP_SYS(gettimeofday),
                           SCMP_SYS(clock_nanosleep), SCMP_SYS(nanosleep)})
        Add(filter, allow, call);
    // Limits may be read, never raised; random bytes (hash seeds); the end.
    Add(filter, allow, SCMP_SYS(prlimit64), {SCMP_A2(SCMP_CMP_EQ, 0)});
    Add(filter, allow, SCMP_SYS(getrlimit));
    for (const int call : {SCMP_SYS(getrandom), SCMP_SYS(exit), SCMP_SYS(exit_group)}) Add(filter, allow, call);

    const int result = seccomp_load(filter);
    if (result != 0) throw Exception(Format(SFilterFailed, std::strerror(-result)));
}

}  // namespace varnel

// How much memory this process may still take before the system refuses it or ends it: what
// the machine has available, what the process's control groups allow beyond what they use, and
// what its address-space limit leaves.
#pragma once

#include <cstdint>
#include <string>

namespace varnel {

// The least of: MemAvailable of /proc/meminfo; for each memory control group the process is
// in, at every level up to the root (version 2: memory.max; version 1: the hierarchical limit),
// the limit less the group's use, not counting file pages it can drop; and the soft
// RLIMIT_AS less the address space the process has mapped. root is prepended to every path
// read ("/proc/...", "/sys/fs/cgroup/..."), for tests. -1 when none of them is known.
int64_t AvailableMemory(const std::string& root = {});

// The address space the process may still map under its RLIMIT_AS, or -1 without a limit.
int64_t AddressSpaceLeft(const std::string& root = {});

}  // namespace varnel

// The memory a process may still take, read from a made-up /proc and /sys tree: the machine's
// MemAvailable, each control group's limit less its use (file pages it may drop not counted),
// at every level for version 2 and by the stated hierarchical limit for version 1, and the
// address-space limit less what is mapped; the least of them wins.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "platform/AvailableMemory.h"
#include "support/TestSupport.h"

namespace varnel {
namespace {

namespace fs = std::filesystem;

struct TMemoryCase {
    const char* Name;
    std::map<std::string, std::string> Files;  // path below the root, text
    int64_t Expected;
};

constexpr const char* kMeminfo = "MemTotal:       16000 kB\nMemFree:         1000 kB\nMemAvailable:    8000 kB\n";

const TMemoryCase kCases[] = {
    {"MachineOnly", {{"proc/meminfo", kMeminfo}}, 8000 * 1024},
    {"NothingKnown", {}, -1},
    {"Version2LimitLessUseLessDroppable",
     {{"proc/meminfo", kMeminfo},
      {"proc/self/cgroup", "0::/app/job\n"},
      {"sys/fs/cgroup/app/job/memory.max", "4194304\n"},
      {"sys/fs/cgroup/app/job/memory.current", "1048576\n"},
      {"sys/fs/cgroup/app/job/memory.stat", "anon 10\ninactive_file 524288\nactive_file 7\n"},
      {"sys/fs/cgroup/app/memory.max", "max\n"}},
     4194304 - (1048576 - 524288)},
    {"Version2ParentLimitsMore",
     {{"proc/meminfo", kMeminfo},
      {"proc/self/cgroup", "0::/app/job\n"},
      {"sys/fs/cgroup/app/job/memory.max", "max\n"},
      {"sys/fs/cgroup/app/job/memory.stat", "inactive_file 0\n"},
      {"sys/fs/cgroup/app/memory.max", "3000000\n"},
      {"sys/fs/cgroup/app/memory.current", "1000000\n"},
      {"sys/fs/cgroup/app/memory.stat", "inactive_file 0\n"}},
     2000000},
    // A namespace that shows the process's own group as the mount itself.
    {"Version2GroupAtTheMount",
     {{"proc/meminfo", kMeminfo},
      {"proc/self/cgroup", "0::/elsewhere\n"},
      {"sys/fs/cgroup/memory.max", "2000000\n"},
      {"sys/fs/cgroup/memory.current", "500000\n"},
      {"sys/fs/cgroup/memory.stat", "inactive_file 0\n"}},
     1500000},
    {"Version1HierarchicalLimit",
     {{"proc/meminfo", kMeminfo},
      {"proc/self/cgroup", "5:cpu,cpuacct:/x\n4:memory:/x\n"},
      {"sys/fs/cgroup/memory/x/memory.stat", "hierarchical_memory_limit 2097152\ntotal_inactive_file 1024\n"},
      {"sys/fs/cgroup/memory/x/memory.usage_in_bytes", "1049600\n"}},
     2097152 - (1049600 - 1024)},
    {"Version1Unlimited",
     {{"proc/meminfo", kMeminfo},
      {"proc/self/cgroup", "4:memory:/x\n"},
      {"sys/fs/cgroup/memory/x/memory.stat", "hierarchical_memory_limit 9223372036854771712\n"},
      {"sys/fs/cgroup/memory/x/memory.usage_in_bytes", "1049600\n"}},
     8000 * 1024},
    {"GroupOverItsLimitLeavesNothing",
     {{"proc/meminfo", kMeminfo},
      {"proc/self/cgroup", "0::/\n"},
      {"sys/fs/cgroup/memory.max", "1000\n"},
      {"sys/fs/cgroup/memory.current", "5000\n"}},
     0},
};

class AvailableMemoryCases : public ::testing::TestWithParam<TMemoryCase> {};

TEST_P(AvailableMemoryCases, TakesTheLeastOfWhatIsKnown) {
    test::TempDir root;
    for (const auto& [path, text] : GetParam().Files) {
        const fs::path file = root.Path() / path;
        fs::create_directories(file.parent_path());
        test::WriteFileBytes(file, std::vector<uint8_t>(text.begin(), text.end()));
    }
    // The test process has no address-space limit of its own, so only the files count.
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_AS, &limit), 0);
    ASSERT_EQ(limit.rlim_cur, RLIM_INFINITY);
    EXPECT_EQ(AvailableMemory(root.Path().string()), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(Trees, AvailableMemoryCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TMemoryCase>& info) { return std::string(info.param.Name); });

// Under an address-space limit, what is left is the limit less what the process has mapped
// (read in a child, whose limit ends with it).
TEST(AvailableMemory, AddressSpaceLimitLessWhatIsMapped) {
    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        const int64_t before = AddressSpaceLeft();
        std::string status;
        {
            const std::vector<uint8_t> bytes = test::ReadFileBytes("/proc/self/status");
            status.assign(bytes.begin(), bytes.end());
        }
        const size_t at = status.find("VmSize:");
        const int64_t mapped = std::stoll(status.substr(at + 7)) * 1024;
        const rlim_t cap = static_cast<rlim_t>(mapped + (int64_t{1} << 30));
        const rlimit limit{cap, RLIM_INFINITY};
        int64_t results[2] = {before, ::setrlimit(RLIMIT_AS, &limit) == 0 ? AddressSpaceLeft() : -2};
        if (::write(channel[1], results, sizeof results) != sizeof results) ::_exit(1);
        ::_exit(0);
    }
    int64_t results[2] = {0, 0};
    ASSERT_EQ(::read(channel[0], results, sizeof results), static_cast<ssize_t>(sizeof results));
    ::waitpid(child, nullptr, 0);
    ::close(channel[0]);
    ::close(channel[1]);
    EXPECT_EQ(results[0], -1);
    // A gigabyte, less the little the child mapped between reading VmSize and asking.
    EXPECT_LE(results[1], int64_t{1} << 30);
    EXPECT_GT(results[1], (int64_t{1} << 30) - (int64_t{64} << 20));
}

}  // namespace
}  // namespace varnel

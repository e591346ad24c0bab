#include "platform/AvailableMemory.h"

#include <sys/resource.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>
#include <vector>

namespace varnel {

namespace {

std::optional<std::string> ReadText(const std::string& path) {
    std::ifstream file(path);
    if (!file) return std::nullopt;
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::optional<int64_t> Number(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    int64_t value = 0;
    const auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (problem != std::errc() || end == text.data()) return std::nullopt;
    return value;
}

// The number after "key" at the start of a line of a "key value" or "key: value kB" file, in
// bytes when kilobytes is set.
std::optional<int64_t> Field(const std::string& text, std::string_view key, bool kilobytes) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.starts_with(key)) continue;
        std::string_view rest = std::string_view(line).substr(key.size());
        if (!rest.empty() && rest.front() == ':') rest.remove_prefix(1);
        if (rest.empty() || (rest.front() != ' ' && rest.front() != '\t')) continue;
        const std::optional<int64_t> value = Number(rest);
        if (value && kilobytes) return *value * 1024;
        return value;
    }
    return std::nullopt;
}

// Limits this large mean "none": version 1 writes the largest page-aligned signed value.
constexpr int64_t kNoLimit = int64_t{1} << 60;

void TakeLeast(std::optional<int64_t>& least, int64_t value) {
    value = std::max<int64_t>(0, value);
    least = least ? std::min(*least, value) : value;
}

// The folders of the memory control groups of the process, each with its version, from
// /proc/self/cgroup ("0::/path" for version 2, "N:...memory...:/path" for version 1).
struct TGroup {
    std::string Folder;
    bool Version2;
};

std::vector<TGroup> MemoryGroups(const std::string& root) {
    std::vector<TGroup> groups;
    const std::optional<std::string> text = ReadText(root + "/proc/self/cgroup");
    if (!text) return groups;
    std::istringstream lines(*text);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t first = line.find(':');
        const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        if (line.starts_with("0::") && controllers.empty()) {
            groups.push_back({root + "/sys/fs/cgroup" + path, true});
            continue;
        }
        std::istringstream names(controllers);
        std::string name;
        while (std::getline(names, name, ','))
            if (name == "memory") groups.push_back({root + "/sys/fs/cgroup/memory" + path, false});
    }
    return groups;
}

// The room a group leaves: its limit less its use, the file pages it may drop not counted as
// used. Version 2 limits each level separately, so every level up to the mount is read;
// version 1 states the least limit of the group and its parents itself.
std::optional<int64_t> GroupRoom(const TGroup& group, const std::string& root) {
    std::optional<int64_t> least;
    const std::string mount = root + (group.Version2 ? "/sys/fs/cgroup" : "/sys/fs/cgroup/memory");
    std::string folder = group.Folder;
    // A group folder that is not there (a namespace that shows the group as the mount itself)
    // is read at the mount.
    if (!ReadText(folder + "/memory.stat")) folder = mount;
    for (;; folder = folder.substr(0, folder.find_last_of('/'))) {
        while (folder.size() > mount.size() && folder.back() == '/') folder.pop_back();
        const std::optional<std::string> stat = ReadText(folder + "/memory.stat");
        std::optional<int64_t> limit, used;
        int64_t droppable = 0;
        if (group.Version2) {
            if (const auto text = ReadText(folder + "/memory.max"); text && !text->starts_with("max")) limit = Number(*text);
            if (const auto text = ReadText(folder + "/memory.current")) used = Number(*text);
            if (stat) droppable = Field(*stat, "inactive_file", false).value_or(0);
        } else {
            if (stat) limit = Field(*stat, "hierarchical_memory_limit", false);
            if (!limit)
                if (const auto text = ReadText(folder + "/memory.limit_in_bytes")) limit = Number(*text);
            if (const auto text = ReadText(folder + "/memory.usage_in_bytes")) used = Number(*text);
            if (stat) droppable = Field(*stat, "total_inactive_file", false).value_or(0);
        }
        if (limit && *limit < kNoLimit) TakeLeast(least, *limit - std::max<int64_t>(0, used.value_or(0) - droppable));
        if (!group.Version2 || folder.size() <= mount.size()) break;
    }
    return least;
}

}  // namespace

int64_t AddressSpaceLeft(const std::string& root) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return -1;
    int64_t mapped = 0;
    if (const auto status = ReadText(root + "/proc/self/status")) mapped = Field(*status, "VmSize", true).value_or(0);
    return std::max<int64_t>(0, static_cast<int64_t>(limit.rlim_cur) - mapped);
}

int64_t AvailableMemory(const std::string& root) {
    std::optional<int64_t> least;
    if (const auto meminfo = ReadText(root + "/proc/meminfo"))
        if (const auto available = Field(*meminfo, "MemAvailable", true)) TakeLeast(least, *available);
    for (const TGroup& group : MemoryGroups(root))
        if (const auto room = GroupRoom(group, root)) TakeLeast(least, *room);
    if (const int64_t addressSpace = AddressSpaceLeft(root); addressSpace >= 0) TakeLeast(least, addressSpace);
    return least.value_or(-1);
}

}  // namespace varnel

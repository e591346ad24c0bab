/*
 * Makes, renames and deletes temporary files while keeping a set of the names still outstanding. A
 * name enters the set on creation and leaves it once the file is renamed or discarded. The file
 * system call and the set update happen under the same lock, so the final sweep finds the two in
 * step.
 */
#include "platform/TemporaryFiles.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <unistd.h>
#include <unordered_set>
#include <vector>

namespace varnel {

namespace {

// One lock over creating, renaming and removing, so that removing them all never races with
// a file coming into being or being renamed.
struct TTemporaryFiles {
    std::mutex Mutex;
    std::unordered_set<std::string> Names;
    bool Closed = false;
};

TTemporaryFiles& Files() {
    static TTemporaryFiles files;
    return files;
}

}  // namespace

bool CreateTemporaryFile(std::string& pattern, mode_t mode) {
    TTemporaryFiles& files = Files();
    std::lock_guard lock(files.Mutex);
    if (files.Closed) return false;
    std::vector<char> name(pattern.begin(), pattern.end());
    // mkstemp needs a writable, null-terminated buffer, because it replaces the trailing X
    // characters in place.
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) return false;
    ::fchmod(fd, mode);
    ::close(fd);
    pattern = name.data();
    files.Names.insert(pattern);
    return true;
}

bool CommitTemporaryFile(const std::string& name, const std::string& destination) {
    TTemporaryFiles& files = Files();
    std::lock_guard lock(files.Mutex);
    if (files.Closed || ::rename(name.c_str(), destination.c_str()) != 0) return false;
    files.Names.erase(name);
    return true;
}

void DiscardTemporaryFile(const std::string& name) {
    TTemporaryFiles& files = Files();
    std::lock_guard lock(files.Mutex);
    ::unlink(name.c_str());
    files.Names.erase(name);
}

void RemoveAllTemporaryFiles() {
    TTemporaryFiles& files = Files();
    std::lock_guard lock(files.Mutex);
    // Never reset: a creation or commit that was waiting on the mutex fails once the sweep
    // releases it.
    files.Closed = true;
    for (const std::string& name : files.Names) ::unlink(name.c_str());
    files.Names.clear();
}

}  // namespace varnel

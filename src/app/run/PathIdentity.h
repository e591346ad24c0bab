// Which file or folder a path names, whatever its spelling: a folder reached by two names (a
// link, a bind mount) is one folder, known by its device and inode.
#pragma once

#include <sys/types.h>

#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace varnel {

struct TFileIdentity {
    dev_t Device = 0;
    ino_t Inode = 0;
    friend bool operator==(const TFileIdentity&, const TFileIdentity&) = default;
};

struct TFileIdentityHash {
    size_t operator()(const TFileIdentity& identity) const {
        return std::hash<uint64_t>()(static_cast<uint64_t>(identity.Device) * 0x9E3779B97F4A7C15u ^ identity.Inode);
    }
};

// What the path names, its last link followed (or, with followLink false, the link itself);
// nothing when it names nothing.
std::optional<TFileIdentity> IdentityOf(const std::string& path, bool followLink = true);

// Keys that tell whether two paths may name the same file: the device and inode of the folder,
// then the name in it in lower case, so that on a file system that ignores case two spellings
// meet as well (elsewhere such keys only make two files wait for each other). A folder that does
// not exist yet is keyed by its nearest existing parent and the names below it. Each spelling of
// a folder is keyed once, so that a folder made meanwhile keeps the key it had.
class TPathKeys {
public:
    std::string KeyOf(const std::string& path);

private:
    std::mutex mutex_;
    std::unordered_map<std::string, std::string> folderKeys_;
};

}  // namespace varnel

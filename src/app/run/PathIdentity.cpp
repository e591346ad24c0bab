/*
 * Builds comparison keys for paths from the identity of their folder, asking the file system once
 * per folder spelling and remembering the answer under a lock, so threads can share one TPathKeys.
 */
#include "app/run/PathIdentity.h"

#include <sys/stat.h>

#include <filesystem>

namespace varnel {

namespace fs = std::filesystem;

namespace {

// Changes ASCII letters only; other bytes, such as those of UTF-8 letters, stay as they are.
std::string LowerCase(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string KeyOfIdentity(const TFileIdentity& identity) {
    return std::to_string(identity.Device) + ":" + std::to_string(identity.Inode);
}

}  // namespace

std::optional<TFileIdentity> IdentityOf(const std::string& path, bool followLink) {
    struct stat info {};
    if ((followLink ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info)) != 0) return std::nullopt;
    return TFileIdentity{info.st_dev, info.st_ino};
}

std::string TPathKeys::KeyOf(const std::string& path) {
    std::error_code error;
    fs::path absolute = fs::absolute(fs::path(path), error);
    if (error) absolute = fs::path(path);
    absolute = absolute.lexically_normal();
    const std::string folder = absolute.parent_path().string();
    const std::string name = LowerCase(absolute.filename().string());
    std::lock_guard lock(mutex_);
    auto known = folderKeys_.find(folder);
    if (known == folderKeys_.end()) {
        std::string below;
        fs::path existing = absolute.parent_path();
        std::optional<TFileIdentity> identity = IdentityOf(existing.string());
        // Climbs until a parent exists or the root is reached, collecting the missing names. If
        // only "/data" exists, as device 5 and inode 12, "/data/New/Sub/A.png" gets the folder key
        // "5:12/new/sub" and the full key "5:12/new/sub/a.png".
        while (!identity && existing.has_relative_path()) {
            below = "/" + LowerCase(existing.filename().string()) + below;
            existing = existing.parent_path();
            identity = IdentityOf(existing.string());
        }
        std::string key = identity ? KeyOfIdentity(*identity) + below : folder;
        known = folderKeys_.emplace(folder, std::move(key)).first;
    }
    return known->second + "/" + name;
}

}  // namespace varnel

#include "app/run/FolderScan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "app/run/FormatUnits.h"
#include "graphics/FileFormats.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"

namespace varnel {

namespace fs = std::filesystem;

namespace {

std::string PathIn(const std::string& folder, const char* name) {
    return !folder.empty() && folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Walks the folder by descriptors rather than by path, so that a tree deeper than the longest
// path the system opens is still listed whole: its pictures then fail one by one, each counted
// with its path, instead of being skipped without a word. Takes the descriptor over.
void CollectPictures(int folderFd, const std::string& folder, const TFileFormatsList& formats,
                     std::vector<std::string>& found) {
    DIR* listing = ::fdopendir(folderFd);
    if (listing == nullptr) {
        ::close(folderFd);
        return;
    }
    const int listed = ::dirfd(listing);
    // A folder that vanishes or turns unreadable midway ends its own listing rather than the
    // whole scan.
    while (const dirent* entry = ::readdir(listing)) {
        const char* name = entry->d_name;
        if (name[0] == '.') continue;  // hidden, and the folder itself and its parent
        struct stat own {};
        // The link itself first: a link to a folder is never entered.
        if (::fstatat(listed, name, &own, AT_SYMLINK_NOFOLLOW) != 0) continue;
        const std::string path = PathIn(folder, name);
        if (S_ISDIR(own.st_mode)) {
            const int sub = ::openat(listed, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0) CollectPictures(sub, path, formats, found);
            continue;
        }
        // A link to a regular file counts as that file; pipes, devices and sockets are none.
        struct stat target {};
        if (::fstatat(listed, name, &target, 0) != 0 || !S_ISREG(target.st_mode)) continue;
        const std::string extension = ExtractExtension(path);
        if (ProgramFormats().FindByExtension(extension) != nullptr || formats.FindExt(extension) != nullptr)
            found.push_back(path);
    }
    ::closedir(listing);
}

}  // namespace

bool IsFolder(const std::string& path) {
    std::error_code ignored;
    return !path.empty() && fs::is_directory(fs::path(path), ignored);
}

std::vector<std::string> PicturesInFolder(const std::string& folder) {
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) throw EFOpenError(Format(SCannotOpenFile, folder.c_str()));
    std::vector<std::string> found;
    CollectPictures(folderFd, folder, TFileFormatsList::Instance(), found);
    std::sort(found.begin(), found.end());
    return found;
}

std::string MirroredFolder(const std::string& outputFolder, const std::string& namedFolder, const std::string& picture) {
    namespace fs = std::filesystem;
    const fs::path below = fs::path(picture).parent_path().lexically_relative(fs::path(namedFolder));
    if (below.empty() || below == ".") return outputFolder;
    return (fs::path(outputFolder) / below).string();
}

}  // namespace varnel

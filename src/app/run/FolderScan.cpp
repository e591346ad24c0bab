#include "app/run/FolderScan.h"

#include "app/run/FormatUnits.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "graphics/FileFormats.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"

namespace varnel {

namespace fs = std::filesystem;

namespace {

bool IsHidden(const fs::path& path) {
    const std::string name = path.filename().string();
    return !name.empty() && name.front() == '.';
}

void CollectPictures(const fs::path& folder, const TFileFormatsList& formats, std::vector<std::string>& found) {
    std::error_code problem;
    // Stepped with an error code, since a folder that vanishes or turns unreadable midway
    // ends its own listing rather than the whole scan.
    for (fs::directory_iterator next(folder, problem), end; !problem && next != end; next.increment(problem)) {
        const fs::directory_entry& entry = *next;
        if (IsHidden(entry.path())) continue;
        std::error_code ignored;
        // The link itself first: a link to a folder is never entered.
        const fs::file_status own = entry.symlink_status(ignored);
        if (fs::is_directory(own)) {
            CollectPictures(entry.path(), formats, found);
            continue;
        }
        // A link to a regular file counts as that file; pipes, devices and sockets are none.
        if (!fs::is_regular_file(entry.status(ignored))) continue;
        const std::string path = entry.path().string();
        const std::string extension = ExtractExtension(path);
        if (ProgramFormats().FindByExtension(extension) != nullptr || formats.FindExt(extension) != nullptr)
            found.push_back(path);
    }
}

}  // namespace

bool IsFolder(const std::string& path) {
    std::error_code ignored;
    return !path.empty() && fs::is_directory(fs::path(path), ignored);
}

std::vector<std::string> PicturesInFolder(const std::string& folder) {
    std::error_code problem;
    fs::directory_iterator probe(folder, problem);
    if (problem) throw EFOpenError(Format(SCannotOpenFile, folder.c_str()));
    std::vector<std::string> found;
    CollectPictures(fs::path(folder), TFileFormatsList::Instance(), found);
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace varnel

#include "app/run/OutputWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/SafeFileWriter.h"
#include "platform/TemporaryFiles.h"

namespace varnel {

bool TOutputWriter::Save(const std::function<void(TStream& stream)>& write, const std::string& path, bool replace,
                         const TReplaceQuestion& mayReplace) {
    TSafeFileWriter writer(path);
    {
        std::lock_guard lock(mutex_);
        folders_.insert(writer.Folder());
    }
    write(writer.Stream());
    const bool saved = writer.Commit(replace) || (mayReplace(path) && writer.Commit(true));
    // (Taken since the run looked: the question is asked now, as it would have been then.)
    if (saved) {
        std::lock_guard lock(mutex_);
        saved_.insert(writer.Folder());
    }
    return saved;
}

void TOutputWriter::Finish() {
    std::set<std::string> folders;
    std::set<std::string> saved;
    {
        std::lock_guard lock(mutex_);
        folders.swap(folders_);
        saved.swap(saved_);
    }
    std::set<dev_t> flushed;
    for (const std::string& folder : folders) {
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) continue;
        // One flush of each file system writes the outputs' bytes and their folders' entries.
        struct stat info {};
        if (saved.contains(folder) && ::fstat(fd, &info) == 0 && flushed.insert(info.st_dev).second) ::syncfs(fd);
        ::close(fd);
        RemoveStaleTemporaryFiles(folder);
    }
}

}  // namespace varnel

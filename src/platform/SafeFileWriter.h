// Writes a file safely: the bytes go to a temporary file in the destination's folder (one
// without a name where the file system allows), which becomes the destination only when
// Commit is called after the whole save succeeded. A writer destroyed without Commit removes
// its temporary file and leaves the destination untouched.
#pragma once

#include <memory>
#include <string>

#include "platform/Stream.h"

namespace varnel {

class TSafeFileWriter {
public:
    // Raises EFCreateError "Cannot create file %s", followed by the system's reason, when the
    // destination is a folder or a read-only file, or when no temporary file can be created
    // beside it. A destination that exists lends the temporary file its permission bits.
    explicit TSafeFileWriter(const std::string& fileName);
    ~TSafeFileWriter();
    TSafeFileWriter(const TSafeFileWriter&) = delete;
    TSafeFileWriter& operator=(const TSafeFileWriter&) = delete;

    TStream& Stream() { return *stream_; }
    // Makes the written file the destination. With replace, whatever has the destination's
    // name is replaced, and an existing file only once the new bytes are on the disk, so that a
    // crash leaves the one or the other, never an empty file. Without it, the kernel refuses
    // the name when anything has it at that moment: then nothing changes, the result is false,
    // and the writer may be committed again. Raises EWriteError "Stream write error" or
    // EFCreateError "Cannot create file %s", with the system's reason, when that fails.
    bool Commit(bool replace = true);
    // The folder the destination is in, as its path spells it.
    const std::string& Folder() const { return folder_; }

private:
    [[noreturn]] void Fail(int code) const;
    // Names the file with a temporary name (an unnamed one first gets one) and renames that.
    bool CommitThroughName(bool replace);

    std::string fileName_;
    std::string folder_;
    std::string name_;  // the destination's name within its folder
    int folderFd_ = -1;
    std::string temporaryName_;  // empty while the file has no name
    std::unique_ptr<TFileStream> stream_;
    bool committed_ = false;
};

}  // namespace varnel

// The temporary files of saves in progress. Where the file system allows, a file is written
// without a name, so that nothing of it outlives the process, however it ends. Elsewhere, and
// for the moment a finished file needs a name of its own before it replaces another, it is
// named ".varnel-<process id>-XXXXXX": known process-wide, so that a program ending at once (a
// second interrupt) can remove it first, and recognised by later runs, which remove those
// whose process is gone. The name is short and fixed, so that it fits wherever its output fits.
#pragma once

#include <sys/types.h>

#include <string>

namespace varnel {

inline constexpr const char* kTemporaryFilePrefix = ".varnel-";

// A new, empty file without a name in the folder (given by a descriptor), with the permission
// bits; -1 with errno set when the file system has no such files or the file cannot be made.
int CreateUnnamedFile(int folderFd, mode_t mode);
// True when a failure of CreateUnnamedFile with this errno means that the file system (or the
// kernel) has no unnamed files, so that a named temporary file is the way.
bool UnnamedFilesUnsupported(int code);
// Links an unnamed file to the name in the folder; false with errno set, EEXIST when something
// has the name already (decided by the kernel, so no other process can slip in between).
bool LinkUnnamedFile(int fd, int folderFd, const std::string& name);

// Creates a new, empty temporary file in the folder (folderPath names the folder given by
// folderFd) and records it; its descriptor, or -1 with errno set. name receives its name.
int CreateTemporaryFile(int folderFd, const std::string& folderPath, mode_t mode, std::string& name);
// Gives an unnamed file a temporary name in the folder and records it; false with errno set.
bool NameUnnamedFile(int fd, int folderFd, const std::string& folderPath, std::string& name);
// Renames a recorded temporary file to the name in the same folder and forgets it. Without
// replace, fails with EEXIST when something has the name already, decided by the kernel where
// the file system can. False with errno set when the file stays recorded.
bool CommitTemporaryFile(int folderFd, const std::string& folderPath, const std::string& temporaryName,
                         const std::string& name, bool replace);
// Removes a recorded temporary file and forgets it.
void DiscardTemporaryFile(int folderFd, const std::string& folderPath, const std::string& temporaryName);
// Removes every recorded temporary file; from then on no temporary file is created or
// committed. For a program that ends right afterwards.
void RemoveAllTemporaryFiles();

// Removes the temporary files in the folder whose process is gone (a process killed, or a
// file system without unnamed files); returns how many. Files of processes still running,
// this one included, are left alone.
int RemoveStaleTemporaryFiles(const std::string& folder);

}  // namespace varnel

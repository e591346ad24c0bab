// The temporary files of saves in progress, known process-wide, so that a program ending at
// once (a second interrupt) can remove them first and leave no stray file behind.
#pragma once

#include <sys/types.h>

#include <string>

namespace varnel {

// Creates a new, empty temporary file with the given permission bits from a mkstemp pattern
// ("...XXXXXX", completed in place) and records it; false when no file could be made or when
// removal has begun.
bool CreateTemporaryFile(std::string& pattern, mode_t mode);
// Renames a recorded temporary file over its destination and forgets it; false when that
// fails (the file stays recorded).
bool CommitTemporaryFile(const std::string& name, const std::string& destination);
// Removes a recorded temporary file and forgets it.
void DiscardTemporaryFile(const std::string& name);
// Removes every recorded temporary file; from then on no temporary file is created or
// committed. For a program that ends right afterwards.
void RemoveAllTemporaryFiles();

}  // namespace varnel

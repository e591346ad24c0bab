// How a run writes its outputs: each through a safe writer, committed so that nothing is
// replaced unless that was allowed (the kernel refuses a taken name at the moment of the
// commit, whoever took it: another process, or this run through a second name of the same
// folder); the folders written into are remembered, flushed to the disk once at the end of the
// run and cleared of the temporary files that processes now gone left in them.
#pragma once

#include <functional>
#include <mutex>
#include <set>
#include <string>

#include "platform/Stream.h"

namespace varnel {

// Asked just before a file's output is written, when something already has the output path:
// true replaces it, false keeps it and leaves the file unconverted; an error it raises fails
// the file.
using TReplaceQuestion = std::function<bool(const std::string& outputPath)>;

class TOutputWriter {
public:
    TOutputWriter() = default;
    TOutputWriter(const TOutputWriter&) = delete;
    TOutputWriter& operator=(const TOutputWriter&) = delete;

    // Saves at the path what write puts into a stream. replace: whatever has the name may be
    // replaced. Without it, a name that something took meanwhile is put to mayReplace at that
    // moment: true replaces it after all, false keeps it and gives false. True when the output
    // was written.
    bool Save(const std::function<void(TStream& stream)>& write, const std::string& path, bool replace,
              const TReplaceQuestion& mayReplace);

    // Flushes what the outputs wrote to the disk, once per file system that received one, and
    // removes the stale temporary files of every folder written into (platform/TemporaryFiles.h).
    void Finish();

private:
    std::mutex mutex_;
    std::set<std::string> folders_;
    // The folders that received an output: a stopped run that wrote none flushes nothing, so
    // that it ends at once however busy the disk is.
    std::set<std::string> saved_;
};

}  // namespace varnel

// The list a conversion run works on: entries with a path and a conversion mark, read by the
// run and edited in place by its removal pass. The command line and the tests hand it a vector
// of entries; the desktop program hands it the main window's list.
#pragma once

#include <string>
#include <vector>

namespace varnel {

struct TFileListEntry {
    std::string Path;
    // 0 when added; 1 once the run converted the file, 0 when it failed.
    int ConvertedMark = 0;
};

class IFileList {
public:
    virtual ~IFileList() = default;
    // The number of entries; the run reads it once, when it starts.
    virtual int Count() const = 0;
    // The path of an entry. Called from the run's worker threads as well, while the run lasts.
    virtual std::string Path(int index) const = 0;
    // Called on the thread that runs the run only.
    virtual void SetConvertedMark(int index, int mark) = 0;
    // The removal pass: deletes every entry whose mark is 1; the others keep their order.
    virtual void DeleteConverted() = 0;
};

// A vector of entries as the run's list.
class TVectorFileList : public IFileList {
public:
    explicit TVectorFileList(std::vector<TFileListEntry>& entries) : entries_(entries) {}
    int Count() const override { return static_cast<int>(entries_.size()); }
    // Reads only the path, which the run never changes, so workers may call it while the
    // run's thread sets marks.
    std::string Path(int index) const override { return entries_[static_cast<size_t>(index)].Path; }
    void SetConvertedMark(int index, int mark) override { entries_[static_cast<size_t>(index)].ConvertedMark = mark; }
    void DeleteConverted() override;

private:
    std::vector<TFileListEntry>& entries_;
};

}  // namespace varnel

// The sources of a run by identity, looked at once when it starts, so that an output about to
// land on a picture the run has yet to read is known as such, through any name of it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/run/PathIdentity.h"

namespace varnel {

// "File %s is also a picture of this run".
inline constexpr const char* SAlsoAPicture = "File %s is also a picture of this run";

class TRunSources {
public:
    TRunSources(int total, const std::function<std::string(int index)>& pathOf);

    // True when what has the path (a link itself, not what it leads to) is the source of an
    // entry after index, unless it is the entry's own source too, which it has read by then.
    bool LaterSourceIs(const std::string& path, int index) const;

private:
    // Each entry's source: what its path leads to, and the path itself where that is a link.
    struct TSource {
        std::optional<TFileIdentity> File, Link;
    };

    std::vector<TSource> sources_;
    std::unordered_map<TFileIdentity, int, TFileIdentityHash> lastIndex_;
};

}  // namespace varnel

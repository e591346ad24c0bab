/*
 * Records each source's identity under the last index that uses it, so a single lookup tells
 * whether a path is still to be read by a later entry. The constructor must see the whole list
 * before the first question is asked.
 */
#include "app/run/RunSources.h"

#include <algorithm>

namespace varnel {

TRunSources::TRunSources(int total, const std::function<std::string(int index)>& pathOf) {
    // A negative total leaves the list empty, and the loop below does not run either.
    sources_.resize(static_cast<size_t>(std::max(0, total)));
    for (int index = 0; index < total; ++index) {
        const std::string path = pathOf(index);
        TSource& source = sources_[static_cast<size_t>(index)];
        source.File = IdentityOf(path);
        source.Link = IdentityOf(path, false);
        // With one picture at indexes 1 and 4, the map ends at 4, so outputs of entries 0 to 3 are
        // checked against the later reading.
        for (const std::optional<TFileIdentity>& identity : {source.File, source.Link})
            if (identity) lastIndex_[*identity] = std::max(lastIndex_[*identity], index);
    }
}

bool TRunSources::LaterSourceIs(const std::string& path, int index) const {
    const std::optional<TFileIdentity> identity = IdentityOf(path, false);
    if (!identity) return false;
    const auto found = lastIndex_.find(*identity);
    if (found == lastIndex_.end() || found->second <= index) return false;
    const TSource& own = sources_[static_cast<size_t>(index)];
    // Reached when a later entry shares the identity; the entry's own file or link is still no
    // obstacle.
    return identity != own.File && identity != own.Link;
}

}  // namespace varnel

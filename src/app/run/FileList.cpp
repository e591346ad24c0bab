#include "app/run/FileList.h"

#include <algorithm>

namespace varnel {

void TVectorFileList::DeleteConverted() {
    // One pass that keeps the order: deleting entries one by one from the end would move the
    // survivors once per deletion, which a batch of a million paths cannot afford.
    std::erase_if(entries_, [](const TFileListEntry& entry) { return entry.ConvertedMark == 1; });
}

}  // namespace varnel

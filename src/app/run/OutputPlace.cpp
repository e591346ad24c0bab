/*
 * Turns the overwrite policy into its settings word and back, and words the line that tells where
 * outputs go.
 */
#include "app/run/OutputPlace.h"

namespace varnel {

std::string ExistingWord(TOverwritePolicy existing) {
    switch (existing) {
        case TOverwritePolicy::Skip: return "skip";
        case TOverwritePolicy::Replace: return "replace";
        case TOverwritePolicy::Keep:
        case TOverwritePolicy::Ask: break;
    }
    return "ask";
}

TOverwritePolicy ExistingOfWord(const std::string& word) {
    if (word == "skip") return TOverwritePolicy::Skip;
    if (word == "replace") return TOverwritePolicy::Replace;
    return TOverwritePolicy::Ask;
}

std::string OutputPlaceLine(const TOutputPlace& place, const std::string& homeFolder) {
    if (place.Folder.empty()) return "Saved next to each picture";
    std::string folder = place.Folder;
    // The added "/" keeps the match to whole folder names: with home "/home/u", "/home/u/web"
    // becomes "~/web" but "/home/user2" stays as it is.
    if (!homeFolder.empty() && (folder == homeFolder || folder.starts_with(homeFolder + "/")))
        folder = "~" + folder.substr(homeFolder.size());
    return "Saved in " + folder;
}

}  // namespace varnel

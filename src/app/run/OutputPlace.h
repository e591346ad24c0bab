// Where the desktop program puts its outputs and what it does with one that exists: the
// choice of the Options dialog's Output page, as a preset and the settings keep it in words.
#pragma once

#include <string>

#include "app/run/RunOptions.h"

namespace varnel {

struct TOutputPlace {
    // Empty: next to each picture.
    std::string Folder;
    // Ask, Skip or Replace.
    TOverwritePolicy Existing = TOverwritePolicy::Ask;

    friend bool operator==(const TOutputPlace&, const TOutputPlace&) = default;
};

// "ask", "skip", "replace"; a word that is none of them reads as Ask.
std::string ExistingWord(TOverwritePolicy existing);
TOverwritePolicy ExistingOfWord(const std::string& word);

// The main window's line: "Saved next to each picture", or "Saved in " and the folder, the
// home folder shown as "~" ("Saved in ~/Pictures/web").
std::string OutputPlaceLine(const TOutputPlace& place, const std::string& homeFolder);

}  // namespace varnel

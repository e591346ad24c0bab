// The words that name a destination format on the command line, taken from the destination
// formats' descriptors (the output extension first, then the format's name), any case.
#pragma once

#include <string>
#include <vector>

namespace varnel {

// Every accepted word in lower case, row by row, the extension first ("bmp", "jpg", "jpeg",
// "png", "gif").
std::vector<std::string> DestinationWords();

// The destination table's index of a format word, case ignored, or -1 for any other word.
int DestinationIndexOfWord(const std::string& word);

}  // namespace varnel

/*
 * Lists the words of the formats that write and maps a typed word back to its format's row, both
 * from the same table.
 */
#include "app/run/DestinationWords.h"

#include <algorithm>

#include "app/run/ConvertRun.h"
#include "platform/TextCase.h"

namespace varnel {

std::vector<std::string> DestinationWords() {
    std::vector<std::string> words;
    for (const TFormatDescriptor* format : DestinationFormats())
        words.insert(words.end(), format->Words.begin(), format->Words.end());
    return words;
}

int DestinationIndexOfWord(const std::string& word) {
    // Only the typed word is lowered; the table's words must already be in lower case to match.
    const std::string wanted = LowerCase(word);
    const auto table = DestinationFormats();
    for (size_t index = 0; index < table.size(); ++index) {
        const std::vector<std::string>& words = table[index]->Words;
        if (std::find(words.begin(), words.end(), wanted) != words.end()) return static_cast<int>(index);
    }
    return -1;
}

}  // namespace varnel

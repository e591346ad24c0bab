#include "app/run/DestinationWords.h"

#include <algorithm>
#include <utility>

#include "app/run/ConvertRun.h"
#include "platform/TextCase.h"

namespace varnel {

namespace {

// The words of one row: its extension ("jpg") and, when it differs, the format name that
// opens its combo text ("JPEG image (*.jpg)" gives "jpeg").
std::vector<std::string> WordsOf(const TDestinationFormat& format) {
    std::vector<std::string> words = {LowerCase(format.ExtensionText)};
    const std::string comboText = format.ComboText;
    const std::string name = LowerCase(comboText.substr(0, comboText.find(' ')));
    if (name != words.front()) words.push_back(name);
    return words;
}

}  // namespace

std::vector<std::string> DestinationWords() {
    std::vector<std::string> words;
    for (const TDestinationFormat& format : DestinationFormats())
        for (std::string& word : WordsOf(format)) words.push_back(std::move(word));
    return words;
}

int DestinationIndexOfWord(const std::string& word) {
    const std::string wanted = LowerCase(word);
    const auto table = DestinationFormats();
    for (size_t index = 0; index < table.size(); ++index) {
        const std::vector<std::string> words = WordsOf(table[index]);
        if (std::find(words.begin(), words.end(), wanted) != words.end()) return static_cast<int>(index);
    }
    return -1;
}

}  // namespace varnel

/*
 * Supplies presets, named sets of option values, from a fixed list and from the user's settings
 * file, and applies one to the format options. ReadUserPresets loads the file's text and
 * ParseUserPresets picks the numbered entries out of its [Presets] section, undoing the file's
 * escapes. FindPreset then chooses by name, and ApplyPresetOptions checks each value against the
 * declared options before setting it.
 */
#include "app/run/Presets.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/run/ConvertRun.h"

namespace varnel {

namespace {

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    // "\r" is cut at the end only, for files with CRLF lines. For a text of "\r" alone the second
    // search gives npos, and npos + 1 wraps to a length of 0, so the result is empty.
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// Three bytes are enough, since the caller reads at most four hexadecimal digits. Code 0xE9 takes
// the middle branch and gives the bytes C3 A9.
void AppendUtf8(std::string& out, unsigned code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// A value as the settings file writes a text: in double quotes when it holds a separator,
// with backslash escapes (\" \\ \n \t, \x and up to four hexadecimal digits for other
// characters), and a leading "@" doubled.
std::string UnescapedValue(const std::string& raw) {
    std::string value;
    for (size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        // The quotes only keep separators in; the text is the same without them.
        if (c == '"') continue;
        // A backslash that ends the text has nothing to escape and is kept.
        if (c != '\\' || i + 1 >= raw.size()) {
            value += c;
            continue;
        }
        const char next = raw[++i];
        switch (next) {
            case 'n': value += '\n'; break;
            case 't': value += '\t'; break;
            case 'r': value += '\r'; break;
            case 'x': {
                unsigned code = 0;
                int digits = 0;
                // Stops at the first character that is no hexadecimal digit: "\xe9t" reads e and
                // 9, 14 * 16 + 9 = 233, and leaves the t as text.
                while (digits < 4 && i + 1 < raw.size() && std::isxdigit(static_cast<unsigned char>(raw[i + 1]))) {
                    const char digit = static_cast<char>(std::tolower(static_cast<unsigned char>(raw[++i])));
                    code = code * 16 + static_cast<unsigned>(digit <= '9' ? digit - '0' : digit - 'a' + 10);
                    ++digits;
                }
                AppendUtf8(value, code);
                break;
            }
            // Covers the escaped quote and backslash, which stand for themselves; this is how a
            // quote gets into the value although bare ones are dropped.
            default: value += next; break;
        }
    }
    if (value.starts_with("@@")) value.erase(0, 1);
    return value;
}

TPreset BuiltIn(std::string name, std::map<std::string, std::string> values) {
    return TPreset{std::move(name), std::move(values), true};
}

}  // namespace

const std::vector<TPreset>& BuiltInPresets() {
    static const std::vector<TPreset> presets = {
        BuiltIn("Web: WebP, at most 2048 px, location removed",
                {{kPresetFormat, "webp"}, {"resize", "2048x2048>"}, {"strip-location", "true"}}),
        BuiltIn("E-mail: JPEG quality 85, at most 1600 px",
                {{kPresetFormat, "jpeg"}, {"jpeg-quality", "85"}, {"resize", "1600x1600>"}}),
        BuiltIn("Archive: lossless JPEG XL", {{kPresetFormat, "jxl"}, {"jxl-lossless", "true"}}),
        BuiltIn("Thumbnails: 256 px JPEG", {{kPresetFormat, "jpeg"}, {"resize", "256x256"}}),
    };
    return presets;
}

std::string ProgramSettingsPath() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string folder;
    // Only an absolute path counts; a relative or empty one is passed over in favour of HOME.
    if (config != nullptr && *config == '/') {
        folder = config;
    } else {
        const char* home = std::getenv("HOME");
        folder = std::string(home != nullptr ? home : "") + "/.config";
    }
    return folder + "/varnel/varnel.ini";
}

std::vector<TPreset> ParseUserPresets(const std::string& settingsText) {
    // Ordered by number, so presets come out as numbered, 2 before 10, wherever their lines stand
    // in the file.
    std::map<int, TPreset> byNumber;
    std::istringstream lines(settingsText);
    std::string line;
    bool inPresets = false;
    while (std::getline(lines, line)) {
        line = Trimmed(line);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line.front() == '[') {
            inPresets = line == "[Presets]";
            continue;
        }
        const size_t equals = line.find('=');
        if (!inPresets || equals == std::string::npos) continue;
        const std::string key = Trimmed(line.substr(0, equals));
        const size_t slash = key.find('\\');
        // Preset keys have the form 1\Name or 1\resize. A key without a backslash belongs to no
        // preset, and atoi gives 0 for a prefix that is no number, which is dropped below.
        if (slash == std::string::npos) continue;
        const int number = std::atoi(key.substr(0, slash).c_str());
        if (number < 1) continue;
        const std::string field = key.substr(slash + 1);
        const std::string value = UnescapedValue(Trimmed(line.substr(equals + 1)));
        TPreset& preset = byNumber[number];
        if (field == "Name")
            preset.Name = value;
        else
            preset.Values[field] = value;
    }
    std::vector<TPreset> presets;
    // An entry that never got a name could not be chosen, so it is left out.
    for (auto& [number, preset] : byNumber)
        if (!preset.Name.empty()) presets.push_back(std::move(preset));
    return presets;
}

std::vector<TPreset> ReadUserPresets(const std::string& settingsPath) {
    std::ifstream file(settingsPath, std::ios::binary);
    // A file that cannot be opened counts as having no presets.
    if (!file) return {};
    std::ostringstream text;
    text << file.rdbuf();
    return ParseUserPresets(text.str());
}

const TPreset* FindPreset(const std::vector<TPreset>& presets, const std::string& name) {
    const std::string wanted = Lower(name);
    const TPreset* found = nullptr;
    for (const TPreset& preset : presets) {
        if (Lower(preset.Name) != wanted) continue;
        // The first match wins, except that a user's preset displaces a built-in one of the same
        // name, whatever their order. The pointer leads into presets and lasts only as long as
        // that vector is unchanged.
        if (found == nullptr || (found->BuiltIn && !preset.BuiltIn)) found = &preset;
    }
    return found;
}

void ApplyPresetOptions(const TPreset& preset, TFormatOptions& options) {
    const std::vector<const TOptionDescriptor*> declared = ProgramOptions();
    for (const auto& [key, value] : preset.Values) {
        // A name of its own, which the lambda can take (a structured binding it may not).
        const std::string& name = key;
        // These keys are no format options, so they must not reach options.Set.
        if (name == kPresetFormat || name == kPresetOutputFolder || name == kPresetExisting) continue;
        const auto option = std::find_if(declared.begin(), declared.end(),
                                         [&](const TOptionDescriptor* known) { return known->Name == name; });
        // A name that no declared option has is passed on with its value unchecked; a declared one
        // is set in the option's canonical form.
        if (option == declared.end()) {
            options.Set(name, value);
        } else if (const std::optional<std::string> canonical = (*option)->Canonical(value)) {
            // A value the option does not take (a preset written by hand) leaves it as it was.
            options.Set(name, *canonical);
        }
    }
}

}  // namespace varnel

// Presets: named settings over every options page (the destination format, its options, the
// conversion's own steps, where outputs go), built in or the user's own. The desktop program
// keeps the user's in its settings file and the command line reads them from there
// (--preset NAME), so that one name gives the same files in both.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "image/FormatOptions.h"

namespace varnel {

// The value names of a preset beyond the options: the destination's word, the output folder
// (empty: next to each picture) and what happens to an existing output ("ask", "skip",
// "replace").
inline constexpr const char* kPresetFormat = "format";
inline constexpr const char* kPresetOutputFolder = "output-dir";
inline constexpr const char* kPresetExisting = "existing";

struct TPreset {
    std::string Name;
    // By option name, as the command line names them without their dashes. Names no option
    // declares (yet) are kept and handed on as they are.
    std::map<std::string, std::string> Values;
    bool BuiltIn = false;
};

// "Web: WebP, at most 2048 px, location removed", "E-mail: JPEG quality 85, at most 1600 px",
// "Archive: lossless JPEG XL", "Thumbnails: 256 px JPEG".
const std::vector<TPreset>& BuiltInPresets();

// The program's settings file, as the desktop program's settings name it: varnel/varnel.ini
// in $XDG_CONFIG_HOME, else in ~/.config.
std::string ProgramSettingsPath();

// The user's presets in a settings file's text (its [Presets] group, an array of entries with a
// Name and the values); nothing when there are none.
std::vector<TPreset> ParseUserPresets(const std::string& settingsText);
// The same, read from a file; nothing when it cannot be read.
std::vector<TPreset> ReadUserPresets(const std::string& settingsPath);

// The built-in presets, then the user's; a name is matched ignoring case, the user's first.
const TPreset* FindPreset(const std::vector<TPreset>& presets, const std::string& name);

// Puts a preset's option values into options (those it does not name are left as they are).
void ApplyPresetOptions(const TPreset& preset, TFormatOptions& options);

}  // namespace varnel

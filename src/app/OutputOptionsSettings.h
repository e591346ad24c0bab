// The destination formats' options as the desktop program remembers them between sessions, in
// its settings file (QSettings, group "Output", under each option's declared key); values that
// are missing or unusable read as the defaults.
#pragma once

#include <QSettings>
#include <memory>

#include "app/run/OutputPlace.h"
#include "app/run/Presets.h"
#include "image/FormatOptions.h"

namespace varnel {

// The program's own settings file: varnel/varnel.ini in the user's configuration folder (the
// folder QSettings::setPath gives for the INI format and the user scope).
std::unique_ptr<QSettings> OpenProgramSettings();

// The value of every declared option of every destination that the settings hold and allow.
TFormatOptions LoadOutputOptions(QSettings& settings);
// The values chosen; the options left at their defaults are removed from the settings.
void SaveOutputOptions(QSettings& settings, const TFormatOptions& options);

// Where outputs go and what happens to existing ones (group "Destination").
TOutputPlace LoadOutputPlace(QSettings& settings);
void SaveOutputPlace(QSettings& settings, const TOutputPlace& place);
// The destination table's row last chosen, by the destination's word; 0 when none is kept.
int LoadDestinationIndex(QSettings& settings);
void SaveDestinationIndex(QSettings& settings, int index);
// The user's own presets: the array "Presets" of a Name and the values by name, which the
// command line reads back (app/run/Presets.h).
std::vector<TPreset> LoadUserPresets(QSettings& settings);
void SaveUserPresets(QSettings& settings, const std::vector<TPreset>& presets);

}  // namespace varnel

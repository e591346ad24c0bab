// The destination formats' options as the desktop program remembers them between sessions, in
// its settings file (QSettings, group "Output", under each option's declared key); values that
// are missing or unusable read as the defaults.
#pragma once

#include <QSettings>
#include <memory>

#include "image/FormatOptions.h"

namespace varnel {

// The program's own settings file: varnel/varnel.ini in the user's configuration folder (the
// folder QSettings::setPath gives for the INI format and the user scope).
std::unique_ptr<QSettings> OpenProgramSettings();

// The value of every declared option of every destination that the settings hold and allow.
TFormatOptions LoadOutputOptions(QSettings& settings);
// Every declared option's value, defaults included.
void SaveOutputOptions(QSettings& settings, const TFormatOptions& options);

}  // namespace varnel

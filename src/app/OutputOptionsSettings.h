// The output options as the desktop program remembers them between sessions, in its settings
// file (QSettings, group "Output"); values that are missing or unusable read as the defaults.
#pragma once

#include <QSettings>
#include <memory>

#include "app/run/OutputOptions.h"

namespace varnel {

// The program's own settings file: varnel/varnel.ini in the user's configuration folder (the
// folder QSettings::setPath gives for the INI format and the user scope).
std::unique_ptr<QSettings> OpenProgramSettings();

TOutputOptions LoadOutputOptions(QSettings& settings);
void SaveOutputOptions(QSettings& settings, const TOutputOptions& options);

}  // namespace varnel

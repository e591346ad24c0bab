// The main window's list as plain paths, and paths of files in a test's folder, for comparing
// what a window lists with what a test put there.
#pragma once

#include <QString>
#include <string>
#include <vector>

#include "app/MainFrm.h"

namespace varnel::test {

inline std::vector<std::string> Paths(const TfrmMain& window) {
    std::vector<std::string> paths;
    for (const TFileListEntry& entry : window.Entries()) paths.push_back(entry.Path);
    return paths;
}

inline std::string Join(const QString& folder, const char* name) {
    return (folder + QLatin1Char('/') + name).toStdString();
}

}  // namespace varnel::test

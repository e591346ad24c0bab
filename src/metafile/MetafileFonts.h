// What a process that will see only the system's fonts does first: everything drawing text needs
// is loaded, and the folders the fonts and their configuration come from are named.
#pragma once

namespace varnel {

// Makes the GUI application object when there is none, loads the font database, draws sample
// texts (loading the font engine and opening the usual fonts), then calls folder with each folder
// the font configuration, its caches and the fonts are read from, links followed as well as not.
void PrepareFonts(void (*folder)(const char* path, void* data), void* data);

}  // namespace varnel

/*
 * Keeps one process-wide list that ties a file extension and a description to a graphic class, and
 * answers lookups and file-dialog filters from it. Rows stay in registration order and both
 * readers walk them backwards, so a later registration wins over an earlier one for the same
 * extension and appears first in the filter. The free functions work on the shared instance, whose
 * constructor has already added the platform rows.
 */
#include "graphics/FileFormats.h"

#include <algorithm>

#include "graphics/Bitmap.h"
#include "graphics/Graphic.h"
#include "graphics/Icon.h"
#include "graphics/Metafile.h"
#include "platform/TextCase.h"

namespace varnel {

TFileFormatsList& TFileFormatsList::Instance() {
    static TFileFormatsList registry;
    return registry;
}

TFileFormatsList::TFileFormatsList() {
    Add("wmf", "Metafiles", TMetafile::StaticClass());
    Add("emf", "Enhanced Metafiles", TMetafile::StaticClass());
    Add("ico", "Icons", TIcon::StaticClass());
    Add("bmp", "Bitmaps", TBitmap::StaticClass());
}

void TFileFormatsList::Add(const std::string& extension, const std::string& description,
                           const TGraphicClass& graphicClass) {
    // The row keeps the descriptor's address, not a copy, because InheritsFrom compares addresses;
    // the descriptor must therefore outlive the list.
    rows_.push_back(TFileFormat{&graphicClass, LowerCase(extension), description, 0});
}

void TFileFormatsList::Remove(const TGraphicClass& graphicClass) {
    std::erase_if(rows_, [&](const TFileFormat& row) { return row.GraphicClass->InheritsFrom(graphicClass); });
}

const TGraphicClass* TFileFormatsList::FindExt(const std::string& extension) const {
    const std::string wanted = LowerCase(extension);
    for (auto row = rows_.rbegin(); row != rows_.rend(); ++row)
        if (row->Extension == wanted) return row->GraphicClass;
    return nullptr;
}

std::string TFileFormatsList::BuildFilterStrings(const TGraphicClass& base) const {
    std::string descriptions;
    std::string patterns;
    int taken = 0;
    for (auto row = rows_.rbegin(); row != rows_.rend(); ++row) {
        if (!row->GraphicClass->InheritsFrom(base) || row->Extension.empty()) continue;
        if (taken > 0) {
            descriptions += '|';
            patterns += ';';
        }
        // Every row of Varnel has its description text; resource-loaded descriptions do not occur.
        descriptions += row->Description + " (*." + row->Extension + ")|*." + row->Extension;
        patterns += "*." + row->Extension;
        ++taken;
    }
    // Rows bmp and ico give "All (*.bmp;*.ico)|*.bmp;*.ico|Bitmaps (*.bmp)|*.bmp|Icons
    // (*.ico)|*.ico". A single row needs no combined entry, and no row gives an empty string.
    if (taken > 1) return "All (" + patterns + ")|" + patterns + "|" + descriptions;
    return descriptions;
}

void RegisterGraphicFormat(const std::string& extension, const std::string& description,
                           const TGraphicClass& graphicClass) {
    TFileFormatsList::Instance().Add(extension, description, graphicClass);
}

void UnregisterGraphicFormats(const TGraphicClass& graphicClass) { TFileFormatsList::Instance().Remove(graphicClass); }

std::string GraphicFilter(const TGraphicClass& base) { return TFileFormatsList::Instance().BuildFilterStrings(base); }

std::string ExtractExtension(const std::string& fileName) {
    // Searching for separators too keeps a dot in a folder name from counting: "a.b/c" stops at
    // the slash and gives "", while "x.tar.gz" gives "gz".
    const size_t last = fileName.find_last_of(".\\/:");
    if (last == std::string::npos || fileName[last] != '.') return "";
    return fileName.substr(last + 1);
}

}  // namespace varnel

#include "metafile/MetafileFonts.h"

#include <fontconfig/fontconfig.h>

#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "metafile/MetafileLimits.h"
#include "metafile/MetafileText.h"

namespace varnel {

namespace {

// Text in the generic families that faceless records ask for, small as glyph images and large as
// outlines: the font engine, the shaper and the font library are loaded on the way, and the
// fonts most records end up in are opened.
void DrawSampleTexts() {
    QImage image(64, 16, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (const char* family : {"sans-serif", "serif", "monospace"}) {
        QFont font{QString::fromLatin1(family)};
        font.setStyleStrategy(QFont::StyleStrategy(QFont::NoAntialias | QFont::PreferMatch));
        font.setPixelSize(12);
        painter.setFont(font);
        painter.drawText(0, 12, QStringLiteral("Ag\u00e9\u03a9"));
        QPainterPath outline;
        font.setPixelSize(static_cast<int>(kMaxCachedGlyphPixels) * 2);
        outline.addText(0, 12, font, QStringLiteral("Ag"));
        painter.fillPath(outline, Qt::black);
    }
}

void AddFolder(std::set<std::string>& folders, const std::filesystem::path& folder) {
    if (folder.empty()) return;
    folders.insert(folder.string());
    // A folder reached through a link is seen at both places: where the configuration names it,
    // and where it is.
    char* real = realpath(folder.c_str(), nullptr);
    if (real == nullptr) return;
    folders.insert(real);
    std::free(real);
}

// The folder of a file, and that of the file a link leads to.
void AddFoldersOfFile(std::set<std::string>& folders, const std::filesystem::path& file) {
    AddFolder(folders, file.parent_path());
    char* real = realpath(file.c_str(), nullptr);
    if (real != nullptr) AddFolder(folders, std::filesystem::path(real).parent_path());
    std::free(real);
}

void AddEach(std::set<std::string>& folders, FcStrList* list, bool listsFiles) {
    if (list == nullptr) return;
    while (const FcChar8* entry = FcStrListNext(list)) {
        const std::filesystem::path path(reinterpret_cast<const char*>(entry));
        if (listsFiles)
            AddFoldersOfFile(folders, path);
        else
            AddFolder(folders, path);
    }
    FcStrListDone(list);
}

}  // namespace

void PrepareFonts(void (*folder)(const char* path, void* data), void* data) {
    if (!FontsAvailable()) return;
    QFontDatabase::families();
    DrawSampleTexts();
    FcConfig* config = FcConfigGetCurrent();
    if (config == nullptr) return;
    std::set<std::string> folders;
    AddEach(folders, FcConfigGetConfigFiles(config), true);
    AddEach(folders, FcConfigGetConfigDirs(config), false);
    AddEach(folders, FcConfigGetFontDirs(config), false);
    AddEach(folders, FcConfigGetCacheDirs(config), false);
    // The fonts themselves, wherever a link in a font folder leads.
    FcPattern* any = FcPatternCreate();
    FcObjectSet* fileOnly = FcObjectSetBuild(FC_FILE, nullptr);
    if (FcFontSet* fonts = any != nullptr && fileOnly != nullptr ? FcFontList(config, any, fileOnly) : nullptr) {
        for (int i = 0; i < fonts->nfont; ++i) {
            FcChar8* file = nullptr;
            if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) != FcResultMatch) continue;
            AddFoldersOfFile(folders, reinterpret_cast<const char*>(file));
        }
        FcFontSetDestroy(fonts);
    }
    if (fileOnly != nullptr) FcObjectSetDestroy(fileOnly);
    if (any != nullptr) FcPatternDestroy(any);
    for (const std::string& path : folders) folder(path.c_str(), data);
}

}  // namespace varnel

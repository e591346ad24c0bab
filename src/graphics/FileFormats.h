// TFileFormatsList, the process-wide registry that maps file extensions to graphic classes,
// with the lookup by extension and the open-picture dialog's filter text.
#pragma once

#include <string>
#include <vector>

#include "graphics/GraphicClass.h"

namespace varnel {

struct TFileFormat {
    const TGraphicClass* GraphicClass;
    std::string Extension;  // without the dot, lower case
    std::string Description;
    int DescriptionResource = 0;
};

class TFileFormatsList {
public:
    // The registry, created on first use with its four platform rows (wmf, emf, ico, bmp).
    static TFileFormatsList& Instance();

    void Add(const std::string& extension, const std::string& description, const TGraphicClass& graphicClass);
    // Removes every row whose class is graphicClass or derives from it.
    void Remove(const TGraphicClass& graphicClass);
    // The class of the last row whose extension equals the lower-cased text, or null.
    const TGraphicClass* FindExt(const std::string& extension) const;
    // The dialog filter over every row whose class is base or derives from it.
    std::string BuildFilterStrings(const TGraphicClass& base) const;
    const std::vector<TFileFormat>& Rows() const { return rows_; }

private:
    TFileFormatsList();
    std::vector<TFileFormat> rows_;
};

void RegisterGraphicFormat(const std::string& extension, const std::string& description,
                           const TGraphicClass& graphicClass);
void UnregisterGraphicFormats(const TGraphicClass& graphicClass);
// The open-picture dialog's filter: every registered format.
std::string GraphicFilter(const TGraphicClass& base);

// The extension of a file name: the text after its last dot, when the last dot, slash,
// backslash or colon is a dot; otherwise empty.
std::string ExtractExtension(const std::string& fileName);

}  // namespace varnel

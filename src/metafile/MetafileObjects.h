// The drawing objects a metafile creates and selects (pens, brushes, fonts, palettes, regions)
// and the conversion of the colour references they hold.
#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>

#include <cstdint>
#include <variant>
#include <vector>

#include "graphics/MetafileEnums.h"

namespace varnel {

struct TPenObject {
    uint32_t Style = PS_SOLID;
    double Width = 0;  // logical units; 0 = one device pixel
    uint32_t Color = 0;
    bool Extended = false;
};

struct TBrushObject {
    TLogBrushStyle Style = TLogBrushStyle::BS_SOLID;
    uint32_t Color = 0xFFFFFF;
    int Hatch = 0;
    QImage Pattern;
};

struct TFontObject {
    int32_t Height = 0, Width = 0, Escapement = 0, Weight = 0;
    bool Italic = false, Underline = false, Strikeout = false;
    uint8_t Charset = 0, PitchAndFamily = 0;
    QString Face;
};

struct TPaletteObject {
    std::vector<uint32_t> Colors;  // 0x00RRGGBB
};

struct TRegionObject {
    std::vector<QRect> Rects;  // logical units
};

// One slot of the object table; an empty slot holds monostate.
using TObject = std::variant<std::monostate, TPenObject, TBrushObject, TFontObject, TPaletteObject, TRegionObject>;

// A colour reference (0x00BBGGRR) as 0x00RRGGBB.
inline uint32_t ColorRef(uint32_t c) { return (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF); }
inline QColor ToQColor(uint32_t rgb) { return QColor::fromRgb(rgb | 0xFF000000u); }

}  // namespace varnel

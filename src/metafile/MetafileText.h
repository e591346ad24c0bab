// Text of metafile records: the font machinery's start-up, 8-bit strings as characters, and the
// logical font as a font of device pixels.
#pragma once

#include <QFont>
#include <QString>

#include <cstdint>
#include <span>

#include "metafile/MetafileObjects.h"

namespace varnel {

// Glyphs larger than this are filled as outlines: their cached images would cost memory in the
// square of their size.
inline constexpr double kMaxCachedGlyphPixels = 128;

// True when fonts can be used. The first call makes a GUI application object on the offscreen
// platform when the program has none (the command line and the tests).
bool FontsAvailable();

// Characters of an 8-bit string: Windows-1252 for text fonts, the symbol font's own letters
// mapped to their Unicode forms.
QString DecodeAnsi(std::span<const uint8_t> bytes, const TFontObject& font);

// The font at the size the logical font asks for, given the lengths of a logical unit in device
// pixels; stretch: the horizontal scale that gives the requested character width.
QFont DeviceFont(const TFontObject& f, double scaleX, double scaleY, double& stretch);

}  // namespace varnel

// Readers of the fields that records of both metafile kinds carry: point lists, logical fonts
// and palette entries, read through bounds checks.
#pragma once

#include <QPointF>

#include <cstdint>
#include <vector>

#include "metafile/MetafileObjects.h"
#include "platform/ByteReader.h"

namespace varnel {

// count pairs of 32-bit or 16-bit coordinates from at; nothing when they are not all there.
std::vector<QPointF> Points32(TByteReader r, uint64_t at, uint64_t count);
std::vector<QPointF> Points16(TByteReader r, uint64_t at, uint64_t count);

// A logical font from at: with 32-bit numbers and a UTF-16 face name (wide, enhanced metafiles)
// or with 16-bit numbers and an 8-bit face name (Windows metafiles).
TFontObject LogFont(TByteReader r, uint64_t at, bool wide);

// count palette entries (red, green, blue, flags) from at, as 0x00RRGGBB; the caller has
// checked that they are there.
std::vector<uint32_t> PaletteEntries(TByteReader r, uint64_t at, uint16_t count);

}  // namespace varnel

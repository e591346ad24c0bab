// The record structure of enhanced metafiles and placeable Windows metafiles: recognition,
// the header facts that size and place the picture, and a checked walk over the records.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/ByteReader.h"
#include "platform/Types.h"

namespace varnel {

enum class TMetafileKind { Enhanced, Placeable };

// A parsed metafile. Every record of it lies inside Bytes with a size of at least its fixed
// part; what a record holds beyond that is checked when it is played.
struct TMetafileData {
    TMetafileKind Kind = TMetafileKind::Enhanced;
    std::vector<uint8_t> Bytes;  // the whole file
    // Size in screen pixels at 96 dots per inch.
    int32_t Width = 0;
    int32_t Height = 0;

    // Enhanced: bounds in reference-device pixels, frame in 0.01 mm, the reference device's
    // size in pixels and millimetres, the size of the object table.
    TRect Bounds;
    TRect Frame;
    int32_t DevicePixelsX = 0, DevicePixelsY = 0;
    int32_t DeviceMillimetersX = 0, DeviceMillimetersY = 0;
    uint32_t Handles = 0;

    // Placeable: bounding box in metafile units, units per inch (96 for 0), object table size,
    // and where the records after the 18-byte metafile header begin.
    TRect Box;
    int32_t UnitsPerInch = 96;
    uint32_t Objects = 0;
    uint32_t FirstRecord = 0;
};

inline constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
inline constexpr uint32_t kEnhancedSignature = 0x464D4520;  // " EMF"

// Recognises and checks the file: raises EInvalidGraphic "Metafile is not valid" for anything
// but an enhanced metafile or a placeable Windows metafile whose records all lie inside the
// file, and for a size that is not positive.
TMetafileData ParseMetafile(std::vector<uint8_t> bytes);

// One record: its type (enhanced) or function number (Windows), and all of its bytes from the
// record's start (enhanced: type and size included; Windows: size and function included).
struct TMetafileRecord {
    uint32_t Type = 0;
    TByteReader Bytes;
};

// Calls visit for each record up to the end-of-file record; stops when visit returns false.
void ForEachRecord(const TMetafileData& data, const std::function<bool(const TMetafileRecord&)>& visit);

}  // namespace varnel

// Plays the records of a metafile onto 32-bit pixels: the picture is scaled into a target
// rectangle, drawing without anti-aliasing so that untouched pixels keep their colour exactly.
#pragma once

#include <cstdint>
#include <vector>

#include "graphics/MetafileRecords.h"
#include "platform/Types.h"

namespace varnel {

// pixels: width × height values 0x00RRGGBB, row by row, drawn over in place. target: where the
// picture's frame lands, in the same pixel coordinates (it may reach outside the pixels).
void PlayMetafile(const TMetafileData& data, std::vector<uint32_t>& pixels, int32_t width, int32_t height,
                  const TRect& target);

// Makes what drawing text needs (a GUI application object, when the program has none) on the
// calling thread, which must be the program's main thread; plays on other threads then find it
// made. A program that plays metafiles on worker threads calls it before they start.
void PrepareMetafilePlayer();

}  // namespace varnel

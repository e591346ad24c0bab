// Mending an XMP packet's text where a photo's step changed what it says: its orientation, and
// its GPS position when that is to be left out. Everything else keeps its bytes.
#pragma once

#include <cstdint>
#include <vector>

namespace varnel {

// Sets every tiff:Orientation value (attribute or element) of the packet to the value.
void SetXmpOrientation(std::vector<uint8_t>& xmp, int orientation);

// Removes every exif:GPS property (attribute, or element with its content) from the packet.
void DropXmpLocation(std::vector<uint8_t>& xmp);

}  // namespace varnel

// The AVIF format's descriptor: its names, its signature, its reader and writer through
// libavif and its options, the quality and the encoder's speed.
#pragma once

#include <cstdint>
#include <span>

#include "image/FormatDescriptor.h"

namespace varnel {

// Whether the bytes start with a file-type box naming an AVIF brand.
bool SniffAVIF(std::span<const uint8_t> head);

const TFormatDescriptor& AVIFFormat();

}  // namespace varnel

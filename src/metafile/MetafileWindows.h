// The records of Windows metafiles: each function that changes the picture has a small handler
// that reads the record's 16-bit parameters and draws through the shared canvas.
#pragma once

#include <cstdint>

#include "metafile/MetafileCanvas.h"
#include "platform/ByteReader.h"

namespace varnel {

// Plays one record (all of its bytes, size and function included); functions without a
// handler change nothing.
void PlayWindowsRecord(TMetafileCanvas& canvas, uint32_t function, TByteReader record);

}  // namespace varnel

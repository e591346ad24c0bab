// The records of enhanced metafiles: each record type that changes the picture has a small
// handler that reads the record's fields and draws through the shared canvas.
#pragma once

#include <cstdint>

#include "metafile/MetafileCanvas.h"
#include "platform/ByteReader.h"

namespace varnel {

// Plays one record (all of its bytes, type and size included); types without a handler change
// nothing.
void PlayEnhancedRecord(TMetafileCanvas& canvas, uint32_t type, TByteReader record);

}  // namespace varnel

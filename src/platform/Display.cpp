/*
 * Holds one process-wide depth, 32 until set, in an atomic that threads can share.
 */
#include "platform/Display.h"

#include <atomic>

namespace varnel {

namespace {
std::atomic<int> displayBits{32};
}

int DisplayBitsPerPixel() { return displayBits.load(); }
void SetDisplayBitsPerPixel(int bitsPerPixel) { displayBits.store(bitsPerPixel); }

}  // namespace varnel

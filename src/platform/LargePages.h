// Asks the system to back a block of many megabytes with 2 MiB pages. Fresh memory is mapped
// page by page on first write, and with small pages a whole image costs thousands of page
// faults; with large ones a few dozen.
#pragma once

#include <cstddef>

namespace varnel {

// Only a hint, given before the block is first written: where it is refused or the block is
// small, nothing changes. The block's contents are never affected.
void PreferLargePages(void* data, size_t size);

}  // namespace varnel

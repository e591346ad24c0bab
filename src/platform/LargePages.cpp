#include "platform/LargePages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace varnel {

void PreferLargePages(void* data, size_t size) {
    // Below two large pages the hint rarely covers a whole aligned one.
    constexpr size_t kLargePage = size_t{2} << 20;
    if (data == nullptr || size < 2 * kLargePage) return;
    const auto pageSize = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<uintptr_t>(data) & ~(pageSize - 1);
    const auto end = reinterpret_cast<uintptr_t>(data) + size;
    madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace varnel

/*
 * Shrinks a block inward to whole huge pages and advises the kernel on that range alone.
 */
#include "base/system/HugePages.h"

#include <cstdint>
#include <sys/mman.h>

namespace Tessra::Detail {

void adviseHugePages(void* const data, std::size_t const bytes) noexcept {
    constexpr std::uintptr_t HUGE_PAGE = HUGE_PAGE_BYTES;
    std::uintptr_t const begin = (reinterpret_cast<std::uintptr_t>(data) + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    std::uintptr_t const end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(HUGE_PAGE - 1);
    // A 2 MiB block at 1 MiB gives begin = end = 2 MiB: nothing is advised.
    if (end > begin) {
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    }
}

} // namespace Tessra::Detail

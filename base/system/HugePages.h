#pragma once

#include <cstddef>
#include <vector>

namespace Tessra::Detail {

// The size of a huge page.
inline constexpr std::size_t HUGE_PAGE_BYTES = std::size_t(2) << 20;

// Asks the system to back the whole 2 MiB pages inside the block with huge pages, which spares
// random walks through a large tree most of their address-translation misses. Only advice: it
// takes effect for pages touched afterwards, and does nothing where the system has no such pages.
void adviseHugePages(void* data, std::size_t bytes) noexcept;

// Sizes the vector to `count` elements for a caller that then writes every one of them. Only the
// elements beyond the old size are constructed; when the vector must grow, its old array is
// released first and the new one is advised into huge pages before anything writes it, so that a
// large array's first writes take few page faults.
template <typename T, typename Allocator>
void resizeForOverwrite(std::vector<T, Allocator>& values, std::size_t const count) {
    if (values.capacity() < count) {
        std::vector<T, Allocator>(values.get_allocator()).swap(values);
        values.reserve(count);
        adviseHugePages(values.data(), count * sizeof(T));
    }
    values.resize(count);
}

} // namespace Tessra::Detail

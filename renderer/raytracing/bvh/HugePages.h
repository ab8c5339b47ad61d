#pragma once

#include <cstddef>

namespace Tessra::Detail {

// The size of a huge page.
inline constexpr std::size_t HUGE_PAGE_BYTES = std::size_t(2) << 20;

// Asks the system to back the whole 2 MiB pages inside the block with huge pages, which spares
// random walks through a large tree most of their address-translation misses. Only advice: it
// takes effect for pages touched afterwards, and does nothing where the system has no such pages.
void adviseHugePages(void* data, std::size_t bytes) noexcept;

} // namespace Tessra::Detail

/*
 * Keeps a running byte total and its peak in lock-free counters.
 */
#include "renderer/denoising/NlmBitmap.h"

namespace Tessra {

std::atomic<std::int64_t> currentMemory{0};
std::atomic<std::int64_t> maxMemory{0};

void Detail::addDenoiserMemory(std::int64_t const bytes) noexcept {
    std::int64_t const now = currentMemory.fetch_add(bytes, std::memory_order_relaxed) + bytes;
    std::int64_t highest = maxMemory.load(std::memory_order_relaxed);
    // A failed exchange reloads highest, so a larger peak from another thread survives.
    while (now > highest && !maxMemory.compare_exchange_weak(highest, now, std::memory_order_relaxed)) {
    }
}

} // namespace Tessra

#pragma once

#include <cstddef>

#include <xmmintrin.h>

namespace Tessra {

// Asks for the `size` bytes (at least 1) from `data` to be brought into the cache, so that the
// misses of several such blocks overlap instead of following each other when they are read.
inline void prefetchBytes(void const* const data, std::size_t const size) noexcept {
    constexpr std::size_t CACHE_LINE = 64;
    char const* const first = static_cast<char const*>(data);
    char const* const last = first + size - 1;
    for (char const* line = first; line < last; line += CACHE_LINE) {
        _mm_prefetch(line, _MM_HINT_T0);
    }
    _mm_prefetch(last, _MM_HINT_T0);
}

} // namespace Tessra

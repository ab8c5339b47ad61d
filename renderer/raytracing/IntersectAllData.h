#pragma once

#include <cstdint>

namespace Tessra {

struct HitInfo;

// The hit list that a traversal fills. A closest-hit query passes no buffer and a capacity of 0;
// all-hits and shadow queries pass a buffer of HIT_LIST_CAPACITY entries.
struct IntersectAllData {
    static constexpr std::int32_t HIT_LIST_CAPACITY = 35;

    HitInfo* hits = nullptr;
    std::int32_t capacity = 0;
    std::int32_t count = 0;
    // End the traversal at the first hit that blocks the ray.
    bool stopAtBlocker = false;

    bool isFull() const noexcept { return count == capacity; }
};

} // namespace Tessra

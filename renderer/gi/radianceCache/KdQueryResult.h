#pragma once

#include <cstdint>

namespace Tessra {

// One point found by a kd-tree query: its id and its squared distance from the query position.
struct KdQueryResult {
    std::int32_t index = 0;
    float distanceSquared = 0.f;
};

} // namespace Tessra

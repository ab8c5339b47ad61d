#pragma once

#include "base/common/StaticArray.h"

#include <cstdint>

namespace Tessra::Detail {

inline constexpr std::uint32_t EDGE_FLAG_BIT = 0x80000000u;

// The map-coordinate bases of a triangle's corners with the flag of the edge opposite each corner
// in bit 31.
inline void packMapCoordBase(const StaticArray<std::int32_t, 3>& mapIndexBase, const StaticArray<bool, 3>& edgeFlags,
                             std::int32_t (&out)[3]) noexcept {
    for (int k = 0; k < 3; ++k) {
        out[k] = std::int32_t(std::uint32_t(mapIndexBase[k]) + (edgeFlags[k] ? EDGE_FLAG_BIT : 0u));
    }
}

// The map-coordinate base of a corner without its edge flag.
inline std::int32_t mapCoordBaseOf(const std::int32_t packed) noexcept {
    return std::int32_t(std::uint32_t(packed) & ~EDGE_FLAG_BIT);
}

} // namespace Tessra::Detail

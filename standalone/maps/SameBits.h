#pragma once

#include "base/math/Dir.h"

#include <bit>
#include <cstdint>

namespace Tessra {

// Equality of the bits, as a map's writer compares a value with its default: a negative zero
// differs from a zero and a NaN equals the same NaN, so what is written rebuilds the exact value.
inline bool sameBits(float const a, float const b) noexcept {
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

inline bool sameBits(Dir const& a, Dir const& b) noexcept {
    return sameBits(a.x, b.x) && sameBits(a.y, b.y) && sameBits(a.z, b.z);
}

} // namespace Tessra

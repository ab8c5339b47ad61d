#pragma once

#include <bit>
#include <cstdint>

namespace Tessra {

// The top 23 bits of a random word as a float in [0, 1 - 2^-23]: they become the mantissa of a
// number in [1, 2), from which 1 is subtracted. The result never reaches 1.
inline float unitFloat(std::uint32_t const bits) noexcept {
    return std::bit_cast<float>((bits >> 9) | 0x3F800000u) - 1.f;
}

// The top 23 bits of a 64-bit random word as a float in [0, 1 - 2^-23].
inline float unitFloatTop(std::uint64_t const bits) noexcept {
    return std::bit_cast<float>(std::uint32_t(bits >> 41) | 0x3F800000u) - 1.f;
}

} // namespace Tessra

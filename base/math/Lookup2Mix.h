#pragma once

#include <cstdint>

namespace Tessra::Detail {

// The 96-bit mix of the lookup2 hash; returns its final third word. Spreads every bit of the three
// words over the result, for seeding generators and for turning keys into well-spread numbers.
constexpr std::uint32_t lookup2Mix(std::uint32_t a, std::uint32_t b, std::uint32_t c) noexcept {
    a -= b; a -= c; a ^= c >> 13;
    b -= c; b -= a; b ^= a << 8;
    c -= a; c -= b; c ^= b >> 13;
    a -= b; a -= c; a ^= c >> 12;
    b -= c; b -= a; b ^= a << 16;
    c -= a; c -= b; c ^= b >> 5;
    a -= b; a -= c; a ^= c >> 3;
    b -= c; b -= a; b ^= a << 10;
    c -= a; c -= b; c ^= b >> 15;
    return c;
}

} // namespace Tessra::Detail

#pragma once

#include <cstdint>

namespace Tessra {

// A multiplicative congruential generator modulo 2^32. A state of 0 stays 0.
class ShirleyRng {
public:
    // A multiplier of 5 modulo 8 (the longest period, 2^30, for odd states) with a good lattice
    // structure for modulus 2^32.
    static constexpr std::uint32_t MULTIPLIER = 1099087573u;

    std::uint32_t state = 0;
    std::uint32_t multiplier = MULTIPLIER;

    std::uint32_t next() noexcept {
        state *= multiplier;
        return state;
    }
};

} // namespace Tessra

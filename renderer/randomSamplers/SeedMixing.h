#pragma once

#include "base/math/Lookup2Mix.h"

#include <cstdint>

namespace Tessra::Detail {

// Integer mixing for seeding the generators, beside the lookup2 mix of base/math/Lookup2Mix.h.

// The key of the TEA block cipher.
struct TeaKey {
    std::uint32_t k0, k1, k2, k3;
};

// `rounds` rounds of the TEA block cipher's round function on (v0, v1) with the key.
constexpr void teaRounds(std::uint32_t& v0, std::uint32_t& v1, TeaKey const& key, int const rounds = 6) noexcept {
    std::uint32_t sum = 0;
    for (int i = 0; i < rounds; ++i) {
        sum += 0x9E3779B9u;
        v0 += ((v1 << 4) + key.k0) ^ (v1 + sum) ^ ((v1 >> 5) + key.k1);
        v1 += ((v0 << 4) + key.k2) ^ (v0 + sum) ^ ((v0 >> 5) + key.k3);
    }
}

} // namespace Tessra::Detail

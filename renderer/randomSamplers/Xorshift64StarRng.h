#pragma once

#include "renderer/randomSamplers/SeedMixing.h"
#include "renderer/randomSamplers/UnitFloat.h"

#include <cstdint>

namespace Tessra {

// Vigna's xorshift64* generator: one 64-bit word of state, 64-bit outputs. The fallback generator
// of the low-discrepancy samplers.
class Xorshift64StarRng {
public:
    std::uint64_t s = 0;

    Xorshift64StarRng() noexcept = default;

    // Spreads the 32-bit seed over 64 bits by a TEA hash, then takes four steps.
    explicit Xorshift64StarRng(std::uint32_t const seed) noexcept {
        std::uint32_t t0 = seed ^ SEED_MASK_0;
        std::uint32_t t1 = seed ^ (seed >> 16) ^ SEED_MASK_1;
        Detail::teaRounds(t0, t1, SEED_KEY);
        s = (std::uint64_t(t0) << 32) | t1;
        for (int i = 0; i < 4; ++i) {
            step();
        }
    }

    // A generator whose state is `state` as it is, for fixed jitter sequences.
    static Xorshift64StarRng withState(std::uint64_t const state) noexcept {
        Xorshift64StarRng rng;
        rng.s = state;
        return rng;
    }

    // One step; returns the output product.
    std::uint64_t next() noexcept {
        step();
        return s * 0x2545F4914F6CDD1Dull;
    }

    // One step; the low 32 bits of the product as a float in [0, 1 - 2^-23].
    float nextUnit() noexcept { return unitFloat(std::uint32_t(next())); }

private:
    static constexpr std::uint32_t SEED_MASK_0 = 0x5BD1E995u;
    static constexpr std::uint32_t SEED_MASK_1 = 0x1B873593u;
    static constexpr Detail::TeaKey SEED_KEY{0xCC9E2D51u, 0x85EBCA6Bu, 0xC2B2AE35u, 0x27D4EB2Fu};

    void step() noexcept {
        s ^= s >> 12;
        s ^= s << 25;
        s ^= s >> 27;
    }
};

} // namespace Tessra

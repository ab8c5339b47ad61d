#pragma once

#include "renderer/randomSamplers/SeedMixing.h"

#include <cstdint>

namespace Tessra {

// Marsaglia's xorshift128 generator: 32-bit outputs from four 32-bit words. Also the seeding
// generator of every random sampler.
class Xorshift128Rng {
public:
    std::uint32_t x = 0, y = 0, z = 0, w = 0;

    // Sets the four words from a 32-bit seed by lookup2 mixes, then discards twenty outputs.
    void init(std::uint32_t const seed) noexcept {
        x = Detail::lookup2Mix(seed >> 16, seed & 0xFFFFu, 0x9E3779B9u);
        y = Detail::lookup2Mix(seed >> 8, x, 0x12345678u);
        z = Detail::lookup2Mix(seed, y, seed + 0x561BD2u);
        w = Detail::lookup2Mix(0x87654321u, x, z);
        for (int i = 0; i < 20; ++i) {
            next();
        }
    }

    std::uint32_t next() noexcept {
        std::uint32_t const t = x ^ (x << 11);
        x = y;
        y = z;
        z = w;
        w = w ^ (w >> 19) ^ t ^ (t >> 8);
        return w;
    }
};

} // namespace Tessra

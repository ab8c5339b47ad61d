/*
 * Gives the generators a common set of overloads, so that sampler templates can seed and draw
 * without knowing the generator type. drawUnits and drawPairs fill arrays through drawUnit and
 * drawPair, where Xorshift64StarRng has overloads of its own because its step yields 64 bits.
 */
#pragma once

#include "base/math/Vector2.h"
#include "renderer/randomSamplers/SeedMixing.h"
#include "renderer/randomSamplers/ShirleyRng.h"
#include "renderer/randomSamplers/TeaTemplate.h"
#include "renderer/randomSamplers/UnitFloat.h"
#include "renderer/randomSamplers/Xorshift128Rng.h"
#include "renderer/randomSamplers/Xorshift64StarRng.h"

#include <cstdint>

// How each generator is seeded from a 32-bit seed and how it makes unit floats and pairs of them.
namespace Tessra::Detail {

inline void seedGenerator(Xorshift128Rng& rng, std::uint32_t const seed) noexcept {
    rng.init(seed);
}

inline void seedGenerator(Xorshift64StarRng& rng, std::uint32_t const seed) noexcept {
    rng = Xorshift64StarRng(seed);
}

inline void seedGenerator(ShirleyRng& rng, std::uint32_t const seed) noexcept {
    std::uint32_t power = 1;
    for (int i = 0; i < 20; ++i) {
        // Wraps modulo 2^32, leaving multiplier^20, so the single product below applies the
        // multiplier twenty times.
        power *= rng.multiplier;
    }
    rng.state = (seed ^ 0xC81D3A74u) * power;
}

template <unsigned Rounds>
void seedGenerator(TeaTemplate<Rounds>& rng, std::uint32_t const seed) noexcept {
    rng.t0 = lookup2Mix(seed, 12345678u, 87654321u);
    rng.t1 = lookup2Mix(seed * 62089911u, seed, 11259375u);
}

template <typename Rng>
float drawUnit(Rng& rng) noexcept {
    return unitFloat(rng.next());
}

// Preferred over the template for this generator; the cast keeps the low 32 bits of the step.
inline float drawUnit(Xorshift64StarRng& rng) noexcept {
    return unitFloat(std::uint32_t(rng.next()));
}

template <typename Rng>
Vector2 drawPair(Rng& rng) noexcept {
    // The first draw is a statement of its own because the order in which function arguments are
    // evaluated is unspecified; x must come from the earlier step.
    float const x = unitFloat(rng.next());
    return Vector2(x, unitFloat(rng.next()));
}

// One step gives both components: the top 23 bits and the low 32 bits of the product.
inline Vector2 drawPair(Xorshift64StarRng& rng) noexcept {
    std::uint64_t const p = rng.next();
    return Vector2(unitFloatTop(p), unitFloat(std::uint32_t(p)));
}

// The drawUnit overloads must stay declared above this template, as ordinary lookup does not see
// later ones and the general version would then be picked.
template <typename Rng>
void drawUnits(Rng& rng, int const count, float* const out) noexcept {
    for (int i = 0; i < count; ++i) {
        out[i] = drawUnit(rng);
    }
}

template <typename Rng>
void drawPairs(Rng& rng, int const count, Vector2* const out) noexcept {
    for (int i = 0; i < count; ++i) {
        out[i] = drawPair(rng);
    }
}

} // namespace Tessra::Detail

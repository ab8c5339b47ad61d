#pragma once

#include "renderer/randomSamplers/GeneratorSeeding.h"
#include "renderer/randomSamplers/PixelSampler.h"

#include <cstdint>

namespace Tessra {

// A pixel sampler that draws every dimension from one pseudo-random generator. Each sample starts
// the generator anew from the pass seed, which nextPass() advances, so sample n of a pixel depends
// only on its seed + n.
template <typename Rng>
class SimplePixelSampler final : public Abstract::PixelSampler {
public:
    SimplePixelSampler() noexcept = default;

    explicit SimplePixelSampler(std::uint32_t const seed) noexcept { reseed(seed); }

    // Sets the pass seed and starts the generator from it.
    void reseed(std::uint32_t const seed) noexcept {
        mPassSeed = seed;
        Detail::seedGenerator(mRng, seed);
    }

    void getR1(RandomId, int const count, float* const out) override { Detail::drawUnits(mRng, count, out); }

    void getR2(RandomId, int const count, Vector2* const out) override { Detail::drawPairs(mRng, count, out); }

    void nextPass() override { reseed(mPassSeed + 1); }

    std::uint32_t passSeed() const noexcept { return mPassSeed; }
    Rng const& generator() const noexcept { return mRng; }

private:
    Rng mRng;
    std::uint32_t mPassSeed = 0;
};

} // namespace Tessra

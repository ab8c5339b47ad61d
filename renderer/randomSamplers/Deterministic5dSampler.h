#pragma once

#include "renderer/randomSamplers/DeterministicRandomSampler.h"
#include "renderer/randomSamplers/Xorshift64StarRng.h"

#include <cstdint>

namespace Tessra {

// Places the filter, camera and time samples on the Halton sequence (bases 5 and 7, 2 and 3, 11),
// from a random start index per pixel; every other draw is pseudo-random. Repeated draws of those
// ids within one sample return the same value.
class Deterministic5dRandom final : public Abstract::PixelSampler {
public:
    // Moves to sequence index `index` and reseeds the fallback generator from it.
    void start(std::uint32_t index) noexcept;

    void getR1(RandomId id, int count, float* out) override;
    void getR2(RandomId id, int count, Vector2* out) override;
    void nextPass() override { start(mIndex + 1); }

    std::uint32_t index() const noexcept { return mIndex; }

private:
    Xorshift64StarRng mRng;
    std::uint32_t mIndex = 0;
};

class Deterministic5dSampler final : public DeterministicRandomSampler<Deterministic5dRandom> {
public:
    explicit Deterministic5dSampler(Abstract::Settings const& settings);
};

} // namespace Tessra

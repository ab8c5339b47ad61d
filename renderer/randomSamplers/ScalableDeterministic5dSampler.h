#pragma once

#include "renderer/randomSamplers/DeterministicRandomSampler.h"
#include "renderer/randomSamplers/Xorshift64StarRng.h"

#include <cstdint>

namespace Tessra {

// Places the filter, camera and time samples on Sobol dimensions 1-2, 3-4 and 0, with one
// random digital shift per pixel; every other draw is pseudo-random. All pixels start at one
// shared index. Repeated draws of those ids within one sample return the same value.
class ScalableDeterministic5dRandom final : public Abstract::PixelSampler {
public:
    // Sets the digital shift and the sequence index, and seeds the fallback generator.
    void start(std::uint32_t shift, std::uint32_t index) noexcept;

    void getR1(RandomId id, int count, float* out) override;
    void getR2(RandomId id, int count, Vector2* out) override;
    void nextPass() override;

    std::uint32_t index() const noexcept { return mIndex; }
    std::uint32_t shift() const noexcept { return mShift; }

private:
    Xorshift64StarRng mRng;
    std::uint32_t mIndex = 0;
    std::uint32_t mShift = 0;
};

class ScalableDeterministic5dSampler final : public DeterministicRandomSampler<ScalableDeterministic5dRandom> {
public:
    explicit ScalableDeterministic5dSampler(Abstract::Settings const& settings);
};

} // namespace Tessra

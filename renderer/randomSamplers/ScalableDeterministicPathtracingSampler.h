#pragma once

#include "renderer/randomSamplers/DeterministicRandomSampler.h"
#include "renderer/randomSamplers/Xorshift64StarRng.h"

#include <cstdint>

namespace Tessra {

// Gives the first draw of every id in a sample Sobol dimension id (and id + 1 for a pair), each
// with a random digital shift of the pixel; later draws of the id in the same sample, and ids
// beyond the tracked dimensions, are pseudo-random.
class ScalableDeterministicPathtracingRandom final : public Abstract::PixelSampler {
public:
    static constexpr std::uint32_t START_INDEX = 0x8000;

    // Seeds the fallback generator from `seed` and starts at START_INDEX; the shifts are set by
    // setShift.
    void start(std::uint32_t seed) noexcept;
    void setShift(int const dimension, std::uint32_t const shift) noexcept { mShifts[dimension] = shift; }

    void getR1(RandomId id, int count, float* out) override;
    void getR2(RandomId id, int count, Vector2* out) override;
    void nextPass() override;

    std::uint32_t index() const noexcept { return mIndex; }

private:
    // Whether the draw of `dimensions` dimensions at id takes the sequence, marking the id used.
    bool takeSequence(RandomId id, int dimensions) noexcept;

    Xorshift64StarRng mRng;
    std::uint32_t mIndex = 0;
    std::uint32_t mShifts[RANDOM_ID_COUNT] = {};
    bool mUsed[RANDOM_ID_COUNT] = {};
};

class ScalableDeterministicPathtracingSampler final
    : public DeterministicRandomSampler<ScalableDeterministicPathtracingRandom> {
public:
    explicit ScalableDeterministicPathtracingSampler(Abstract::Settings const& settings);
};

} // namespace Tessra

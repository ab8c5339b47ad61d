#pragma once

#include "renderer/randomSamplers/DeterministicRandomSampler.h"
#include "renderer/randomSamplers/Xorshift64StarRng.h"

#include <cstdint>

namespace Tessra {

// Takes the samples of a pixel from one Sobol sequence for the whole image: at grid level m the
// image lies in a 2^m x 2^m grid of the first two dimensions (with fixed digital shifts), and
// sample f of a pixel is the point of frame f of the sequence that falls into that pixel. The
// first draw of every other id in a sample is Sobol dimension id (and id + 1 for a pair); later
// draws of an id in the same sample are pseudo-random.
class ScalableDeterministicOptimalRandom final : public Abstract::PixelSampler {
public:
    static constexpr std::uint32_t START_FRAME = 65537;
    static constexpr std::uint32_t SHIFT_X = 0xAABBCCDD;
    static constexpr std::uint32_t SHIFT_Y = 0xFEFEFFEE;
    // The index of a sample that has no sequence point: its draws are all pseudo-random.
    static constexpr std::uint64_t NO_POINT = ~std::uint64_t(0);

    // The grid level of an image: 1 + the bit length of the smaller side, raised until the larger
    // side fits into the grid too; 1 for an empty image.
    static int gridLevel(int width, int height) noexcept;

    // The index of the point of the sequence in `frame` whose pixel at grid level m is (x, y), or
    // NO_POINT when that index would leave the sequence's 52 bits (or m exceeds the tables).
    static std::uint64_t lookup(int m, std::uint32_t frame, int x, int y) noexcept;

    // Seeds the fallback generator and moves to the first frame of pixel (x, y) at level m.
    void start(std::uint32_t seed, int m, int x, int y) noexcept;

    void getR1(RandomId id, int count, float* out) override;
    void getR2(RandomId id, int count, Vector2* out) override;
    void nextPass() override;

    std::uint64_t index() const noexcept { return mIndex; }
    std::uint32_t frame() const noexcept { return mFrame; }
    int level() const noexcept { return mLevel; }

private:
    bool takeSequence(RandomId id, int dimensions) noexcept;

    Xorshift64StarRng mRng;
    std::uint32_t mFrame = 0;
    std::uint64_t mIndex = NO_POINT;
    int mLevel = 1;
    int mX = 0;
    int mY = 0;
    bool mUsed[RANDOM_ID_COUNT] = {};
};

class ScalableDeterministicOptimalSampler final
    : public DeterministicRandomSampler<ScalableDeterministicOptimalRandom> {
public:
    explicit ScalableDeterministicOptimalSampler(Abstract::Settings const& settings);
};

} // namespace Tessra

#pragma once

#include "renderer/randomSamplers/PixelSampler.h"

#include <cstdint>
#include <optional>
#include <random>
#include <utility>

namespace Tessra::Testing {

// A pixel sampler that hands out the numbers of `Numbers` (a type with `float next()` in [0, 1))
// in order, whatever the dimension: a pair takes two numbers, x first.
template <typename Numbers>
class SequenceSampler : public Abstract::PixelSampler {
public:
    template <typename... Args>
    explicit SequenceSampler(Args&&... args) : mNumbers(std::forward<Args>(args)...) {}

    void getR1(RandomId, int const count, float* const out) override {
        for (int i = 0; i < count; ++i) {
            out[i] = mNumbers.next();
        }
    }
    void getR2(RandomId, int const count, Vector2* const out) override {
        for (int i = 0; i < count; ++i) {
            float const x = mNumbers.next();
            out[i] = Vector2(x, mNumbers.next());
        }
    }
    void nextPass() override {}

private:
    Numbers mNumbers;
};

// Independent uniform numbers from a Mersenne twister with the given seed.
class MersenneNumbers {
public:
    explicit MersenneNumbers(unsigned const seed = 7) : mEngine(seed) {}
    float next() { return std::uniform_real_distribution<float>(0.f, 0.99999994f)(mEngine); }

private:
    std::mt19937 mEngine;
};

// Marsaglia's 32-bit xorshift generator (from his published seed unless given a state, which must
// not be 0), 24-bit floats: cheap enough for benchmarks.
class XorshiftNumbers {
public:
    explicit XorshiftNumbers(std::uint32_t const state = 2463534242u) : mState(state) {}

    float next() noexcept {
        mState ^= mState << 13;
        mState ^= mState >> 17;
        mState ^= mState << 5;
        return float(mState >> 8) * (1.f / 16777216.f);
    }

private:
    std::uint32_t mState;
};

using UniformSampler = SequenceSampler<MersenneNumbers>;
using XorshiftSampler = SequenceSampler<XorshiftNumbers>;

// A pixel sampler that hands out the Halton points of bases 2 and 3 in order (or one fixed pair)
// and counts the numbers drawn. A single number is the next point's base-2 coordinate, unless
// `fixedR1` is set: then it is that number and draws nothing.
class HaltonSampler : public Abstract::PixelSampler {
public:
    void getR1(RandomId, int const count, float* const out) override {
        for (int i = 0; i < count; ++i) {
            out[i] = fixedR1 ? *fixedR1 : radicalInverse(++draws, 2);
        }
    }
    void getR2(RandomId, int const count, Vector2* const out) override {
        for (int i = 0; i < count; ++i) {
            ++draws;
            out[i] = fixed ? *fixed : Vector2(radicalInverse(draws, 2), radicalInverse(draws, 3));
        }
    }
    void nextPass() override {}

    // The index-th point's coordinate in `base`: the digits of index mirrored at the radix point.
    static float radicalInverse(std::int64_t index, int const base) {
        float result = 0.f;
        float digit = 1.f / float(base);
        for (; index > 0; index /= base, digit /= float(base)) {
            result += float(index % base) * digit;
        }
        return result;
    }

    // The number of points (and unfixed single numbers) drawn so far.
    std::int64_t draws = 0;
    // When set, every pair drawn is this one (the count goes on).
    std::optional<Vector2> fixed;
    std::optional<float> fixedR1;
};

} // namespace Tessra::Testing

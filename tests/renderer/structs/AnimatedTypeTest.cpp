/*
 * Checks that an animated value gives a linear blend of evenly spaced samples over the time range
 * [0, 1), and one constant where it has no samples to blend. Each sampled case first sizes the
 * sample array, then writes the samples by index, and only then evaluates. The same blend is
 * checked on floats, positions and matrices.
 */
#include "renderer/structs/AnimatedType.h"
#include "renderer/structs/Matrix33.h"
#include "renderer/structs/Pos.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace Tessra {
namespace {

AnimatedType<float> sampled(std::initializer_list<float> values) {
    // The static value of -1 matches no expected result, so an evaluation that ignored the samples
    // would show up at once.
    AnimatedType<float> result(-1.f);
    result.samples().resize(int(values.size()), false);
    int k = 0;
    for (const float value : values) {
        result.sample(k++) = value;
    }
    return result;
}

TEST(AnimatedTypeTest, StaticValueHoldsAtEveryTime) {
    const AnimatedType<float> value(7.f);
    EXPECT_TRUE(value.isStatic());
    for (const float time : {0.f, 0.5f, 0.99f}) {
        EXPECT_EQ(value.evaluate(time), 7.f);
    }
}

TEST(AnimatedTypeTest, BlendsTheTwoNeighbouringSamples) {
    const AnimatedType<float> value = sampled({0.f, 10.f, 30.f});
    // Three samples make two intervals, so time is scaled by 2. A time of 0.75 becomes 1.5,
    // halfway between 10 and 30, which is 20; 0.999 becomes 1.998, which gives 10 + 0.998 * 20 =
    // 29.96.
    const struct {
        float time;
        float expected;
    } cases[] = {
        {0.f, 0.f},
        {0.25f, 5.f},
        {0.5f, 10.f},
        {0.75f, 20.f},
        {0.999f, 29.96f},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(value.evaluate(c.time), c.expected, 1e-4f) << "time " << c.time;
    }
}

TEST(AnimatedTypeTest, SingleSampleIsReadAloneAndTheLastSampleIsNeverPassed) {
    // With one sample the blend would read a second one after the array's end.
    const AnimatedType<float> one = sampled({4.f});
    EXPECT_EQ(one.evaluate(0.f), 4.f);
    EXPECT_EQ(one.evaluate(0.7f), 4.f);
    // A time of 1 lies outside the contract; it gives the last sample instead of reading beyond it.
    const AnimatedType<float> two = sampled({1.f, 3.f});
    EXPECT_EQ(two.evaluate(1.f), 3.f);
}

TEST(AnimatedTypeTest, CopyingCopiesTheSamples) {
    AnimatedType<Pos> original;
    original.samples().resize(2, false);
    original.sample(0) = Pos(0.f, 0.f, 0.f);
    original.sample(1) = Pos(2.f, 4.f, 6.f);
    AnimatedType<Pos> copy = original;
    // Changing the original after the copy tells a deep copy from shared storage, which would give
    // zero at the midpoint.
    original.sample(1) = Pos(0.f, 0.f, 0.f);
    EXPECT_EQ(copy.sampleCount(), 2);
    EXPECT_EQ(copy.evaluate(0.5f), Pos(1.f, 2.f, 3.f));
}

TEST(AnimatedTypeTest, BlendsMatricesElementByElement) {
    AnimatedType<Matrix33> value;
    value.samples().resize(2, false);
    value.sample(0) = Matrix33::IDENTITY;
    value.sample(1) = Matrix33(Float4(3.f, 0.f, 0.f, 0.f), Float4(0.f, 3.f, 0.f, 0.f), Float4(0.f, 0.f, 3.f, 0.f));
    const Matrix33 mid = value.evaluate(0.5f);
    EXPECT_FLOAT_EQ(mid[0][0], 2.f);
    EXPECT_FLOAT_EQ(mid[1][1], 2.f);
    EXPECT_FLOAT_EQ(mid[0][1], 0.f);
}

} // namespace
} // namespace Tessra

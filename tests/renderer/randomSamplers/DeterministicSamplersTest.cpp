/*
 * Checks the samplers built on Halton and Sobol sequences against values computed here from
 * radicalInverse, sobolSample and a separately run seeder. Some tests drive a single pixel's
 * generator through start and nextPass, others build the whole sampler from SamplerParts and
 * inspect its pixels. Where an expected value depends on seeding, the test replays the seeder's
 * outputs in the order the sampler consumes them, so a changed order of construction makes these
 * tests fail.
 */
#include "renderer/randomSamplers/Deterministic5dSampler.h"
#include "renderer/randomSamplers/RadicalInverse.h"
#include "renderer/randomSamplers/ScalableDeterministic5dSampler.h"
#include "renderer/randomSamplers/ScalableDeterministicOptimalSampler.h"
#include "renderer/randomSamplers/ScalableDeterministicPathtracingSampler.h"
#include "renderer/randomSamplers/SobolMatrices.h"
#include "tests/renderer/randomSamplers/SamplerFixtures.h"
#include "tests/support/BuiltinSettingsRegistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using namespace Tessra;
using namespace Tessra::Testing;

namespace {

// Registering from a static initializer gets the environment in before the tests run. GoogleTest
// takes ownership of the object, so it must not be deleted here.
auto* const gRegistry = ::testing::AddGlobalTestEnvironment(new BuiltinSettingsRegistry);

// The start value -1 lies outside the unit interval, so a sampler that writes nothing shows up in
// the comparison.
Vector2 pairOf(Abstract::PixelSampler& sampler, RandomId const id) {
    Vector2 pair(-1.f, -1.f);
    sampler.getR2(id, 1, &pair);
    return pair;
}

float valueOf(Abstract::PixelSampler& sampler, RandomId const id) {
    float value = -1.f;
    sampler.getR1(id, 1, &value);
    return value;
}

TEST(DeterministicSamplersTest, HaltonPointsForFilterCameraAndTime) {
    Deterministic5dRandom sampler;
    sampler.start(1);
    // Index 1 mirrored behind the point is 1/base: the camera uses bases 2 and 3, the filter 5 and
    // 7, time 11.
    EXPECT_EQ(pairOf(sampler, RandomId::Camera).x, 0.5f);
    EXPECT_EQ(pairOf(sampler, RandomId::Camera).y, 0.33333334f);
    EXPECT_EQ(pairOf(sampler, RandomId::Filter).x, 0.2f);
    EXPECT_EQ(pairOf(sampler, RandomId::Filter).y, 0.14285715f);
    EXPECT_EQ(valueOf(sampler, RandomId::Time), 0.09090909f);
    sampler.nextPass();
    EXPECT_EQ(sampler.index(), 2u);
    // Index 2 is 10 in base 2, mirrored .01 = 1/4, and the single digit 2 in base 3, giving 2/3.
    EXPECT_EQ(pairOf(sampler, RandomId::Camera).x, 0.25f);
    EXPECT_EQ(pairOf(sampler, RandomId::Camera).y, 0.6666667f);
    EXPECT_EQ(radicalInverse<3>(5u), 1.f / 3.f * 2.f + 1.f / 9.f) << "5 = 12 in base 3";
}

TEST(DeterministicSamplersTest, SequenceIdsOfTheFiveDimensionalSamplersGiveOneValuePerSample) {
    Deterministic5dRandom halton;
    halton.start(7);
    ScalableDeterministic5dRandom sobol;
    sobol.start(0x1234567u, 20000);
    // The casts give both pointers one type, which the braced list needs to be iterated.
    for (Abstract::PixelSampler* const sampler : {static_cast<Abstract::PixelSampler*>(&halton),
                                                  static_cast<Abstract::PixelSampler*>(&sobol)}) {
        Vector2 pairs[3] = {Vector2(-1.f, -1.f), Vector2(-1.f, -1.f), Vector2(-1.f, -1.f)};
        sampler->getR2(RandomId::Filter, 3, pairs);
        EXPECT_EQ(pairs[1].x, -1.f) << "one pair only, whatever the count";
        EXPECT_EQ(pairOf(*sampler, RandomId::Filter).x, pairs[0].x) << "the same pair again";
        EXPECT_EQ(valueOf(*sampler, RandomId::Time), valueOf(*sampler, RandomId::Time));
        // Other ids are pseudo-random and change from draw to draw.
        EXPECT_NE(valueOf(*sampler, RandomId::Other), valueOf(*sampler, RandomId::Other));
        EXPECT_NE(pairOf(*sampler, RandomId::EyeBounce).x, pairOf(*sampler, RandomId::EyeBounce).x);
    }
}

TEST(DeterministicSamplersTest, TheFiveDimensionalSobolSamplerShiftsEachPixel) {
    ScalableDeterministic5dRandom sampler;
    sampler.start(0xF0F0F0F0u, 16384);
    // The shift is applied to the integer sample by exclusive or, before the conversion to float.
    // One shift serves all dimensions of a pixel: time is dimension 0, the filter's second value 2
    // and the camera 3 and 4.
    EXPECT_EQ(valueOf(sampler, RandomId::Time), unitFloat(sobolSample(0, 16384) ^ 0xF0F0F0F0u));
    Vector2 const camera = pairOf(sampler, RandomId::Camera);
    EXPECT_EQ(camera.x, unitFloat(sobolSample(3, 16384) ^ 0xF0F0F0F0u));
    EXPECT_EQ(camera.y, unitFloat(sobolSample(4, 16384) ^ 0xF0F0F0F0u));
    sampler.nextPass();
    EXPECT_EQ(pairOf(sampler, RandomId::Filter).y, unitFloat(sobolSample(2, 16385) ^ 0xF0F0F0F0u));
}

TEST(DeterministicSamplersTest, SamplersShareTheStartIndexOrDrawItPerPixel) {
    SamplerParts parts(3, 2);
    ScalableDeterministic5dSampler shared(parts.settings);
    Deterministic5dSampler own(parts.settings);
    std::set<std::uint32_t> shifts;
    std::set<std::uint32_t> starts;
    for (int x = 0; x < 3; ++x) {
        for (int y = 0; y < 2; ++y) {
            auto* const pixel = dynamic_cast<ScalableDeterministic5dRandom*>(shared.getPixelSampler(x, y));
            // The bounds span 32768 start indices, 16384 to 49151. All pixels must agree on one,
            // so only their shifts tell them apart.
            EXPECT_GE(pixel->index(), 16384u);
            EXPECT_LE(pixel->index(), 49151u);
            EXPECT_EQ(pixel->index(), dynamic_cast<ScalableDeterministic5dRandom*>(shared.getPixelSampler(0, 0))->index());
            shifts.insert(pixel->shift());
            std::uint32_t const start = dynamic_cast<Deterministic5dRandom*>(own.getPixelSampler(x, y))->index();
            // Index 0 is excluded because its radical inverse is 0 in every base.
            EXPECT_GE(start, 1u);
            EXPECT_LE(start, 65536u);
            starts.insert(start);
        }
    }
    // 3 times 2 pixels, each with a value of its own in both samplers.
    EXPECT_EQ(shifts.size(), 6u);
    EXPECT_EQ(starts.size(), 6u);
}

TEST(DeterministicSamplersTest, ThePathtracingSamplerGivesTheFirstDrawOfEachIdInASample) {
    SamplerParts parts(2, 2);
    ScalableDeterministicPathtracingSampler sampler(parts.settings);
    Abstract::PixelSampler& pixel = *sampler.getPixelSampler(1, 0);
    auto& concrete = dynamic_cast<ScalableDeterministicPathtracingRandom&>(pixel);
    EXPECT_EQ(concrete.index(), 0x8000u);

    // Element 2 (pixel (1, 0)) takes seeding outputs 146 (its generator) and 147 to 218 (its shifts).
    Xorshift128Rng seeder;
    seeder.init(1234);
    // Every element takes 73 outputs, one for its generator and 72 shifts. Elements run column by
    // column, so with a height of 2 pixel (1, 0) is number 1 * 2 + 0 = 2 and starts at 2 * 73 =
    // 146. The last output needed is 146 + 72 = 218, hence 219 entries.
    std::uint32_t outputs[219];
    for (std::uint32_t& output : outputs) {
        output = seeder.next();
    }
    std::uint32_t const shift45 = outputs[147 + 45];
    EXPECT_EQ(valueOf(pixel, RandomId::Other), unitFloat(sobolSample(45, 0x8000) ^ shift45));
    float const second = valueOf(pixel, RandomId::Other);
    EXPECT_NE(second, unitFloat(sobolSample(45, 0x8000) ^ shift45)) << "the second draw is pseudo-random";
    pixel.nextPass();
    EXPECT_EQ(valueOf(pixel, RandomId::Other), unitFloat(sobolSample(45, 0x8001) ^ shift45))
        << "the first draw of a new sample is a sequence value again";
    // EyeBounce has not been drawn in sample 0x8001 yet, so both values still come from the
    // sequence, each with the shift of its own dimension.
    Vector2 const bounce = pairOf(pixel, RandomId::EyeBounce);
    EXPECT_EQ(bounce.x, unitFloat(sobolSample(5, 0x8001) ^ outputs[147 + 5]));
    EXPECT_EQ(bounce.y, unitFloat(sobolSample(6, 0x8001) ^ outputs[147 + 6]));

    // A pair of id k takes dimensions k and k + 1 but marks only k as used.
    Vector2 pairs[2];
    pixel.getR2(RandomId::Camera, 2, pairs);
    EXPECT_NE(pairs[0].x, pairs[1].x);
    // Id 3 was not asked for by itself in this sample, so it must still give its sequence value
    // after the camera pair.
    EXPECT_EQ(valueOf(pixel, RandomId(3)), unitFloat(sobolSample(3, 0x8001) ^ outputs[147 + 3]));
}

TEST(DeterministicSamplersTest, IdsBeyondTheTrackedDimensionsArePseudoRandom) {
    ScalableDeterministicPathtracingRandom sampler;
    sampler.start(5);
    Vector2 pairs[2] = {Vector2(-1.f, -1.f), Vector2(-1.f, -1.f)};
    // The tracked dimensions are 0 to 71. A pair at 71 would also need 72, so neither of its
    // values can come from the sequence.
    sampler.getR2(RandomId(71), 2, pairs);
    EXPECT_GE(pairs[1].x, 0.f) << "a pair at the last id falls back whole";
    float values[2] = {-1.f, -1.f};
    sampler.getR1(RandomId(200), 2, values);
    // Overwrites values[0], so the two checks below concern the negative id.
    sampler.getR1(RandomId(-3), 1, values);
    EXPECT_GE(values[0], 0.f);
    EXPECT_LT(values[0], 1.f);
}

TEST(DeterministicSamplersTest, EmptyImagesBuildNoElements) {
    // One case has no columns and the other no rows. Construction must succeed for both, and a
    // special sampler must exist even without pixels.
    for (auto const& [width, height] : {std::pair(0, 5), std::pair(7, 0)}) {
        SamplerParts parts(width, height);
        ScalableDeterministicOptimalSampler optimal(parts.settings);
        ScalableDeterministicPathtracingSampler pathtracing(parts.settings);
        EXPECT_TRUE(optimal.getSpecialSampler());
        EXPECT_TRUE(pathtracing.getSpecialSampler());
    }
}

TEST(DeterministicSamplersTest, TheSpecialSamplerIsPlainPseudoRandom) {
    SamplerParts parts(2, 1);
    ScalableDeterministic5dSampler sampler(parts.settings);
    Xorshift128Rng seeder;
    seeder.init(1234);
    for (int i = 0; i < 3; ++i) {
        seeder.next(); // the start index and the two pixels
    }
    // The fourth output is the seed as it stands. The comparison covers a whole drawn sequence, so
    // generator type and seed both have to match.
    SimplePixelSampler<Xorshift64StarRng> expected(seeder.next());
    EXPECT_EQ(drawSequence(*sampler.getSpecialSampler()), drawSequence(expected));
}

} // namespace

/*
 * Checks a phase function whose lobe is set by a medium's mean cosine g. Seeded uniform pairs go
 * through sample(), and the directions it returns are fed to transported(), which must report the
 * same densities and integrate to one. Fixed numbers pin the two ends of the range.
 */
#include "renderer/shading/HenyeyGreensteinPhaseFunc.h"

#include "renderer/raytracing/MediumStack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace Tessra {
namespace {

constexpr float INV_FOUR_PI = 0.07957747f;

CachedMedium mediumWith(float const g) {
    CachedMedium medium;
    medium.meanCosine = g;
    return medium;
}

struct Samples {
    std::vector<Dir> directions;
    std::vector<WideRGB> weights;
    std::vector<float> densities;
};

// The outputs are sized before the call because sample() writes through plain iterators. Densities
// start at -1, which no density can be, so an unwritten entry fails the comparisons.
Samples draw(float const g, Dir const wo, std::vector<Vector2> const& u) {
    Samples out{std::vector<Dir>(u.size()), std::vector<WideRGB>(u.size()), std::vector<float>(u.size(), -1.f)};
    HenyeyGreensteinPhaseFunc().sample(mediumWith(g), wo, Iterator<Vector2 const>(u.data()), int(u.size()),
                                       Iterator<Dir>(out.directions.data()), Iterator<WideRGB>(out.weights.data()),
                                       Iterator<float>(out.densities.data()));
    return out;
}

// The fixed seed repeats the same numbers on each run, so a statistical tolerance cannot pass once
// and fail the next time.
std::vector<Vector2> uniformPairs(int const count, unsigned const seed) {
    std::mt19937 engine(seed);
    std::uniform_real_distribution<float> uniform(0.f, 1.f);
    std::vector<Vector2> u(count);
    for (Vector2& pair : u) {
        pair = Vector2(uniform(engine), uniform(engine));
    }
    return u;
}

TEST(HenyeyGreensteinPhaseFuncTest, IsotropicIsUniformOverTheSphere) {
    Samples const samples = draw(0.f, Dir{0.f, 0.f, 1.f}, uniformPairs(200000, 7));
    Dir mean{0.f, 0.f, 0.f};
    for (size_t i = 0; i < samples.directions.size(); ++i) {
        EXPECT_FLOAT_EQ(samples.densities[i], INV_FOUR_PI);
        EXPECT_FLOAT_EQ(samples.weights[i].g, INV_FOUR_PI);
        // Dividing before adding makes the sum the mean itself. Its standard error is about 0.58 /
        // sqrt(200000) = 0.0013 per component, well inside 0.01.
        mean = mean + samples.directions[i] / float(samples.directions.size());
    }
    EXPECT_NEAR(mean.x, 0.f, 0.01f);
    EXPECT_NEAR(mean.y, 0.f, 0.01f);
    EXPECT_NEAR(mean.z, 0.f, 0.01f);
}

TEST(HenyeyGreensteinPhaseFuncTest, SampledDensityMatchesTransportedAndDirectionsAreUnit) {
    struct Case {
        float g;
        Dir wo;
    };
    Case const cases[] = {{0.3f, normalize(Dir{1.f, 2.f, -0.5f})},
                          {-0.7f, normalize(Dir{-0.2f, 0.1f, 0.9f})},
                          {0.9f, Dir{0.f, 0.f, 1.f}},
                          {0.5f, Dir{0.f, 0.f, -1.f}}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.g);
        Samples const samples = draw(c.g, c.wo, uniformPairs(1000, 3));
        std::vector<WideRGB> weights(1000);
        std::vector<float> densities(1000);
        HenyeyGreensteinPhaseFunc().transported(mediumWith(c.g), c.wo, Iterator<Dir const>(samples.directions.data()),
                                                1000, Iterator<WideRGB>(weights.data()),
                                                Iterator<float>(densities.data()));
        for (int i = 0; i < 1000; ++i) {
            EXPECT_NEAR(length(samples.directions[i]), 1.f, 1e-4f);
            // The tolerance is absolute up to a density of 1 and relative above: at g = 0.9 the
            // peak is 0.19 / (4 pi x 0.001), about 15, which allows 1.5e-4.
            EXPECT_NEAR(densities[i], samples.densities[i], 1e-5f * std::max(1.f, samples.densities[i]));
            // Exact sampling makes the value its own density, so the two must be equal to the last
            // bit.
            EXPECT_EQ(samples.weights[i].r, samples.densities[i]);
        }
    }
}

TEST(HenyeyGreensteinPhaseFuncTest, ExtremeNumbersGiveForwardAndBackward) {
    Dir const wo{0.f, 1.f, 0.f};
    // The first number runs from backward to forward: 0 returns wo itself, a cosine of -1 to -wo,
    // and 0.99999 nearly reaches -wo.
    Samples const samples = draw(0.9f, wo, {Vector2(0.f, 0.3f), Vector2(0.99999f, 0.3f)});
    EXPECT_NEAR(dot(samples.directions[0], -wo), -1.f, 1e-5f);
    EXPECT_GT(dot(samples.directions[1], -wo), 0.999f);
}

TEST(HenyeyGreensteinPhaseFuncTest, ValueIntegratesToOneOverTheSphere) {
    for (float const g : {-0.5f, 0.2f, 0.8f}) {
        // With g = 0 the directions cover the sphere evenly, so the wo given here need not match
        // the one evaluated below.
        Samples const uniform = draw(0.f, Dir{0.f, 0.f, 1.f}, uniformPairs(400000, 11));
        std::vector<WideRGB> weights(uniform.directions.size());
        std::vector<float> densities(uniform.directions.size());
        HenyeyGreensteinPhaseFunc().transported(mediumWith(g), normalize(Dir{1.f, 1.f, 0.f}),
                                                Iterator<Dir const>(uniform.directions.data()),
                                                int(uniform.directions.size()), Iterator<WideRGB>(weights.data()),
                                                Iterator<float>(densities.data()));
        double integral = 0.0;
        for (float const density : densities) {
            // Value over sampling density 1 / (4 pi) is one estimate of the integral, so the mean
            // must be 1.
            integral += density / INV_FOUR_PI;
        }
        EXPECT_NEAR(integral / double(densities.size()), 1.0, 0.02) << g;
    }
}

TEST(HenyeyGreensteinPhaseFuncTest, CountZeroWritesNothing) {
    // The value -1 marks the outputs as untouched.
    float density = -1.f;
    Dir direction{};
    WideRGB weight(-1.f);
    Vector2 const u(0.5f, 0.5f);
    HenyeyGreensteinPhaseFunc().sample(mediumWith(0.4f), Dir{0.f, 0.f, 1.f}, Iterator<Vector2 const>(&u), 0,
                                       Iterator<Dir>(&direction), Iterator<WideRGB>(&weight), Iterator<float>(&density));
    EXPECT_EQ(density, -1.f);
    EXPECT_EQ(weight.r, -1.f);
}

} // namespace
} // namespace Tessra

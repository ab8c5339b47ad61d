/*
 * Checks how an environment bitmap becomes a density over directions. Each pixel's luminance is
 * divided by the mean, an offset set by the samples multiplier is taken off, negatives are cut to
 * zero and the rest is normalised over the sphere. Each test fills a small bitmap, hands it to
 * construct() with the session's settings and then queries the sampler, with expected values
 * worked out by hand.
 */
#include "renderer/lights/FastCompensatedSampler.h"

#include "EnviroFixtures.h"
#include "tests/support/BuiltinSettingsRegistry.h"
#include "tests/support/StartedLibrary.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Tessra;
using namespace Tessra::Testing;

namespace {

// GoogleTest owns both environments and sets them up in order of registration, so StartedLibrary
// comes up before BuiltinSettingsRegistry and goes down after it.
auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new StartedLibrary);
auto* const gRegistry = ::testing::AddGlobalTestEnvironment(new BuiltinSettingsRegistry);

constexpr float FOUR_PI = 12.566371f;

// A 2 x 2 grey bitmap of mean luminance 1: (0, 0) at the mean, (0, 1) at half of it, (1, 0) at
// twice it, (1, 1) at half.
Bitmap<WideRGB, true> meanOneBitmap() {
    Bitmap<WideRGB, true> bitmap(Pixel(2, 2));
    bitmap(0, 0) = WideRGB(1.f);
    bitmap(0, 1) = WideRGB(0.5f);
    bitmap(1, 0) = WideRGB(2.f);
    bitmap(1, 1) = WideRGB(0.5f);
    return bitmap;
}

// The propagation direction of the centre of pixel (x, y) of a W x H bitmap.
Dir pixelDirection(int const x, int const y, int const width, int const height) {
    // The half offset picks the pixel centre, away from borders where rounding could choose a
    // neighbour: pixel (1, 0) of a 2 x 2 bitmap gives (0.75, 0.25).
    return EnviroMath::squareToDirection((float(x) + 0.5f) / float(width), (float(y) + 0.5f) / float(height));
}

TEST(FastCompensatedSamplerTest, DensityIsTheLuminanceOverTheMeanLessTheOffset) {
    EnviroSession session;
    session.setFloat(SettingId::LightsSamplesMult, 1.f);
    session.setFloat(SettingId::LightsEnviroSubdivThreshold, 0.f);
    FastCompensatedSampler sampler;
    Bitmap<WideRGB, true> bitmap = meanOneBitmap();
    EXPECT_NEAR(sampler.construct(session.settings, bitmap), 1.f, 1e-6f);
    // Densities 0.5, 0, 1.5, 0 average to 0.5.
    EXPECT_NEAR(sampler.compensatedMean(), 0.5f, 1e-6f);
    float const expected[2][2] = {{0.5f, 0.f}, {1.5f, 0.f}};
    for (int x = 0; x < 2; ++x) {
        for (int y = 0; y < 2; ++y) {
            // Dividing by 4 pi times the mean makes the density integrate to one: pixel (1, 0)
            // gets 1.5 / (4 pi * 0.5), three times the uniform density.
            EXPECT_NEAR(sampler.density(pixelDirection(x, y, 2, 2)), expected[x][y] / (FOUR_PI * 0.5f), 1e-5f)
                << x << " " << y;
        }
    }
    // Straight down and just below the +x axis the lookup clamps into the last row and column.
    EXPECT_NEAR(sampler.density(Dir(0.f, 0.f, -1.f)), 0.f, 1e-6f);
    EXPECT_NEAR(sampler.density(Dir(0.8f, -1e-7f, -0.6f)), 0.f, 1e-6f);
    EXPECT_NEAR(sampler.density(Dir(0.8f, -1e-7f, 0.6f)), 1.5f / (FOUR_PI * 0.5f), 1e-5f);

    // Draws fall only on the pixels of positive density, in proportion 0.5 : 1.5.
    EnviroRadiance const environment(session.parts());
    int brighter = 0;
    for (int i = 0; i < 100; ++i) {
        for (int j = 0; j < 10; ++j) {
            EnviroMath::Draw const draw =
                sampler.draw(Vector2((float(i) + 0.5f) / 100.f, (float(j) + 0.5f) / 10.f), environment, 0.5f);
            // Both pixels of positive density have y = 0, the upper half of the sphere.
            EXPECT_GT(draw.direction.z, 0.f);
            EXPECT_NEAR(draw.pdf, sampler.density(draw.direction), 1e-5f);
            brighter += draw.pdf > 1.f / FOUR_PI;
        }
    }
    // Of 1000 evenly spread draws, 1.5 / (0.5 + 1.5) land on the brighter pixel, which makes 750.
    EXPECT_EQ(brighter, 750);
}

TEST(FastCompensatedSamplerTest, SamplesMultiplierSetsTheOffset) {
    struct Case {
        float samplesMult;
        float atMean;
    };
    // The offset is 1 - s / (1 + s).
    for (Case const c : {Case{1.f, 0.5f}, Case{100.f, 1.f - (1.f - 100.f / 101.f)}, Case{0.0001f, 0.0001f / 1.0001f}}) {
        EnviroSession session;
        session.setFloat(SettingId::LightsSamplesMult, c.samplesMult);
        session.setFloat(SettingId::LightsEnviroSubdivThreshold, 0.f);
        FastCompensatedSampler sampler;
        Bitmap<WideRGB, true> bitmap = meanOneBitmap();
        sampler.construct(session.settings, bitmap);
        // Undoing the normalisation leaves 1 - offset = s / (1 + s): 0.5 for s = 1 and about 0.990
        // for s = 100.
        float const atMean = sampler.density(pixelDirection(0, 0, 2, 2)) * FOUR_PI * sampler.compensatedMean();
        EXPECT_NEAR(atMean, c.atMean, 1e-5f) << c.samplesMult;
    }
}

TEST(FastCompensatedSamplerTest, ConstantEnvironmentHasTheUniformDensity) {
    EnviroSession session;
    FastCompensatedSampler sampler;
    Bitmap<WideRGB, true> bitmap(Pixel(14, 7));
    for (std::int64_t i = 0; i < bitmap.pixelCount(); ++i) {
        bitmap[i] = WideRGB(0.3f);
    }
    EXPECT_NEAR(sampler.construct(session.settings, bitmap), 0.3f, 1e-6f);
    for (Dir const& d : {Dir(0.f, 0.f, 1.f), Dir(0.6f, 0.f, -0.8f), Dir(-0.6f, -0.8f, 0.f)}) {
        // The same remainder is left in every pixel, so normalising cancels the offset and gives 1
        // / (4 pi).
        EXPECT_NEAR(sampler.density(d), 0.07957747f, 1e-6f);
    }
}

TEST(FastCompensatedSamplerTest, EmptyBitmapIsDark) {
    EnviroSession session;
    FastCompensatedSampler sampler;
    // With no pixels the mean is zero, and the results must be zero density and a finite
    // direction, not NaN from a division.
    Bitmap<WideRGB, true> bitmap(Pixel(1, 0));
    EXPECT_EQ(sampler.construct(session.settings, bitmap), 0.f);
    EXPECT_EQ(sampler.density(Dir(0.f, 0.f, 1.f)), 0.f);
    EnviroMath::Draw const draw = sampler.draw(Vector2(0.5f, 0.5f), EnviroRadiance(session.parts()), 0.5f);
    EXPECT_EQ(draw.pdf, 0.f);
    EXPECT_TRUE(std::isfinite(draw.direction.x));
}

} // namespace

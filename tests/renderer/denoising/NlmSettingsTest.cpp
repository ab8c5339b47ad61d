#include "renderer/denoising/NlmSettings.h"

#include "renderer/denoising/NlmFilter.h"

#include "tests/support/StartedLibrary.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

using namespace Tessra;
using namespace Tessra::Testing;

namespace {

auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new StartedLibrary);

TEST(NlmSettingsTest, BuiltInTuningsConvertWithAllFourLanes) {
    struct Case {
        FeatureSettings<Rgb> const& settings;
        float distanceScale;
        float normalizationFloor;
        char const* name;
    };
    Case const cases[] = {
        {NlmSettings::Features::visibleNormals, 2.7777777f, 0.002f, "visibleNormals"},
        {NlmSettings::Features::visibleDiffuse, 99.999992f, 0.0001f, "visibleDiffuse"},
        {NlmSettings::Features::hybrid, 11.111111f, 0.002f, "hybrid"},
    };
    for (Case const& c : cases) {
        FeatureSettings<Float4> const converted = c.settings.convertTo<Float4>();
        for (int lane = 0; lane < 4; ++lane) {
            EXPECT_EQ(converted.distanceScale[lane], c.distanceScale) << c.name << " lane " << lane;
            EXPECT_EQ(converted.normalizationFloor[lane], c.normalizationFloor) << c.name;
            EXPECT_EQ(converted.varianceCancellation[lane], 1.f) << c.name;
        }
        EXPECT_EQ(converted.name, String(c.name));
        EXPECT_TRUE(converted.prefilter);
    }
    // The diffuse guide's scale is 1 / 0.1^2 rounded in single precision, not 100.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(NlmSettings::Features::visibleDiffuse.distanceScale.r), 0x42C7FFFFu);
}

// Pairs by level hold level 1's value first.
TEST(NlmSettingsTest, LevelPairsAndStrengths) {
    EXPECT_EQ(NlmSettings::featureThreshold[0], 100.f);
    EXPECT_EQ(NlmSettings::featureThreshold[1], 1.f);
    float const colours[4] = {0.4f, 0.7f, 1.5f, 0.f};
    for (int lane = 0; lane < 4; ++lane) {
        EXPECT_EQ(NlmSettings::Main::colorSensitivities[lane], colours[lane]);
        EXPECT_EQ(NlmSettings::Main::featureSensitivities[lane], 1.f);
    }
    // The fourth colour factor 1 / (a * 0)^2 is infinite.
    EXPECT_TRUE(
        std::isinf(1.f / (NlmSettings::Main::colorSensitivities[3] * NlmSettings::Main::colorSensitivities[3])));
    using D = NlmSettings::Durations;
    EXPECT_EQ(D::main[0], 0.09f);
    EXPECT_EQ(D::main[1], 0.66f);
    EXPECT_EQ(D::secondPass[1], 0.05f);
    // Level 2: outliers, the three strengths, the two smoothing passes of their risks, the weights
    // and the second pass; level 1 the same without outliers and second pass.
    EXPECT_NEAR(D::outliers + D::main[1] + D::sure[1] + D::bitmask[1] + D::secondPass[1], 0.83f, 1e-6f);
    EXPECT_NEAR(D::main[0] + D::sure[0] + D::bitmask[0], 0.11f, 1e-6f);
}

TEST(NlmSettingsTest, Log2eIsComputedInSinglePrecision) {
    EXPECT_FLOAT_EQ(log2e, 1.4426949f);
    EXPECT_EQ(log2e, std::log(2.7182817f) / std::log(2.f));
}

} // namespace

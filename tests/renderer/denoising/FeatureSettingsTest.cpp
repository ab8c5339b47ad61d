/*
 * Checks that the built-in guide tunings, held as Rgb settings, convert to Float4 with the fourth
 * lane filled as well. A table gives the expected scale and floor of each tuning; one loop
 * converts them and compares lane by lane, then checks the name and the pre-filter flag.
 */
#include "renderer/denoising/FeatureSettings.h"

#include "tests/support/StartedLibrary.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

using namespace Tessra;
using namespace Tessra::Testing;

namespace {

auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new StartedLibrary);

TEST(FeatureSettingsTest, BuiltInTuningsConvertWithAllFourLanes) {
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
            // The comparison is exact, so a literal in the table has to round to the very float
            // the conversion yields. Lane 3 has no Rgb counterpart and must equal the others.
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

} // namespace

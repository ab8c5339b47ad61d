/*
 * Checks how the light-cut settings are read from a scene: the defaults, the split of selection
 * weight into local, global and uniform shares, and the scene diagonal with its fallback.
 */
#include "renderer/directLighting/lightCuts/LightCutSettings.h"

#include "tests/renderer/directLighting/lightCuts/LightCutFixtures.h"
#include "tests/support/BuiltinSettingsRegistry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Tessra {
namespace {

using namespace Testing;

// Registered during static initialisation, so the environment is set up before the first test
// runs; the test framework owns and deletes it.
auto* const gRegistry = ::testing::AddGlobalTestEnvironment(new BuiltinSettingsRegistry);

TEST(LightCutSettingsTest, DefaultsAndSceneDiagonal) {
    CutScene scene;
    LightCutSettings const settings = LightCutSettings::read(scene.parts);
    EXPECT_EQ(settings.clusteringAlgorithm, HsClusteringAlgorithm::BottomUp);
    EXPECT_EQ(settings.clusteringStructure, HsClusteringStructure::Heap);
    EXPECT_EQ(settings.clusteringMetric, HsClusteringMetric::Walter);
    EXPECT_EQ(settings.clusteringStart, HsClusteringStart::AtGroups);
    EXPECT_EQ(settings.cutSize, 100);
    EXPECT_EQ(settings.initCutSize, 1);
    EXPECT_FLOAT_EQ(settings.cutError, 0.1f);
    EXPECT_FLOAT_EQ(settings.fracLocal, 0.33f);
    EXPECT_FLOAT_EQ(settings.fracGlobal, 0.33f);
    // The uniform share is what the other two leave: 1 - 0.33 - 0.33 = 0.34.
    EXPECT_NEAR(settings.fracUniform, 0.34f, 1e-6f);
    EXPECT_EQ(settings.cutLevel, 7);
    EXPECT_EQ(settings.clusterEstimates, HsClusterEstimates::Default);
    EXPECT_EQ(settings.clusterKeyEstimates, HsClusterKeyEstimates::Default);
    EXPECT_FLOAT_EQ(settings.sceneDiagonal, 20.f * std::sqrt(3.f));
}

TEST(LightCutSettingsTest, GlobalShareGivesWayToTheLocalShare) {
    CutScene scene;
    // The two shares ask for 0.8 + 0.33 = 1.13. The local one is kept, the global one is cut to
    // 0.2, and nothing is left for the uniform one.
    scene.setFloat(SettingId::LightsSolverFracLocal, 0.8f);
    scene.setFloat(SettingId::LightsSolverFractGlobal, 0.33f);
    LightCutSettings const settings = LightCutSettings::read(scene.parts);
    EXPECT_FLOAT_EQ(settings.fracGlobal, 1.f - 0.8f);
    EXPECT_NEAR(settings.fracUniform, 0.f, 1e-7f);
}

TEST(LightCutSettingsTest, SessionWithoutSceneBoxUsesTheUnitCube) {
    CutScene scene;
    scene.parts.raytracingCore = nullptr;
    EXPECT_FLOAT_EQ(LightCutSettings::read(scene.parts).sceneDiagonal, 2.f * std::sqrt(3.f));
    // With the core back in place, the second read gets as far as the box, which is now empty.
    // Both cases fall back to a cube of side 2.
    scene.parts.raytracingCore = &scene.raytracing;
    scene.raytracing.setSceneBox(BoundingBox<Pos>::empty());
    EXPECT_FLOAT_EQ(LightCutSettings::read(scene.parts).sceneDiagonal, 2.f * std::sqrt(3.f));
}

} // namespace
} // namespace Tessra

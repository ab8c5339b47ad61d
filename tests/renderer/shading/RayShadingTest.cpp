#include "renderer/raytracing/HitInfo.h"
#include "renderer/raytracing/IntersectAllData.h"
#include "renderer/scene/ExcludedList.h"
#include "renderer/lights/Light.h"
#include "tests/renderer/shading/ShadingCoreFixtures.h"
#include "tests/support/BuiltinSettingsRegistry.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Tessra;
using namespace Tessra::Testing;

static auto* const gRegistry = ::testing::AddGlobalTestEnvironment(new BuiltinSettingsRegistry);
static auto* const gScheduler = ::testing::AddGlobalTestEnvironment(new TestScheduler);

namespace {

Pos const BELOW(0.1f, 0.2f, -5.f);
Dir const UP(0.f, 0.f, 1.f);

TEST(RayShadingTest, RayThatHitsNothingSeesTheEnvironment) {
    WhiteWorld world;
    world.frame();
    WideRGB const environment = world.environment();
    ASSERT_GT(environment.g, 0.5f);
    for (bool const shadeFully : {true, false}) {
        ShadeResult const result = world.shade(BELOW, UP, shadeFully);
        EXPECT_EQ(result.transparency, 1.f);
        EXPECT_FLOAT_EQ(result.emission.r, environment.r);
        EXPECT_FLOAT_EQ(result.emission.g, environment.g);
        EXPECT_FLOAT_EQ(result.emission.b, environment.b);
        EXPECT_EQ(result.customShading, WideRGB(0.f));
        EXPECT_EQ(result.direct[0], WideRGB(0.f));
    }
}

// An absorbing slab: two transparent faces of one material that bounds a medium with extinction
// 1 and no scattering, 2 apart. The light of the white environment behind it is exp(-2).
TEST(RayShadingTest, AbsorbingSlabAttenuatesTheEnvironment) {
    WhiteWorld world;
    SharedPtr<SceneMaterial> const slab = sceneMaterial(1.f);
    slab->enclosesMedium = true;
    slab->medium.attenuationCoef = WideRGB(1.f);
    world.addPanes({1.f, 3.f}, slab);
    world.frame();
    WideRGB const environment = world.environment();

    ShadeResult const result = world.shade(BELOW, UP);
    float const expected = std::exp(-2.f);
    EXPECT_NEAR(result.emission.g / environment.g, expected, 0.005f * expected);
    EXPECT_NEAR(result.emission.r / environment.r, expected, 0.005f * expected);
    EXPECT_NEAR(result.transparency, expected, 0.005f * expected);
    // Nothing scatters, nothing emits: no other light.
    EXPECT_EQ(result.customShading, WideRGB(0.f));
    EXPECT_EQ(result.volumetricDirect, WideRGB(0.f));
    EXPECT_EQ(result.volumetricIndirect, WideRGB(0.f));
}

// A medium that emits adds its light along the segment: e (1 - exp(-l sigma)) / sigma.
TEST(RayShadingTest, EmittingMediumAddsItsLightToTheCustomShading) {
    ShadingSession world;
    SharedPtr<SceneMaterial> const slab = sceneMaterial(1.f);
    slab->enclosesMedium = true;
    slab->medium.attenuationCoef = WideRGB(0.5f);
    slab->medium.emission = WideRGB(0.25f);
    world.addPanes({1.f, 3.f}, slab);
    world.frame();
    ShadeResult const result = world.shade(BELOW, UP, false);
    float const expected = 0.25f * (1.f - std::exp(-1.f)) / 0.5f;
    EXPECT_NEAR(result.customShading.g, expected, 1e-5f);
    EXPECT_NEAR(result.transparency, std::exp(-1.f), 1e-5f);
}

TEST(RayShadingTest, OpaqueHitEndsTheWalk) {
    WhiteWorld world;
    SharedPtr<SceneMaterial> const wall = sceneMaterial(0.f);
    wall->custom = WideRGB(0.5f, 0.25f, 0.125f);
    SharedPtr<SceneMaterial> const behind = sceneMaterial(0.f);
    behind->custom = WideRGB(8.f);
    world.addPanes({1.f}, wall);
    world.addPanes({2.f}, behind);
    world.frame();
    // Gathering only: the first surface's custom shading, no environment, nothing behind it.
    ShadeResult const result = world.shade(BELOW, UP, false);
    EXPECT_EQ(result.transparency, 0.f);
    EXPECT_EQ(result.emission, WideRGB(0.f));
    EXPECT_EQ(result.customShading, WideRGB(0.5f, 0.25f, 0.125f));
}

TEST(RayShadingTest, HalfTransparentPanesShareThePath) {
    WhiteWorld world;
    SharedPtr<SceneMaterial> const pane = sceneMaterial(0.5f);
    pane->custom = WideRGB(1.f);
    world.addPanes({1.f, 2.f}, pane);
    world.frame();
    WideRGB const environment = world.environment();
    ShadeResult const result = world.shade(BELOW, UP, false);
    EXPECT_FLOAT_EQ(result.transparency, 0.25f);
    // Each pane's custom shading with the weight that reaches it, and a quarter of the environment.
    EXPECT_FLOAT_EQ(result.customShading.g, 1.5f);
    EXPECT_FLOAT_EQ(result.emission.g, 0.25f * environment.g);
}

// The walk visits at most the hits of one hit list; past 34 the ray counts as absorbed.
TEST(RayShadingTest, TooManyTransparentHitsAddNoEnvironment) {
    for (int const panes : {34, 35}) {
        WhiteWorld world;
        std::vector<float> heights;
        for (int k = 0; k < panes; ++k) {
            heights.push_back(1.f + 0.1f * float(k));
        }
        world.addPanes(heights, sceneMaterial(1.f));
        world.frame();
        ShadeResult const result = world.shade(BELOW, UP, false);
        EXPECT_EQ(result.transparency, 1.f) << panes;
        if (panes == 34) {
            EXPECT_GT(result.emission.g, 0.5f);
        } else {
            EXPECT_EQ(result.emission, WideRGB(0.f));
        }
    }
}

TEST(RayShadingTest, ExitColourAtTheDepthLimit) {
    WhiteWorld world;
    world.settings.setValue<SettingId::ShadingExitColor>(Float4(0.5f, 0.5f, 0.5f, 0.f));
    world.setInt(SettingId::ShadingMaxRayDepth, 3);
    SharedPtr<SceneMaterial> const pane = sceneMaterial(0.5f);
    world.addPanes({1.f}, pane);
    world.frame();
    WideRGB const environment = world.environment();
    ShadeContext context = world.cameraRay(BELOW, UP);
    context.rayDepth = 3;
    ShadeResult result;
    ASSERT_TRUE(world.shading.sRay(true, context, result, nullptr));
    // Emission is still gathered; the hit that would be shaded adds the exit colour once.
    EXPECT_FLOAT_EQ(result.emission.g, 0.5f * environment.g);
    EXPECT_NEAR(result.customShading.g, world.shading.exitColor().g, 1e-6f);
    EXPECT_NEAR(world.shading.exitColor().g, 0.5f, 0.05f);
    EXPECT_FLOAT_EQ(result.transparency, 0.5f);
    // Without any hit nothing is added.
    ShadeContext open = world.cameraRay(BELOW, -UP);
    open.rayDepth = 3;
    ShadeResult escaped;
    ASSERT_TRUE(world.shading.sRay(true, open, escaped, nullptr));
    EXPECT_EQ(escaped.customShading, WideRGB(0.f));
}

TEST(RayShadingTest, RenderMaskDecidesByTheFirstVisibleSurface) {
    WhiteWorld world;
    SharedPtr<SceneMaterial> const hidden = sceneMaterial(1.f);
    hidden->countsAsSurface = false;
    SceneInstance& skipped = world.addPanes({1.f}, hidden);
    SceneInstance& wall = world.addPanes({2.f}, sceneMaterial(0.f));
    world.frame();

    struct Case {
        void* node;
        bool include;
        bool accepted;
    };
    for (Case const& c : {Case{wall.sourceNode, true, true}, Case{wall.sourceNode, false, false},
                          Case{skipped.sourceNode, true, false}, Case{skipped.sourceNode, false, true}}) {
        ExcludedNodes nodes;
        nodes.nodes.push(c.node);
        nodes.include = c.include;
        ExcludedList const mask(nodes);
        ShadeContext context = world.cameraRay(BELOW, UP);
        ShadeResult result;
        result.transparency = 0.75f;
        EXPECT_EQ(world.shading.sRay(false, context, result, &mask), c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(result.transparency, 0.75f);
        }
    }
}

// An emitting square seen from below: its radiance, unless its light excludes the surface the
// ray leaves.
TEST(RayShadingTest, EmittersSeenDirectlyAndThroughExclusion) {
    ShadingSession world;
    SharedPtr<SceneMaterial> const lamp = sceneMaterial(0.f);
    lamp->emission.color = ColorOrMap(Rgb(2.f));
    GeometryGroup& group = world.addGroup();
    ShadingSession::addSquare(group, 1.f, 1.f, true);
    world.addInstance(group, lamp);
    SceneInstance& floor = world.addPanes({-1.f}, sceneMaterial(0.f));
    world.frame();
    ASSERT_GT(world.lighting.lights().size(), 0);

    ShadeResult const seen = world.shade(Pos(0.1f, 0.2f, 0.f), UP, false);
    EXPECT_GT(seen.emission.g, 0.f);
    EXPECT_EQ(seen.transparency, 0.f);

    // A ray leaving the floor towards the lamp, once with the floor excluded from the lamp's light.
    auto const fromFloor = [&]() {
        ShadeContext origin = world.cameraRay(Pos(0.1f, 0.2f, 0.f), -UP);
        EXPECT_TRUE(world.raytracing.intersect(origin));
        Pos const point = origin.getPosition();
        origin.media.resolveMedia(origin, nullptr, nullptr, nullptr, false);
        ShadeContext child(ShadingParts::of(&world.session), 0, &world.sampler);
        child.parent = &origin;
        child.rayDepth = 1;
        child.rayType = RayType::BASE;
        child.ray = LimitedRay(Ray(Pos(point.x, point.y, point.z), UP), 0.f, std::numeric_limits<float>::infinity());
        ShadeResult result;
        EXPECT_TRUE(world.shading.sRay(false, child, result, nullptr));
        return result;
    };
    ShadeResult const lit = fromFloor();
    EXPECT_NEAR(lit.emission.g, seen.emission.g, 1e-5f * seen.emission.g);
    EXPECT_GT(lit.emissionPdf, 0.f);

    for (DirectLightingCore::OwnedLight const& entry : world.lighting.lights()) {
        entry.light->excludedList.nodes.insert(floor.sourceNode);
        entry.light->excludedList.include = false;
    }
    ShadeResult const excluded = fromFloor();
    EXPECT_EQ(excluded.emission, WideRGB(0.f));
    EXPECT_EQ(excluded.emissionPdf, 0.f);
}

// Below the GI split one hit of a half-transparent pane and the wall behind it is continued,
// chosen by weight and divided by its probability; above it both are, each with its share.
TEST(RayShadingTest, LightPathsContinueOneCandidate) {
    ShadingSession world;
    SharedPtr<SceneMaterial> const pane = sceneMaterial(0.5f);
    pane->custom = WideRGB(1.f);
    SharedPtr<SceneMaterial> const wall = sceneMaterial(0.f);
    wall->custom = WideRGB(2.f);
    world.addPanes({1.f}, pane);
    world.addPanes({2.f}, wall);
    world.frame();

    auto const shade = [&](float const weight) {
        ShadeContext context = world.cameraRay(BELOW, UP);
        context.weight = weight;
        ShadeResult result;
        EXPECT_TRUE(world.shading.sRay(true, context, result, nullptr));
        EXPECT_EQ(context.weight, weight);
        return result.customShading.g;
    };
    EXPECT_FLOAT_EQ(shade(1.f), 1.5f);
    EXPECT_FLOAT_EQ(pane->seenWeight, 0.5f);
    EXPECT_FLOAT_EQ(wall->seenWeight, 0.5f);

    constexpr int SAMPLES = 4000;
    int wallChosen = 0;
    double sum = 0.;
    for (int i = 0; i < SAMPLES; ++i) {
        float const value = shade(0.1f);
        ASSERT_TRUE(value == 1.f || value == 2.f) << value;
        wallChosen += value == 2.f ? 1 : 0;
        sum += value;
    }
    EXPECT_NEAR(sum / SAMPLES, 1.5, 0.03);
    EXPECT_NEAR(double(wallChosen) / SAMPLES, 0.5, 0.03);
}

// A scattering global medium in front of an opaque floor: sRay scatters in it, the walk over a
// given hit list leaves the first medium alone.
TEST(RayShadingTest, FirstMediumScattersOnlyInTheFullWalk) {
    WhiteWorld world;
    SharedPtr<SceneMaterial> const fog = sceneMaterial(0.f);
    fog->medium.attenuationCoef = WideRGB(0.2f);
    fog->medium.albedo = WideRGB(0.8f);
    world.scene.globalMedium = fog;
    world.addPanes({1.f}, sceneMaterial(0.f));
    // A short way out of the fog, so that the environment lights it.
    world.setFloat(SettingId::LightsEnviroDistance, 1.f);
    world.frame();

    ShadeResult const walked = world.shade(BELOW, UP);
    EXPECT_GT(walked.volumetricDirect.g + walked.volumetricIndirect.g, 0.f);

    ShadeContext context = world.cameraRay(BELOW, UP);
    HitInfo hits[IntersectAllData::HIT_LIST_CAPACITY];
    int const count = world.raytracing.intersectAll(context, hits);
    ASSERT_EQ(count, 1);
    ShadeResult given;
    EXPECT_TRUE(world.shading.processHitsIgnoringScatteringInFirstMedium(true, context, count,
                                                                         Iterator<HitInfo const>(hits), given));
    EXPECT_EQ(given.volumetricDirect, WideRGB(0.f));
    EXPECT_EQ(given.volumetricIndirect, WideRGB(0.f));
    EXPECT_EQ(given.transparency, 0.f);
    // The fog's extinction still dims nothing that is seen: the floor emits nothing.
    EXPECT_EQ(given.emission, WideRGB(0.f));
}

} // namespace

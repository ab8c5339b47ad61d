#include "renderer/shading/LightPathStart.h"
#include "renderer/lights/Light.h"
#include "tests/renderer/shading/ShadingCoreFixtures.h"
#include "tests/support/BuiltinSettingsRegistry.h"
#include "tests/support/QuadScene.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Tessra;
using namespace Tessra::Testing;

static auto* const gRegistry = ::testing::AddGlobalTestEnvironment(new BuiltinSettingsRegistry);

namespace {

// Two one-sided Lambertian squares of area 1, radiance 1 and 3: fluxes pi and 3 pi. A light is
// chosen with its share of the power, 1/4 and 3/4, and a start's weight is L cos / (p_A p_light
// p_omega) = L cos / ((1 / A) (Phi_i / Phi) (cos / pi)) = Phi: after either choice its mean is the
// total flux pi (1 + 3) x 1.
TEST(LightPathStartTest, LightsAreChosenByPowerAndWeightsCarryTheTotalFlux) {
    ShadingSession world;
    world.scene.setBackground(ColorOrMap(Rgb(0.f)));
    GeometryGroup& dim = world.addGroup();
    addQuad(dim, Pos(-0.5f, -0.5f, 2.f), Dir(0.f, 1.f, 0.f), Dir(1.f, 0.f, 0.f));
    world.addInstance(dim, diffuseMaterial(Rgb(0.f), 1.f));
    GeometryGroup& bright = world.addGroup();
    addQuad(bright, Pos(3.f, -0.5f, 2.f), Dir(0.f, 1.f, 0.f), Dir(1.f, 0.f, 0.f));
    world.addInstance(bright, diffuseMaterial(Rgb(0.f), 3.f));
    world.frame();
    // Two triangle lights a square, and the black environment, which is never chosen.
    LightList const& lights = world.lighting.pathLights();
    ASSERT_GE(lights.size(), 4);

    constexpr int STARTS = 1000000;
    double weightSum[2] = {0., 0.};
    // The radiance of each light in the working gamut's green channel, as its photons carry it.
    double radiance[2] = {0., 0.};
    int chosen[2] = {0, 0};
    ShadeContext root(ShadingParts::of(&world.session), 0, &world.sampler);
    for (int i = 0; i < STARTS; ++i) {
        LightPathStart const start = startLightPath(lights, root, false);
        ASSERT_NE(start.light, nullptr);
        // The brighter light is told apart by its photons' radiance.
        int const light = start.photon.radiance.g > 2.f ? 1 : 0;
        ++chosen[light];
        weightSum[light] += double(start.weight.g);
        radiance[light] = double(start.photon.radiance.g);
        EXPECT_EQ(root.ray.origin.z, 2.f);
    }
    EXPECT_NEAR(double(chosen[0]) / STARTS, 0.25, 0.003);
    EXPECT_NEAR(double(chosen[1]) / STARTS, 0.75, 0.003);
    double const total = M_PI * (radiance[0] + radiance[1]);
    EXPECT_NEAR(radiance[1] / radiance[0], 3., 1e-5);
    EXPECT_NEAR(weightSum[0] / chosen[0] / total, 1., 0.01);
    EXPECT_NEAR(weightSum[1] / chosen[1] / total, 1., 0.01);
}

// No light, or a light that emits nothing, starts no path; the number is rescaled inside the
// chosen entry's share.
TEST(LightPathStartTest, EmptyListsAndDarkLightsStartNothing) {
    ShadingSession world;
    world.scene.setBackground(ColorOrMap(Rgb(0.f)));
    world.frame();
    ShadeContext root(ShadingParts::of(&world.session), 0, &world.sampler);
    LightPathStart const dark = startLightPath(world.lighting.pathLights(), root, true);
    EXPECT_EQ(dark.weight.g, 0.f);
    EXPECT_EQ(root.time, 0.f);
    LightPathStart const none = startLightPath(LightList(), root, false);
    EXPECT_EQ(none.light, nullptr);
    EXPECT_EQ(none.weight.g, 0.f);

    LightList list;
    list.push(ObjEntry<Abstract::Light>{nullptr, 0.25f, 0.25f});
    list.push(ObjEntry<Abstract::Light>{nullptr, 0.75f, 1.f});
    float u = 0.5f;
    float probability = 0.f;
    chooseLightByPower(list, u, probability);
    EXPECT_EQ(probability, 0.75f);
    EXPECT_NEAR(u, 1.f / 3.f, 1e-6f);
    u = 0.1f;
    chooseLightByPower(list, u, probability);
    EXPECT_EQ(probability, 0.25f);
    EXPECT_NEAR(u, 0.4f, 1e-6f);
}

} // namespace

/*
 * Builds small scenes in a LightingWorld, has frame() prepare their lighting, and checks which
 * lights, portals and solver DirectLightingCore then holds. Several tests change the scene and
 * call frame() again to see what is kept and what is rebuilt. Others go on to draw light samples
 * from the chosen solver or send rays out to the environment, and compare the two. The last test
 * needs no lighting: it steps one shading context through the states that decide its point type.
 */
#include "renderer/directLighting/DirectLightingCore.h"

#include "LightingWorld.h"
#include "SolverTestSupport.h"
#include "renderer/api/Settings.h"
#include "renderer/directLighting/CombinedDirectSolver.h"
#include "renderer/directLighting/DirectLightingSolver.h"
#include "renderer/directLighting/GroupDirectSolver.h"
#include "renderer/directLighting/ShadingPointType.h"
#include "renderer/directLighting/lightCuts/HierarchicalDirectSolver.h"
#include "renderer/lights/EnviroLights.h"
#include "renderer/materials/maps/RaySwitcherMap.h"
#include "renderer/raytracing/ShadeContext.h"
#include "tests/support/BuiltinSettingsRegistry.h"
#include "tests/support/ExceptionMessage.h"
#include "tests/support/StartedLibrary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace Tessra {
namespace {

using Testing::emitting;
using Testing::LightingWorld;
using Testing::PlainMaterial;

// GoogleTest sets environments up in the order they were registered, here library, registry,
// scheduler, and tears them down in reverse. Keep these three lines in order.
auto* const gLibrary = ::testing::AddGlobalTestEnvironment(new Testing::StartedLibrary);
auto* const gRegistry = ::testing::AddGlobalTestEnvironment(new Testing::BuiltinSettingsRegistry);
auto* const gScheduler = ::testing::AddGlobalTestEnvironment(new Testing::TestScheduler);

// Values of the LightsSolver setting for the solvers that the tests below name.
constexpr int SOLVER_COMBINED = 0;
constexpr int SOLVER_GROUP = 2;

TEST(DirectLightingCoreTest, SceneWithoutEmittersHoldsOnlyTheEnvironment) {
    LightingWorld world;
    world.scene.setBackground(ColorOrMap(Rgb(0.5f)));
    // The second argument is the number of primitives and the list holds one material per
    // instance, so this is one instance with two primitives. Neither emits, which leaves the
    // environment as the only light.
    world.addMesh(1, 2, {makeSharedPtr<PlainMaterial>()});
    world.frame();
    DirectLightingCore const& lighting = world.lighting;
    ASSERT_EQ(lighting.lights().size(), 1);
    ASSERT_NE(lighting.enviroLight(), nullptr);
    EXPECT_EQ(lighting.lights()[0].light.get(), lighting.enviroLight());
    EXPECT_EQ(lighting.sunLight(), nullptr);
    // The total flux has a lower bound of 1e-6, so it stays positive even for a black environment.
    EXPECT_FLOAT_EQ(lighting.lightFlux(), std::max(1e-6f, lighting.enviroLight()->getSceneFlux()));
    ASSERT_EQ(lighting.pathLights().size(), 1);
    // A single light takes the whole selection weight.
    EXPECT_FLOAT_EQ(lighting.pathLights()[0].weight, 1.f);
    EXPECT_EQ(lighting.enviroLight()->lightIndex, 0);
    EXPECT_TRUE(lighting.solver());
    EXPECT_FALSE(world.scene.lightingDirty);
    EXPECT_TRUE(lighting.portals().empty());
    // "lights.samplesMult" 2 times "shading.giToAaRatio" 16.
    EXPECT_EQ(lighting.lightSamples(), 32);
    EXPECT_EQ(lighting.maxRayDepth(), 25);
}

TEST(DirectLightingCoreTest, UnchangedFrameKeepsItsLights) {
    LightingWorld world;
    world.scene.setBackground(ColorOrMap(Rgb(0.5f)));
    world.scene.sun.active = true;
    GeometryGroup& group = world.addMesh(1, 2, {emitting()});
    world.frame();
    ASSERT_EQ(world.areaLights(), 2);
    // Two area lights, one for each primitive, plus the sun and the environment.
    ASSERT_EQ(world.lighting.lights().size(), 4);
    ASSERT_NE(world.lighting.sunLight(), nullptr);
    std::vector<Abstract::Light const*> before;
    for (DirectLightingCore::OwnedLight const& entry : world.lighting.lights()) {
        // Only lights made from a mesh carry a group, so this picks the area lights and passes
        // over sun and environment.
        if (entry.group) {
            before.push_back(entry.light.get());
        }
    }
    Abstract::EnviroLight const* const enviro = world.lighting.enviroLight();

    world.settle();
    world.frame();
    std::vector<Abstract::Light const*> after;
    for (DirectLightingCore::OwnedLight const& entry : world.lighting.lights()) {
        if (entry.group) {
            after.push_back(entry.light.get());
        }
    }
    // Equal addresses in the same order mean that the area lights were kept, not built again.
    EXPECT_EQ(after, before);
    EXPECT_EQ(world.lighting.enviroLight(), enviro);
    EXPECT_EQ(world.lighting.lights().size(), 4);
    // The sun is asked only to exist and to be marked as the sun; its address is not compared,
    // unlike the environment's.
    ASSERT_NE(world.lighting.sunLight(), nullptr);
    EXPECT_TRUE(world.lighting.sunLight()->isSun);
    // Every light knows its place in the list, and the instance still finds its lights.
    for (int i = 0; i < world.lighting.pathLights().size(); ++i) {
        EXPECT_EQ(world.lighting.pathLights()[i].obj->lightIndex, i);
    }
    SceneInstance const& instance = *group.instances[0];
    ASSERT_EQ(instance.instanceLights.size(), 2);
    // An instance's lights are looked up by the primitive's emitterIndex, so the second primitive
    // has to lead to the second light.
    EXPECT_EQ(instance.instanceLights[group.primitives[1]->emitterIndex], before[1]);

    // A changed material rebuilds the group's lights, and only those.
    group.materialsChanged = true;
    // The sun goes in the same frame, which leaves two area lights and the environment: 3.
    world.scene.sun.active = false;
    world.frame();
    EXPECT_EQ(world.areaLights(), 2);
    EXPECT_EQ(world.lighting.lights().size(), 3);
    EXPECT_EQ(world.lighting.sunLight(), nullptr);
}

TEST(DirectLightingCoreTest, InstanceWithoutEmissionHoldsNoLight) {
    LightingWorld world;
    GeometryGroup& group = world.addMesh(1, 2, {emitting(), makeSharedPtr<PlainMaterial>()});
    world.frame();
    EXPECT_EQ(world.areaLights(), 2);
    // The index belongs to the primitive, and all instances of the group share it. The dark
    // instance therefore needs a table of the same length, filled with nulls, or a lookup by that
    // index would run past its end.
    EXPECT_EQ(group.primitives[0]->emitterIndex, 0);
    EXPECT_EQ(group.primitives[1]->emitterIndex, 1);
    SceneInstance const& lit = *group.instances[0];
    SceneInstance const& dark = *group.instances[1];
    ASSERT_EQ(lit.instanceLights.size(), 2);
    ASSERT_EQ(dark.instanceLights.size(), 2);
    EXPECT_NE(lit.instanceLights[0], nullptr);
    EXPECT_NE(lit.instanceLights[1], nullptr);
    EXPECT_EQ(dark.instanceLights[0], nullptr);
    EXPECT_EQ(dark.instanceLights[1], nullptr);
}

TEST(DirectLightingCoreTest, SceneExportMakesNoLights) {
    LightingWorld world;
    // Has to be set before frame(), which decides there whether to make area lights.
    world.settings.setValue<SettingId::SystemSceneExportPath>("out.xml");
    GeometryGroup& group = world.addMesh(1, 3, {emitting()});
    world.frame();
    EXPECT_EQ(world.areaLights(), 0);
    EXPECT_EQ(world.lighting.lights().size(), 1);
    // The primitive emits, but without a light of its own it keeps the index -1.
    EXPECT_EQ(group.primitives[0]->emitterIndex, -1);
}

TEST(DirectLightingCoreTest, SettingsOfTheFrame) {
    LightingWorld world;
    world.setFloat(SettingId::LightsSamplesMult, 100.f);
    world.setInt(SettingId::ShadingGiToAaRatio, 1024);
    auto const switcher = makeSharedPtr<RaySwitcherMap>(ColorOrMap(Rgb(0.5f)));
    switcher->addOverride(ColorOrMap(Rgb(1.f)), RayType::REFRACT);
    world.scene.setBackground(ColorOrMap(switcher, Rgb()));
    world.frame();
    // The product of the two settings would be 100 * 1024 = 102400; the sample count is held at
    // 1024.
    EXPECT_EQ(world.lighting.lightSamples(), 1024);
    // Only the ray type given its own colour counts as overridden. Reflected and direct rays use
    // the map's base colour.
    EXPECT_FALSE(world.lighting.enviroOverride(RayType::REFLECT));
    EXPECT_TRUE(world.lighting.enviroOverride(RayType::REFRACT));
    EXPECT_FALSE(world.lighting.enviroOverride(RayType::DIRECT));

    world.scene.setBackground(ColorOrMap(Rgb(0.2f)));
    world.frame();
    // A plain colour must also clear the override that the frame before had found.
    for (int type = 0; type < RAY_TYPE_COUNT; ++type) {
        EXPECT_FALSE(world.lighting.enviroOverride(RayType(type))) << type;
    }
}

// A light whose emission leaves a node out gives that node no samples (the environment is black,
// so the area light is the only light that can be picked).
TEST(DirectLightingCoreTest, ExcludedNodeGetsNoSamples) {
    for (int const solver : {SOLVER_COMBINED, 1, SOLVER_GROUP, 4}) {
        LightingWorld world;
        world.setInt(SettingId::LightsSolver, solver);
        // Nodes are told apart by their address, so two local ints are enough here.
        int excluded = 0;
        int other = 0;
        SharedPtr<PlainMaterial> const material = emitting(5.f);
        material->emission.includeExclude.nodes.push(&excluded);
        world.addMesh(1, 1, {material});
        world.frame();
        ASSERT_EQ(world.areaLights(), 1);

        Testing::SampleCall batch(Pos(0.03f, 0.03f, 0.f), Dir(0.f, 0.f, 1.f), FrontSide);
        std::mt19937 engine(1);
        batch.draw(engine, 64);
        CachedLights cached;
        // Cached lights belong to one shading point. The cache is restarted before each request,
        // because the source node changes and lights picked for one node need not suit the other.
        cached.newPoint();
        batch.context.sourceNode = &excluded;
        EXPECT_EQ(world.lighting.solver()->getLightSamples(batch.context, 64, cached), 0) << solver;
        cached.newPoint();
        batch.context.sourceNode = &other;
        // The counter-check: at the same point with the same random numbers the other node does
        // get samples, so the 0 above comes from the exclusion list.
        EXPECT_GT(world.lighting.solver()->getLightSamples(batch.context, 64, cached), 0) << solver;
    }
}

TEST(DirectLightingCoreTest, EmissiveMeshAndEnvironmentMakeTwoGroups) {
    LightingWorld world;
    world.setInt(SettingId::LightsSolver, SOLVER_GROUP);
    world.scene.setBackground(ColorOrMap(Rgb(0.5f)));
    // A thousand emitting primitives in a single instance form one group, and the environment is
    // the second. Groups follow instances, not triangles.
    world.addMesh(1, 1000, {emitting()});
    world.frame();
    EXPECT_EQ(world.areaLights(), 1000);
    // The cast checks which solver was chosen and also gives access to its groups.
    auto const* const solver = dynamic_cast<GroupDirectSolver const*>(world.lighting.solver());
    ASSERT_NE(solver, nullptr);
    EXPECT_EQ(solver->groups.size(), 2);
    EXPECT_GT(solver->shares.fracLocal, 0.f);
}

// Above 255 groups the default solver refuses the frame and the hierarchical solver takes over.
TEST(DirectLightingCoreTest, ManyGroupsFallBackToTheHierarchicalSolver) {
    LightingWorld world;
    // All 300 entries share one material, but each makes an instance of its own. With one
    // primitive per instance that gives 300 groups, where 1000 primitives in one instance gave a
    // single one.
    std::vector<SharedPtr<PlainMaterial>> const materials(300, emitting());
    world.addMesh(1, 1, materials);
    world.frame();
    EXPECT_EQ(world.areaLights(), 300);
    EXPECT_NE(dynamic_cast<HierarchicalDirectSolver const*>(world.lighting.solver()), nullptr);
}

TEST(DirectLightingCoreTest, PortalsFollowTheirGroups) {
    LightingWorld world;
    world.scene.setBackground(ColorOrMap(Rgb(0.5f)));
    auto const window = makeSharedPtr<PlainMaterial>();
    window->portal = true;
    GeometryGroup& group = world.addMesh(1, 1, {window}, 3.f);
    world.frame();
    ASSERT_EQ(world.lighting.portals().size(), 1);
    // Points at a triangle that goes away in the second frame, so it is read only before that.
    PortalTriangle const& portal = *world.lighting.portals()[0].triangle;
    EXPECT_FLOAT_EQ(portal.p0.z, 3.f);
    EXPECT_FLOAT_EQ(portal.normal.z, -1.f);
    // The triangle's area is 0.005, which makes the inverse 200.
    EXPECT_NEAR(portal.invArea, 1.f / 0.005f, 1e-2f);
    EXPECT_EQ(group.primitives[0]->lightSlot, 0);
    // The same index leads from the primitive to its portal: lightSlot 0 is the entry in the
    // instance's table.
    ASSERT_EQ(group.instances[0]->instanceLightTable.size(), 1);
    EXPECT_EQ(group.instances[0]->instanceLightTable[0], &portal);
    auto const* const enviro = dynamic_cast<EnviroLight<UniformSampler> const*>(world.lighting.enviroLight());
    ASSERT_NE(enviro, nullptr);
    EXPECT_EQ(enviro->portals().size(), 1);

    // The portal goes with its material; the environment light must not keep it.
    world.settle();
    // The group holds the same material object, so the change is made in place. The flag on the
    // next line is what tells the lighting to look at the materials again.
    window->portal = false;
    group.materialsChanged = true;
    world.frame();
    EXPECT_TRUE(world.lighting.portals().empty());
    EXPECT_EQ(group.primitives[0]->lightSlot, -1);
    // Fetched anew, because the frame may have replaced the environment light.
    auto const* const rebuilt = dynamic_cast<EnviroLight<UniformSampler> const*>(world.lighting.enviroLight());
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(rebuilt->portals().size(), 0);
}

// Light sampling and escaped rays see the environment alike: a ray that escapes in the direction
// of a light sample gets the sample's radiance and, weighted, its pdf. The environment's upper
// half is bright and its lower half dim, so a flipped direction would show.
TEST(DirectLightingCoreTest, EscapedRaysAgreeWithLightSampling) {
    for (int const solver : {SOLVER_COMBINED, SOLVER_GROUP}) {
        LightingWorld world;
        world.setInt(SettingId::LightsSolver, solver);
        world.setInt(SettingId::LightsEnvResolution, 100);
        world.setInt(SettingId::LightsEnviroSolver, 1);
        world.scene.setBackground(ColorOrMap(Testing::halvesMap(), Rgb()));
        world.frame();
        ASSERT_EQ(world.lighting.lights().size(), 1);

        // A point in a medium: it has a material but no primitive, and no normal.
        PlainMaterial medium;
        // The origin has a material and no primitive, the case that shadingPtTypeOf reports as
        // AllDirections. The batch below is set up with the same type and a zero normal.
        ShadeContext origin(ShadingParts::of(&world.session), 0);
        origin.material = &medium;
        origin.cachedLights.newPoint();
        Pos const point(0.f, 0.f, 0.f);

        Testing::SampleCall batch(point, Dir(0.f, 0.f, 0.f), AllDirections);
        std::mt19937 engine(17);
        batch.draw(engine, 64);
        // The origin's own cache is filled here. The escaped rays reach it through their parent,
        // so both sides work from the same picked lights.
        int const written = world.lighting.solver()->getLightSamples(batch.context, 64, origin.cachedLights);
        // More than half of the requested samples must arrive, so that the loop compares a useful
        // number of rays.
        ASSERT_GT(written, 32);
        int upward = 0;
        for (int i = 0; i < written; ++i) {
            // The only light is the environment, so a sample's position matters just for its
            // direction from the point.
            Dir const direction = normalize(batch.positions[i] - point);
            ShadeContext escaped(ShadingParts::of(&world.session), 0);
            escaped.parent = &origin;
            escaped.rayType = RayType::REFLECT;
            escaped.ray.origin = point;
            escaped.ray.direction = direction;
            ColorPdf const seen = world.lighting.emittedFromEnviro(escaped, 0.f, true);
            // Both tolerances are relative to the sample's own value, so bright and dim directions
            // are held to the same precision.
            EXPECT_NEAR(seen.color.g, batch.samples[i].color.g, 1e-4f * batch.samples[i].color.g) << i;
            EXPECT_NEAR(seen.pdf, batch.samples[i].pdf, 1e-3f * batch.samples[i].pdf) << i;
            float const expected = direction.z > 0.f ? Testing::UPPER : Testing::LOWER;
            EXPECT_NEAR(seen.color.average(), expected, 0.2f * expected) << direction.z;
            // Evaluating the environment must not leave this flag set on the caller's context.
            EXPECT_FALSE(escaped.flags.has(ContextFlag::ENVIRONMENT_EVALUATION));
            upward += direction.z > 0.f ? 1 : 0;
        }
        // The bright half is sampled more often.
        EXPECT_GT(upward, written / 2);
    }
}

// Escaped rays from a surface: the material's and the background's overrides by ray type, and the
// sun with its visibility and its exclusion list.
TEST(DirectLightingCoreTest, EscapedRaysFromSurfaces) {
    LightingWorld world;
    // Background and material each replace one ray type. Reflected rays should see the material's
    // 0.25, refracted rays the background's 1, and direct rays the 0.5 that both have as a base.
    auto const switcher = makeSharedPtr<RaySwitcherMap>(ColorOrMap(Rgb(0.5f)));
    switcher->addOverride(ColorOrMap(Rgb(1.f)), RayType::REFRACT);
    world.scene.setBackground(ColorOrMap(switcher, Rgb(0.1f)));
    auto const surface = makeSharedPtr<PlainMaterial>();
    auto const overrides = makeSharedPtr<RaySwitcherMap>(ColorOrMap(Rgb(0.5f)));
    overrides->addOverride(ColorOrMap(Rgb(0.25f)), RayType::REFLECT);
    surface->bgOverride = overrides;
    GeometryGroup& group = world.addMesh(1, 1, {surface, surface});
    Sun& sun = world.scene.sun;
    sun.active = true;
    sun.color = Rgb(100.f);
    sun.dirTo = Dir(0.f, 0.f, 1.f);
    // Only the first instance is excluded. Both share geometry and material, so a difference
    // between them comes from this list.
    sun.excludedNodes.nodes.push(group.instances[0]->sourceNode);
    world.frame();

    // Sends a ray from the first primitive of the given instance. Unlike the test above it asks
    // for no weighting, and the pdf expected is the uniform one over the sphere, 1 / (4 pi), about
    // 0.08.
    auto const seen = [&](int const instance, RayType const type, Dir const& direction) {
        ShadeContext origin(ShadingParts::of(&world.session), 0);
        origin.primitive = group.primitives[0];
        origin.instance = group.instances[instance];
        origin.material = surface.get();
        ShadeContext escaped(ShadingParts::of(&world.session), 0);
        escaped.parent = &origin;
        escaped.rayType = type;
        escaped.ray.origin = Pos(0.f, 0.f, 0.f);
        escaped.ray.direction = direction;
        return world.lighting.emittedFromEnviro(escaped, 0.f, false);
    };
    float const uniformPdf = 1.f / (4.f * 3.14159265f);
    // At a right angle to the sun, so these rays see the environment alone.
    Dir const sideways(1.f, 0.f, 0.f);
    Dir const up(0.f, 0.f, 1.f);

    ColorPdf const reflected = seen(1, RayType::REFLECT, sideways);
    // Expected colours pass through ColorOrMap as well, so both sides are compared in the same
    // wide colour space.
    EXPECT_FLOAT_EQ(reflected.color.g, ColorOrMap(Rgb(0.25f)).wideColor.g);
    EXPECT_FLOAT_EQ(reflected.pdf, uniformPdf);
    ColorPdf const refracted = seen(1, RayType::REFRACT, sideways);
    EXPECT_NEAR(refracted.color.g, ColorOrMap(Rgb(1.f)).wideColor.g, 1e-5f);
    EXPECT_FLOAT_EQ(refracted.pdf, uniformPdf);
    ColorPdf const direct = seen(1, RayType::DIRECT, sideways);
    EXPECT_NEAR(direct.color.g, ColorOrMap(Rgb(0.5f)).wideColor.g, 1e-5f);

    // The sun adds to the environment towards it, except for the excluded instance.
    float const environment = seen(1, RayType::DIRECT, up).color.g;
    // The environment alone gives about 0.5 here, so a value above 10 can only come from the sun.
    EXPECT_GT(environment, 10.f);
    EXPECT_NEAR(seen(0, RayType::DIRECT, up).color.g, direct.color.g, 1e-5f);

    world.settle();
    // Hides the sun from direct rays only. The refracted ray below must still see it.
    sun.visibleDirect = false;
    world.frame();
    EXPECT_NEAR(seen(1, RayType::DIRECT, up).color.g, direct.color.g, 1e-5f);
    EXPECT_GT(seen(1, RayType::REFRACT, up).color.g, 10.f);
}

TEST(ShadingPointTypeTest, KindOfTheContextsPoint) {
    LightingWorld world;
    GeometryGroup& group = world.addMesh(1, 1, {makeSharedPtr<PlainMaterial>()});
    PlainMaterial material;
    ShadeContext context(ShadingParts::of(&world.session), 0);
    // Without a material the call stops with an error. rfind with position 0 tests that the
    // message begins with the given text.
    EXPECT_EQ(Testing::messageOf([&] { shadingPtTypeOf(context); }).rfind("STOP@", 0), 0u);
    context.material = &material;
    // A material without a primitive is a point in a medium, lit from all directions.
    EXPECT_EQ(shadingPtTypeOf(context), AllDirections);
    context.primitive = group.primitives[0];
    EXPECT_EQ(shadingPtTypeOf(context), FrontSide);
    // One channel is enough: only blue refracts, and the point already takes light from both
    // sides.
    context.bsdf.refract = WideRGB(0.f, 0.f, 0.1f);
    EXPECT_EQ(shadingPtTypeOf(context), BothSides);
    // Refraction is cleared again so that the next results depend on translucency alone.
    context.bsdf.refract = WideRGB(0.f);
    // The fourth lane is not a colour, so a value there must not count as translucency. Red in the
    // next step does.
    context.bsdf.translucency.w = 1.f;
    EXPECT_EQ(shadingPtTypeOf(context), FrontSide);
    context.bsdf.translucency.r = 0.5f;
    EXPECT_EQ(shadingPtTypeOf(context), BothSides);
}

} // namespace
} // namespace Tessra

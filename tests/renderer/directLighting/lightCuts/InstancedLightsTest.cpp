/*
 * Checks that the hierarchical light solver can choose among 300 area lights when each forms a
 * group of its own. A helper lays out the ceiling and owns the scene, the shapes and the lights;
 * the test starts the solver from its light list, then compares the selection probabilities with 1
 * and draws real samples at three points below the ceiling. The ceiling has to outlive the solver,
 * which is given its parts and pointers to its lights.
 */
#include "renderer/directLighting/lightCuts/HierarchicalDirectSolver.h"

#include "renderer/lights/PrimitiveLightUniform.h"
#include "tests/renderer/directLighting/SampleCall.h"
#include "tests/renderer/directLighting/lightCuts/LightCutFixtures.h"
#include "tests/renderer/lights/LightTestSupport.h"
#include "tests/support/BuiltinSettingsRegistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <set>
#include <vector>

namespace Tessra {
namespace {

using namespace Testing;

auto* const gRegistry = ::testing::AddGlobalTestEnvironment(new BuiltinSettingsRegistry);

using TriangleLight = PrimitiveLightUniform<TransformedTriangle, PowerCosSampler>;

// A ceiling of emissive triangles facing down, each in an instance of its own.
struct InstancedCeiling {
    explicit InstancedCeiling(int const count) {
        for (int i = 0; i < count; ++i) {
            float const x = float(i % 20) - 10.f;
            float const y = float(i / 20) - 7.5f;
            // The edge product (0, 0.5, 0) x (0.5, 0, 0) of this vertex order points to -z,
            // towards the shaded points. Light 45, for example, starts at x = 5 - 10 = -5 and y =
            // 2 - 7.5 = -5.5.
            triangles.push_back(std::make_unique<TransformedTriangle>(LightTesting::transformed(
                LightTesting::flatTriangle(Pos(x, y, 4.f), Pos(x, y + 0.5f, 4.f), Pos(x + 0.5f, y, 4.f)))));
            // Each triangle is allocated separately, so the address passed here stays valid while
            // the vector grows.
            lights.push_back(std::make_unique<TriangleLight>(triangles.back().get(), PowerCosSampler{},
                                                             WideRGB(1.f + float(i % 3), 1.f, 1.f), AnimatedType<Pos>(),
                                                             false));
            // The numbers must differ, because lights whose instances share a number and a
            // material fall into one group.
            lights.back()->instance = scene.addInstance(std::uint64_t(1000 + i));
        }
    }

    LightList lightList() {
        LightList list;
        for (auto const& light : lights) {
            // Taken before the push, the size is the slot this light is about to fill.
            light->lightIndex = list.size();
            list.push(ObjEntry<Abstract::Light>{light.get(), 0.f, 0.f});
        }
        return list;
    }

    CutScene scene;
    std::vector<std::unique_ptr<TransformedTriangle>> triangles;
    std::vector<std::unique_ptr<TriangleLight>> lights;
};

TEST(InstancedLightsTest, ThreeHundredSingleLightInstancesAreSampled) {
    InstancedCeiling ceiling(300);
    HierarchicalDirectSolver solver(ceiling.scene.parts);
    ASSERT_TRUE(solver.init(ceiling.lightList()));
    EXPECT_EQ(solver.tree().width, 300);
    EXPECT_EQ(ceiling.scene.stats.getStatistic(Statistic::LIGHT_GROUPS), 300u);

    std::mt19937 engine(8);
    for (Pos const& point : {Pos(0.f, 0.f, 0.f), Pos(-9.f, 6.f, 1.f), Pos(5.f, -3.f, 3.5f)}) {
        Dir const up(0.f, 0.f, 1.f);
        SampleCall call(point, up, FrontSide);
        CachedLights cached;
        cached.newPoint();

        float sum = 0.f;
        for (auto const& light : ceiling.lights) {
            // Selection has to be a complete distribution: over all 300 lights the probabilities
            // add up to 1.
            sum += solver.lightSelectionProb(0.5f, point, up, FrontSide, light.get(), cached);
        }
        EXPECT_NEAR(sum, 1.f, 1e-5f);

        std::set<float> sampledX;
        int written = 0;
        // The 20 batches ask for 1280 samples, and more than 1280 * 9 / 10 = 1152 of them have to
        // be written.
        for (int batch = 0; batch < 20; ++batch) {
            call.draw(engine, 64, 1.f);
            // The count can be below 64, so only the first count entries of the output arrays are
            // read.
            int const count = solver.getLightSamples(call.context, 64, cached);
            for (int i = 0; i < count; ++i) {
                EXPECT_TRUE(std::isfinite(call.samples[i].pdf));
                EXPECT_GT(call.samples[i].pdf, 0.f);
                EXPECT_FLOAT_EQ(call.positions[i].z, 4.f);
                sampledX.insert(call.positions[i].x);
            }
            written += count;
        }
        // Most picks become samples, spread over many of the lights.
        EXPECT_GT(written, 20 * 64 * 9 / 10);
        EXPECT_GT(sampledX.size(), 10u);
    }
}

} // namespace
} // namespace Tessra

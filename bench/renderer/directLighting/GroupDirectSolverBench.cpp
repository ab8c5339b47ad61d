/*
 * Times a direct light solver on one shading point at a time, for two layouts of emissive
 * triangles: many small groups and one large group. The fixture builds the lights, lists them by
 * pointer and initialises the solver, all before the timed loop. The loop then moves one context
 * over a ring of floor points, resets the per-point table and requests a batch of samples. The
 * random pairs are the same for every point, so of the inputs set here only the position changes.
 */
#include "renderer/api/Settings.h"
#include "renderer/directLighting/GroupDirectSolverNew.h"
#include "renderer/directLighting/DirectSolverParts.h"
#include "renderer/scene/Scene.h"
#include "renderer/scene/SceneInstance.h"
#include "renderer/lights/CosineDirSampler.h"
#include "renderer/lights/PrimitiveLightUniform.h"
#include "renderer/scene/materialModel/Material.h"
#include "tests/renderer/lights/LightTestSupport.h"
#include "tests/support/BuiltinSettings.h"
#include "tests/support/MapSettings.h"
#include "tests/support/PlainMaterial.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

namespace Tessra {
namespace {

// The samples per shading point with the default "lights.samplesMult".
constexpr int SAMPLES = 32;

using TriangleLight = PrimitiveLightUniform<TransformedTriangle, CosineDirSampler>;

// `groups` instances of one emissive material with `perGroup` small downward-facing triangles each,
// spread over a 20 x 20 ceiling at heights 4 to 6, and receiving points on the floor below.
class CeilingScene {
public:
    CeilingScene(int const groups, int const perGroup)
        : solver(parts) {
        // The fixed seed rebuilds the same scene each time the benchmark library calls the
        // function again with another iteration count.
        std::mt19937 engine(5);
        std::uniform_real_distribution<float> uniform(0.f, 1.f);
        for (int g = 0; g < groups; ++g) {
            instances.push_back(std::make_unique<SceneInstance>(nullptr, std::uint64_t(g), nullptr, nullptr));
            Pos const base(uniform(engine) * 20.f - 10.f, uniform(engine) * 20.f - 10.f, 4.f + 2.f * uniform(engine));
            // A lone group gets offsets of -10 to 10 around its base, several groups only -1 to 1
            // each: with a base x of 5, from 4 to 6. The offset has no z part, so a group lies at
            // one height.
            float const spread = groups == 1 ? 20.f : 2.f;
            for (int i = 0; i < perGroup; ++i) {
                Pos const a = base + Dir((uniform(engine) - 0.5f) * spread, (uniform(engine) - 0.5f) * spread, 0.f);
                // The corner order makes the triangle face down: its edges give (0, 0.1, 0) x
                // (0.1, 0, 0) = (0, 0, -0.01).
                TransformedTriangle const triangle = LightTesting::transformed(
                    LightTesting::flatTriangle(a, a + Dir(0.f, 0.1f, 0.f), a + Dir(0.1f, 0.f, 0.f)));
                auto light = std::make_unique<TriangleLight>(&triangle, CosineDirSampler(),
                                                             WideRGB(1.f + uniform(engine), 1.f, 1.f),
                                                             AnimatedType<Pos>(), false);
                light->instance = instances.back().get();
                light->material = &material;
                // Taken before the push, so it equals the light's position in `lights`: with 4 per
                // group, the first light of group 2 gets 8.
                light->lightIndex = int(lights.size());
                list.push(ObjEntry<Abstract::Light>{light.get(), 0.f, 0.f});
                lights.push_back(std::move(light));
            }
        }
        solver.init(list);
        for (int i = 0; i < 256; ++i) {
            points.emplace_back(uniform(engine) * 24.f - 12.f, uniform(engine) * 24.f - 12.f, 0.f);
        }
        for (Vector2& pair : randoms) {
            float const x = uniform(engine);
            pair = Vector2(x, uniform(engine));
        }
    }

    // Members are built in declaration order: the registration precedes the settings, which
    // `parts` needs, and the solver needs `parts`.
    Testing::BuiltinSettingsRegistered const registered;
    Scene scene;
    Testing::MapSettings settings;
    DirectSolverParts parts{settings};
    Testing::PlainMaterial material;
    std::vector<std::unique_ptr<SceneInstance>> instances;
    std::vector<std::unique_ptr<TriangleLight>> lights;
    LightList list;
    GroupDirectSolverNew solver;
    std::vector<Pos> points;
    Vector2 randoms[SAMPLES];
};

// One shading point: a fresh per-point table and one batch of light samples.
void samplesPerShadingPoint(benchmark::State& state, int const groups, int const perGroup) {
    CeilingScene setup(groups, perGroup);
    Pos positions[SAMPLES];
    ColorPdf samples[SAMPLES];
    std::uint8_t flags[SAMPLES];
    LightContext context;
    context.normal = Dir(0.f, 0.f, 1.f);
    context.pointType = FrontSide;
    context.time = 0.5f;
    context.randoms = setup.randoms;
    context.outPositions = positions;
    context.outSamples = samples;
    context.outFlags = flags;
    CachedLights cached;
    std::size_t point = 0;
    for (auto _ : state) {
        // The mask wraps at the 256 points: iteration 256 uses point 0 again.
        context.position = setup.points[point++ & 255u];
        cached.newPoint();
        benchmark::DoNotOptimize(setup.solver.getLightSamples(context, SAMPLES, cached));
    }
    // An item is a shading point, not a light sample; each one requests 32 samples.
    state.SetItemsProcessed(state.iterations());
}

void BM_HundredGroups(benchmark::State& state) {
    samplesPerShadingPoint(state, 100, 4);
}
BENCHMARK(BM_HundredGroups);

void BM_TenThousandTrianglesInOneGroup(benchmark::State& state) {
    samplesPerShadingPoint(state, 1, 10000);
}
BENCHMARK(BM_TenThousandTrianglesInOneGroup);

} // namespace
} // namespace Tessra

/*
 * Times a hierarchical light solver in two separate steps: drawing a batch of samples for one
 * shading point, and initialising the solver from the list of lights. The fixture owns the lights
 * and all they point to, but not the solver, so that each benchmark decides whether `init` runs
 * once before the loop or in every iteration. The sampling loop cycles through floor points with
 * the same random pairs, starting the per-point table anew before each request.
 */
#include "renderer/api/Settings.h"
#include "renderer/directLighting/lightCuts/HierarchicalDirectSolver.h"
#include "renderer/directLighting/DirectSolverParts.h"
#include "renderer/raytracing/RaytracingCore.h"
#include "renderer/scene/Scene.h"
#include "renderer/scene/SceneInstance.h"
#include "renderer/lights/CosineDirSampler.h"
#include "renderer/lights/PrimitiveLightUniform.h"
#include "tests/renderer/lights/LightTestSupport.h"
#include "tests/support/BuiltinSettings.h"
#include "tests/support/MapSettings.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <random>
#include <vector>

namespace Tessra {
namespace {

// The samples per shading point with the default "lights.samplesMult".
constexpr int SAMPLES = 32;

using TriangleLight = PrimitiveLightUniform<TransformedTriangle, CosineDirSampler>;

// `count` small downward-facing emissive triangles over a 20 x 20 ceiling at heights 4 to 6, each in
// an instance of its own, and receiving points on the floor below.
class InstancedCeiling {
public:
    explicit InstancedCeiling(int const count) {
        // The box holds both ends of the light paths: floor points within -12 to 12 at height 0,
        // and triangles below height 6 that reach at most 10.1 in x and y. It is set here, before
        // a benchmark builds its solver from `parts`.
        raytracing.setSceneBox({Pos(-12.f, -12.f, 0.f), Pos(12.f, 12.f, 6.f)});
        std::mt19937 engine(5);
        std::uniform_real_distribution<float> uniform(0.f, 1.f);
        for (int i = 0; i < count; ++i) {
            Pos const a(uniform(engine) * 20.f - 10.f, uniform(engine) * 20.f - 10.f, 4.f + 2.f * uniform(engine));
            // Each triangle has its own heap allocation, so the pointer given to its light stays
            // valid when the vector grows.
            triangles.push_back(std::make_unique<TransformedTriangle>(LightTesting::transformed(
                LightTesting::flatTriangle(a, a + Dir(0.f, 0.1f, 0.f), a + Dir(0.1f, 0.f, 0.f)))));
            instances.push_back(std::make_unique<SceneInstance>(nullptr, std::uint64_t(i), nullptr, nullptr));
            auto light = std::make_unique<TriangleLight>(triangles.back().get(), CosineDirSampler(),
                                                         WideRGB(1.f + uniform(engine), 1.f, 1.f), AnimatedType<Pos>(),
                                                         false);
            light->instance = instances.back().get();
            light->lightIndex = int(lights.size());
            // The list stores a raw pointer, taken before the move below empties `light`. The
            // object itself stays in place, owned by `lights`.
            list.push(ObjEntry<Abstract::Light>{light.get(), 0.f, 0.f});
            lights.push_back(std::move(light));
        }
        for (int i = 0; i < 256; ++i) {
            points.emplace_back(uniform(engine) * 24.f - 12.f, uniform(engine) * 24.f - 12.f, 0.f);
        }
        for (Vector2& pair : randoms) {
            // Drawn in a statement of its own because the evaluation order of constructor
            // arguments is unspecified, which could swap the two numbers.
            float const x = uniform(engine);
            pair = Vector2(x, uniform(engine));
        }
    }

    Testing::BuiltinSettingsRegistered const registered;
    Scene scene;
    Testing::MapSettings settings;
    RaytracingCore raytracing;
    // Takes the address of `raytracing`, which therefore has to be declared earlier and outlive
    // it.
    DirectSolverParts parts{settings, &raytracing};
    std::vector<std::unique_ptr<TransformedTriangle>> triangles;
    std::vector<std::unique_ptr<SceneInstance>> instances;
    std::vector<std::unique_ptr<TriangleLight>> lights;
    LightList list;
    std::vector<Pos> points;
    Vector2 randoms[SAMPLES];
};

// One shading point: a fresh cut, then SAMPLES light samples from it.
void hierarchicalSamplesPerPoint(benchmark::State& state) {
    InstancedCeiling ceiling(int(state.range(0)));
    // Declared after the ceiling, so it is destroyed first, while the parts and lights it was
    // given still exist.
    HierarchicalDirectSolver solver(ceiling.parts);
    solver.init(ceiling.list);
    Pos positions[SAMPLES];
    ColorPdf samples[SAMPLES];
    std::uint8_t flags[SAMPLES];
    LightContext context;
    context.normal = Dir(0.f, 0.f, 1.f);
    context.pointType = FrontSide;
    context.time = 0.5f;
    context.randoms = ceiling.randoms;
    context.outPositions = positions;
    context.outSamples = samples;
    context.outFlags = flags;
    auto cached = std::make_unique<CachedLights>();
    std::size_t point = 0;
    for (auto _ : state) {
        context.position = ceiling.points[point++ & 255];
        cached->newPoint();
        benchmark::DoNotOptimize(solver.getLightSamples(context, SAMPLES, *cached));
        // The samples go into the arrays through pointers in the context; this makes the compiler
        // treat those writes as used, not just the return value.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()));
}
// The argument is the number of lights, and as each has its own instance, also that of instances.
BENCHMARK(hierarchicalSamplesPerPoint)->Arg(300)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The frame set-up: settings and the light tree over all lights.
void hierarchicalInit(benchmark::State& state) {
    InstancedCeiling ceiling(int(state.range(0)));
    // One solver serves all iterations, so from the second on, `init` runs on an already
    // initialised solver. Building the ceiling and the solver stays outside the timing.
    HierarchicalDirectSolver solver(ceiling.parts);
    for (auto _ : state) {
        benchmark::DoNotOptimize(solver.init(ceiling.list));
    }
}
BENCHMARK(hierarchicalInit)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace Tessra

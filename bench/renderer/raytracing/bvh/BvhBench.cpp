/*
 * Measures how long the SAH BVH takes to build over a large heightfield and how fast the finished
 * instance BVH answers rays. The build benchmark makes its own scene, while the trace benchmarks
 * share scenes that benchScene creates on first use and keeps. Both ray benchmarks only supply a
 * ray generator; trace runs it, queries the BVH and counts hits. Seeds are fixed, so runs of the
 * same program see the same spheres and rays.
 */
#include "renderer/raytracing/IntersectAllData.h"
#include "renderer/raytracing/RaytracingCore.h"
#include "renderer/raytracing/ShadeContext.h"
#include "renderer/raytracing/bvh/InstancesBvh.h"
#include "renderer/raytracing/bvh/InstancesSahBvhBuilder.h"
#include "renderer/raytracing/bvh/SahBvhBuilder.h"
#include "tests/renderer/raytracing/RandomScene.h"
#include "tests/support/BuiltinSettings.h"
#include "tests/support/MapSettings.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>

using namespace Tessra;
using namespace Tessra::Testing;

namespace {

constexpr int GRID = 708; // 2 x 707 x 707 = 999,698 triangles

// A rolling heightfield of about a million triangles over [-50, 50]^2.
void addHeightfield(GeometryGroup& group) {
    group.normals.push(Dir(0.f, 0.f, 1.f));
    for (int j = 0; j < GRID; ++j) {
        for (int i = 0; i < GRID; ++i) {
            // Dividing by GRID - 1 puts the last vertex exactly on the far edge: i = 0 gives -50
            // and i = 707 gives 50.
            float const x = -50.f + 100.f * float(i) / float(GRID - 1);
            float const y = -50.f + 100.f * float(j) / float(GRID - 1);
            float const z = 3.f * std::sin(x * 0.3f) * std::cos(y * 0.2f) + 0.5f * std::sin(x * 2.1f + y * 1.7f);
            group.vertices.push(Pos(x, y, z));
        }
    }
    for (int j = 0; j + 1 < GRID; ++j) {
        for (int i = 0; i + 1 < GRID; ++i) {
            // Vertices are stored row by row, so a + 1 is the next one in x and a + GRID the next
            // in y. For j = 1, i = 2, a is 710 and the vertex above it 1418. The loops stop one
            // short of GRID because each cell reads both neighbours.
            std::int32_t const a = j * GRID + i;
            TriangleData data;
            data.materialId = 0;
            data.normalIndices.staticValue() = IndexTriplet(0, 0, 0);
            data.vertexIndices.staticValue() = IndexTriplet(a, a + 1, a + GRID);
            group.addPrimitive(data);
            data.vertexIndices.staticValue() = IndexTriplet(a + 1, a + GRID + 1, a + GRID);
            group.addPrimitive(data);
        }
    }
}

// A bumpy sphere of 2 x 64 x 64 triangles.
void addBumpySphere(GeometryGroup& group) {
    int const n = 64;
    group.normals.push(Dir(0.f, 0.f, 1.f));
    // Both loops include n, so the seam at phi = 2 pi and the poles get vertices of their own: 65
    // x 65 in all. At a pole a whole row falls on one point, which leaves one triangle of each
    // cell there with practically no area.
    for (int j = 0; j <= n; ++j) {
        for (int i = 0; i <= n; ++i) {
            float const theta = 3.1415927f * float(j) / float(n);
            float const phi = 6.2831853f * float(i) / float(n);
            // The radius stays within 0.95 and 1.05.
            float const r = 1.f + 0.05f * std::sin(7.f * phi) * std::sin(5.f * theta);
            group.vertices.push(Pos(r * std::sin(theta) * std::cos(phi), r * std::sin(theta) * std::sin(phi),
                                    r * std::cos(theta)));
        }
    }
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            std::int32_t const a = j * (n + 1) + i;
            TriangleData data;
            data.materialId = 0;
            data.normalIndices.staticValue() = IndexTriplet(0, 0, 0);
            data.vertexIndices.staticValue() = IndexTriplet(a, a + 1, a + n + 1);
            group.addPrimitive(data);
            data.vertexIndices.staticValue() = IndexTriplet(a + 1, a + n + 2, a + n + 1);
            group.addPrimitive(data);
        }
    }
}

// The built-in settings with the engine's own BVH chosen.
Testing::MapSettings bvhSettings() {
    Testing::registerBuiltinSettings();
    Testing::MapSettings settings;
    settings.setValue<SettingId::GeometryAccelerationStructure>(AccelerationStructureType::BvhSAH);
    return settings;
}

RandomSceneOptions emptyScene() {
    RandomSceneOptions options;
    // Turns off the random content, so that the scene holds just the groups the benchmarks add.
    options.triangleGroups = 0;
    options.sphereGroup = false;
    return options;
}

// The heightfield once, with or without 200 instanced spheres above it.
struct BenchScene {
    explicit BenchScene(int const spheres) : scene(emptyScene(), &settings) {
        GeometryGroup& ground = scene.addGroup();
        addHeightfield(ground);
        scene.addInstance(ground, AnimatedType<AffineTm>(AffineTm::IDENTITY));
        GeometryGroup& ball = scene.addGroup();
        addBumpySphere(ball);
        std::mt19937 rng(9);
        std::uniform_real_distribution<float> u(-45.f, 45.f);
        std::uniform_real_distribution<float> size(0.5f, 3.f);
        for (int i = 0; i < spheres; ++i) {
            float const s = size(rng);
            // The fourth component of each row is the translation. A sphere reaches at most 1.05 s
            // below its centre at 5 + s, so its lowest point is 5 - 0.05 s, at least 4.85, while
            // the ground never rises above 3 + 0.5 = 3.5.
            scene.addInstance(ball, AnimatedType<AffineTm>(AffineTm(Float4(s, 0.f, 0.f, u(rng)), Float4(0.f, s, 0.f, u(rng)),
                                                                    Float4(0.f, 0.f, s, 5.f + s))));
        }
        // Must come after the last addInstance, since the BVH is built from the frame as it stands
        // here.
        InstancesSahBvhBuilder(scene.frame()).build(scene.frame(), &core, bvh);
    }

    // Declared before scene, whose constructor receives its address.
    Testing::MapSettings settings = bvhSettings();
    RandomScene scene;
    // Resolves non-opaque hits; never given a frame.
    RaytracingCore core;
    InstancesBvh bvh;
};

BenchScene& benchScene(bool const withSpheres) {
    // The library may call a benchmark several times to settle its iteration count; keeping one
    // scene per variant avoids rebuilding a million triangles each time. There is no locking, so
    // this suits single-threaded benchmarks only.
    static std::unique_ptr<BenchScene> scenes[2];
    std::unique_ptr<BenchScene>& scene = scenes[withSpheres ? 1 : 0];
    if (!scene) {
        scene = std::make_unique<BenchScene>(withSpheres ? 200 : 0);
    }
    return *scene;
}

void BM_BuildMillionTriangles(benchmark::State& state) {
    Testing::MapSettings settings = bvhSettings();
    RandomScene scene(emptyScene(), &settings);
    GeometryGroup& ground = scene.addGroup();
    addHeightfield(ground);
    for (auto _ : state) {
        // The builder and the structure are locals of the loop body, so destroying them is timed
        // along with the build.
        SahBvhBuilder builder(scene.runState, nullptr);
        AutoPtr<Abstract::AccStructure> const structure = builder.build(scene.settings, &ground);
        benchmark::DoNotOptimize(structure.get());
    }
    state.counters["triangles"] = double(ground.primitives.size());
}
BENCHMARK(BM_BuildMillionTriangles)->Unit(benchmark::kMillisecond)->Iterations(3);

template <typename MakeRay>
void trace(benchmark::State& state, MakeRay&& makeRay) {
    // Fetched before the loop, so a first-time scene build is not timed.
    BenchScene& bench = benchScene(state.range(0) != 0);
    ShadeContext context = bench.scene.context(&bench.core);
    std::int64_t rays = 0;
    std::int64_t hits = 0;
    std::mt19937 rng(3);
    for (auto _ : state) {
        for (int i = 0; i < 1024; ++i) {
            // The ray is generated inside the timed loop, so its cost is part of the result.
            context.ray = makeRay(rng, i);
            // The context is reused, so a hit left from the previous ray would otherwise be
            // counted again for a ray that misses.
            context.primitive = nullptr;
            IntersectAllData none;
            bench.bvh.allIntersections(context, none);
            hits += context.primitive != nullptr;
        }
        rays += 1024;
    }
    // The reported time is for 1024 rays; items per second gives the ray rate.
    state.SetItemsProcessed(rays);
    state.counters["hitRate"] = double(hits) / double(rays);
}

void BM_TraceIncoherentRays(benchmark::State& state) {
    std::uniform_real_distribution<float> u(-50.f, 50.f);
    std::uniform_real_distribution<float> height(-2.f, 15.f);
    // Three independent normal values, scaled to unit length, give directions spread evenly over
    // the sphere.
    std::normal_distribution<float> g;
    trace(state, [&](std::mt19937& rng, int) {
        Dir const d = normalize(Dir(g(rng), g(rng), g(rng)));
        return LimitedRay(Ray(Pos(u(rng), u(rng), height(rng)), d), 0.f, std::numeric_limits<float>::infinity(), 1e-5f);
    });
}
BENCHMARK(BM_TraceIncoherentRays)->Unit(benchmark::kMicrosecond)->ArgName("spheres")->Arg(0)->Arg(1);

void BM_TraceCameraRays(benchmark::State& state) {
    // A 1024 x 1024 pinhole view from above the scene's edge, looking across it, row by row.
    int pixel = 0;
    // One timed iteration of 1024 rays covers exactly one image row, and the row wraps to 0 after
    // 1023.
    trace(state, [&](std::mt19937&, int) {
        int const x = pixel % 1024;
        int const y = (pixel / 1024) % 1024;
        ++pixel;
        // The half-pixel offset aims at pixel centres: x = 0 gives about -0.4995 and x = 1023
        // about 0.4995.
        float const sx = (float(x) + 0.5f) / 1024.f - 0.5f;
        float const sy = (float(y) + 0.5f) / 1024.f - 0.5f;
        // The vertical slope runs from about -0.85 in row 0 to 0.15 in row 1023. From row 870 on
        // it is positive, and as the rays start at height 25, above everything in the scene, those
        // rows always miss and lower the hit rate.
        Dir const d = normalize(Dir(sx, 1.f, -0.35f + sy));
        return LimitedRay(Ray(Pos(0.f, -60.f, 25.f), d), 0.f, std::numeric_limits<float>::infinity(), 1e-5f);
    });
}
BENCHMARK(BM_TraceCameraRays)->Unit(benchmark::kMicrosecond)->ArgName("spheres")->Arg(0)->Arg(1);

} // namespace

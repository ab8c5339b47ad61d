/*
 * Times ray intersection with a single primitive, without an acceleration structure. Each
 * benchmark builds a group with one primitive and passes both to a shared loop, which sends the
 * same 1,024 rays through it on every iteration. The loop also reports the share of rays that hit,
 * which tells whether two timings did comparable work.
 */
#include "renderer/scene/PrimitiveData.h"
#include "renderer/scene/SceneGeometry.h"
#include "renderer/scene/geometry/primitives/Primitive.h"

#include <benchmark/benchmark.h>

#include <limits>
#include <random>
#include <vector>

namespace Tessra {
namespace {

constexpr int RAY_COUNT = 1024;

// Rays from random points around the unit cube towards random points in it: about half of them hit
// a triangle spanning the cube's diagonal plane, most of them hit the unit sphere.
std::vector<LimitedRay> makeRays() {
    // The fixed seed gives the triangle and the sphere the same rays, and the same ones again in a
    // later run.
    std::mt19937 random(12345);
    std::uniform_real_distribution<float> spread(-3.f, 3.f);
    std::uniform_real_distribution<float> target(-1.f, 1.f);
    std::vector<LimitedRay> rays;
    rays.reserve(RAY_COUNT);
    for (int i = 0; i < RAY_COUNT; ++i) {
        // Origins lie on the plane z = 3 and targets have z between -1 and 1, so the z difference
        // is between -4 and -2 and the direction is never zero.
        const Pos origin(spread(random), spread(random), 3.f);
        const Pos aim(target(random), target(random), target(random));
        rays.emplace_back(Ray(origin, aim - origin), 0.f, std::numeric_limits<float>::infinity(), 0.0001f);
    }
    return rays;
}

void runIntersections(benchmark::State& state, const Abstract::Primitive& primitive, const GeometryGroup& group) {
    const std::vector<LimitedRay> rays = makeRays();
    HitGeometry hit;
    std::int64_t hits = 0;
    for (auto _ : state) {
        for (const LimitedRay& ray : rays) {
            // A hit adds 1 and a miss 0. The total runs over all iterations, so the hit rate
            // divides by iterations x 1,024.
            hits += primitive.intersect(0.5f, ray, group, hit);
        }
        benchmark::DoNotOptimize(hit);
    }
    state.SetItemsProcessed(state.iterations() * RAY_COUNT);
    state.counters["hitRate"] = double(hits) / double(state.iterations() * RAY_COUNT);
}

void triangleIntersect(benchmark::State& state) {
    GeometryGroup group(nullptr, 0);
    for (const Pos& p : {Pos(-1.f, -1.f, -1.f), Pos(1.f, -1.f, 1.f), Pos(-1.f, 1.f, 0.5f)}) {
        group.vertices.push(p);
    }
    group.normals.push(Dir(0.f, 0.f, 1.f));
    TriangleData data;
    data.vertexIndices.staticValue() = IndexTriplet(0, 1, 2);
    data.normalIndices.staticValue() = IndexTriplet(0, 0, 0);
    // The triangle stores only indices, so the group that holds its vertices goes along with it to
    // the loop.
    runIntersections(state, *group.addPrimitive(data), group);
}

void sphereIntersect(benchmark::State& state) {
    GeometryGroup group(nullptr, 0);
    runIntersections(state, *group.addPrimitive(SphereData()), group);
}

BENCHMARK(triangleIntersect);
BENCHMARK(sphereIntersect);

} // namespace
} // namespace Tessra

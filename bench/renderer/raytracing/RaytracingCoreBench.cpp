/*
 * Compares the time of the core's closest-hit queries with direct Embree calls. One scene object,
 * built on first use and shared by all four benchmarks, holds the geometry, the core that traces
 * it, the scheduler and two fixed ray sets. Each iteration splits a ray set into chunks, traces
 * them in parallel and counts the hits, so the two variants differ in the work done per ray. The
 * geometry must be complete before it is handed to the core, and that must happen before the first
 * query.
 */
#include "base/thread/ParallelFor.h"
#include "base/thread/Scheduler.h"
#include "renderer/api/IMaterialSet.h"
#include "renderer/api/Settings.h"
#include "renderer/core/InternalInterface.h"
#include "renderer/raytracing/RaytracingCore.h"
#include "renderer/raytracing/ShadeContext.h"
#include "renderer/raytracing/embree/EmbreeSceneAcc.h"
#include "renderer/raytracing/embree/TessraRTCRay.h"
#include "renderer/scene/PrimitiveData.h"
#include "renderer/scene/Scene.h"
#include "renderer/scene/SceneGeometry.h"
#include "renderer/scene/SceneInstance.h"
#include "renderer/scene/materialModel/Material.h"
#include "tests/support/BuiltinSettings.h"
#include "tests/support/GeometryFrameOf.h"
#include "tests/support/MapSettings.h"
#include "tests/support/PlainMaterial.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <random>
#include <vector>

// Closest-hit queries through the ray-tracing core with Embree against a bare rtcIntersect1 loop
// over the same Embree scene and rays, on all cores. The scene: a heightfield of 980,000 triangles
// (flattened) and a small mesh of 2,048 triangles with 60 instances (instanced).
namespace Tessra {
namespace {

constexpr int GRID = 700;
// Must equal the 1024 x 1024 pixels of the camera image and be a multiple of CHUNK: the query
// loops index both ray sets up to RAY_COUNT in whole chunks, here 1024 of them.
constexpr int RAY_COUNT = 1 << 20;
constexpr int CHUNK = 1024;

float height(float const x, float const y) {
    return 2.f * std::sin(0.05f * x) * std::cos(0.07f * y) + 0.5f * std::sin(0.31f * x + 0.17f * y);
}

struct BenchScene {
    BenchScene()
        : scheduler("RaytracingCoreBench", Scheduler::WORKER_PRIORITY_NORMAL),
          session(&scene, &settings, nullptr, nullptr, ICore::AdditionalInfo(), nullptr, &scheduler),
          material(Testing::makeMaterial(0.f)) {
        EmbreeSceneAcc::initLib();
        session.raytracingCore = &core;
        GeometryGroup& field = addGroup();
        for (int j = 0; j <= GRID; ++j) {
            for (int i = 0; i <= GRID; ++i) {
                field.vertices.push(Pos(float(i), float(j), height(float(i), float(j))));
            }
        }
        // One normal serves the whole group, as addTriangle points all three normal indices at 0.
        field.normals.push(Dir(0.f, 0.f, 1.f));
        for (int j = 0; j < GRID; ++j) {
            for (int i = 0; i < GRID; ++i) {
                // A row holds GRID + 1 = 701 vertices, so v + 701 is the neighbour in the next row
                // and v + 702 the diagonal one. Both triangles share the edge from v to v + 702.
                int const v = j * (GRID + 1) + i;
                addTriangle(field, v, v + 1, v + GRID + 2);
                addTriangle(field, v, v + GRID + 2, v + GRID + 1);
            }
        }
        addInstance(field, 0.f, 0.f, 0.f);
        GeometryGroup& rock = addGroup();
        for (int j = 0; j <= 32; ++j) {
            for (int i = 0; i <= 32; ++i) {
                // A sphere of radius 3 in 33 x 33 vertices: u runs around the axis and w from pole
                // to pole. The first and last columns meet at the seam, and each pole row
                // collapses to nearly one point, so one triangle of each quad there is degenerate.
                float const u = float(i) / 32.f * 6.2831853f;
                float const w = float(j) / 32.f * 3.1415927f;
                rock.vertices.push(
                    Pos(3.f * std::cos(u) * std::sin(w), 3.f * std::sin(u) * std::sin(w), 3.f * std::cos(w)));
            }
        }
        rock.normals.push(Dir(0.f, 0.f, 1.f));
        for (int j = 0; j < 32; ++j) {
            for (int i = 0; i < 32; ++i) {
                int const v = j * 33 + i;
                addTriangle(rock, v, v + 1, v + 34);
                addTriangle(rock, v, v + 34, v + 33);
            }
        }
        // The fixed seed repeats the same placement in every run. The margin of 20 keeps each
        // rock, of radius 3, well inside the field.
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> at(20.f, float(GRID) - 20.f);
        for (int k = 0; k < 60; ++k) {
            float const x = at(rng);
            float const y = at(rng);
            addInstance(rock, x, y, height(x, y) + 1.f);
        }
        // Hands the finished geometry to the core, so every group and instance has to be added
        // above this call.
        core.onFrame(Testing::geometryFrameOf(session));
        makeRays();
    }

    ~BenchScene() { EmbreeSceneAcc::cleanupLib(); }

    GeometryGroup& addGroup() { return *dynamic_cast<GeometryGroup*>(scene.addGeomGroup(scene.nextGroupId--)); }

    static void addTriangle(GeometryGroup& group, int const a, int const b, int const c) {
        TriangleData data;
        data.materialId = 0;
        data.vertexIndices.staticValue() = IndexTriplet(a, b, c);
        data.normalIndices.staticValue() = IndexTriplet(0, 0, 0);
        group.addPrimitive(data);
    }

    void addInstance(GeometryGroup& group, float const x, float const y, float const z) {
        AffineTm const tm(Float4(1.f, 0.f, 0.f, x), Float4(0.f, 1.f, 0.f, y), Float4(0.f, 0.f, 1.f, z));
        auto& instance = *dynamic_cast<SceneInstance*>(group.addInstance(AnimatedType<AffineTm>(tm), nullptr, nullptr));
        IMaterialSet set;
        set.materials[0] = material;
        instance.addMaterial(set);
    }

    // Incoherent rays: from points on the heightfield into random upper-hemisphere directions.
    // Camera rays: a pinhole image of 1024 x 1024 pixels looking down onto the field.
    void makeRays() {
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> at(1.f, float(GRID) - 1.f);
        std::normal_distribution<float> gauss;
        incoherent.reserve(RAY_COUNT);
        for (int k = 0; k < RAY_COUNT; ++k) {
            float const x = at(rng);
            float const y = at(rng);
            // The absolute value plus 0.05 keeps z positive, so each ray points upwards and the
            // vector has a length to normalize.
            Dir d(gauss(rng), gauss(rng), std::fabs(gauss(rng)) + 0.05f);
            incoherent.push_back(Ray(Pos(x, y, height(x, y) + 0.01f), normalize(d)));
        }
        camera.reserve(RAY_COUNT);
        Pos const eye(float(GRID) * 0.5f, -100.f, 150.f);
        Dir const forward = normalize(Pos(float(GRID) * 0.5f, float(GRID) * 0.5f, 0.f) - eye);
        Dir const right = normalize(cross(forward, Dir(0.f, 0.f, 1.f)));
        Dir const up = cross(right, forward);
        for (int j = 0; j < 1024; ++j) {
            for (int i = 0; i < 1024; ++i) {
                // Samples the pixel centre in a range from -0.5 to 0.5: column 0 gives u =
                // -0.4995. The factor 1.2 below then opens the view to about 62 degrees in width
                // and height.
                float const u = (float(i) + 0.5f) / 1024.f - 0.5f;
                float const v = (float(j) + 0.5f) / 1024.f - 0.5f;
                camera.push_back(Ray(eye, normalize(forward + 1.2f * u * right + 1.2f * v * up)));
            }
        }
    }

    // Order matters: members are constructed from top to bottom and destroyed in reverse. The
    // session takes pointers to the settings, scene and scheduler, so they come first and outlive
    // it.
    Testing::BuiltinSettingsRegistered const registered;
    Testing::MapSettings settings;
    Scheduler scheduler;
    Scene scene;
    InternalInterface session;
    SharedPtr<IMaterial> material;
    RaytracingCore core;
    std::vector<Ray> incoherent;
    std::vector<Ray> camera;
};

BenchScene& benchScene() {
    static BenchScene scene;
    return scene;
}

// Every ray once through the core's closest-hit query, CHUNK rays per task.
long long coreQueries(BenchScene& s, std::vector<Ray> const& rays) {
    std::atomic<long long> hits{0};
    parallelFor(0, RAY_COUNT / CHUNK, 1, TASK_PRIORITY_NORMAL, s.scheduler, Optional<long long>(),
                [&](int const chunk) {
                    // Each task has its own context because the loop overwrites its ray. The index
                    // is -1 on a thread that has no worker index.
                    ShadeContext context(ShadingParts::of(&s.session), Scheduler::getWorkerThreadIndex().valueOr(-1));
                    long long found = 0;
                    for (int k = chunk * CHUNK; k < (chunk + 1) * CHUNK; ++k) {
                        context.ray = LimitedRay(rays[k], 0.f, std::numeric_limits<float>::infinity());
                        found += s.core.intersect(context);
                    }
                    // Adds once per chunk rather than per ray, which keeps the threads from
                    // contending for the atomic.
                    hits += found;
                });
    return hits.load();
}

// The same rays through rtcIntersect1 alone, with the per-query record the scene's callbacks read
// and the same self-hit distance.
long long bareQueries(BenchScene& s, std::vector<Ray> const& rays) {
    std::atomic<long long> hits{0};
    RTCScene const embreeScene = s.core.embreeScene().segmentScene(0);
    parallelFor(0, RAY_COUNT / CHUNK, 1, TASK_PRIORITY_NORMAL, s.scheduler, Optional<long long>(),
                [&](int const chunk) {
                    ShadeContext context(ShadingParts::of(&s.session), Scheduler::getWorkerThreadIndex().valueOr(-1));
                    long long found = 0;
                    for (int k = chunk * CHUNK; k < (chunk + 1) * CHUNK; ++k) {
                        Ray const& ray = rays[k];
                        context.ray = LimitedRay(ray, 0.f, std::numeric_limits<float>::infinity());
                        // The self-hit distance is asked for with the context, so the ray has to
                        // be stored there first.
                        TessraRTCRay query(&context, nullptr, 0, false, s.core.selfHitDistance(context));
                        float const origin[3] = {ray.origin.x, ray.origin.y, ray.origin.z};
                        float const direction[3] = {ray.direction.x, ray.direction.y, ray.direction.z};
                        RTCRayHit rayHit;
                        initEmbreeRay(rayHit.ray, origin, direction, 0.f, std::numeric_limits<float>::infinity(), 0.5f);
                        // Embree writes the hit record only when it finds a hit, so the record has
                        // to be reset for each ray before geomID can tell a miss.
                        initEmbreeHit(rayHit.hit);
                        rtcIntersect1(embreeScene, &query.context, &rayHit);
                        found += rayHit.hit.geomID != RTC_INVALID_GEOMETRY_ID;
                    }
                    hits += found;
                });
    return hits.load();
}

template <bool Core, bool Camera>
void BM_ClosestHit(benchmark::State& state) {
    BenchScene& s = benchScene();
    std::vector<Ray> const& rays = Camera ? s.camera : s.incoherent;
    long long hits = 0;
    for (auto _ : state) {
        hits = Core ? coreQueries(s, rays) : bareQueries(s, rays);
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * RAY_COUNT);
    // Taken from the last iteration. Both variants trace the same rays, so a clear gap between
    // their fractions means that they do not find the same hits.
    state.counters["hitFraction"] = double(hits) / RAY_COUNT;
}

// The rays are traced on the scheduler's threads, so wall time is measured; the processor time of
// the calling thread would miss their work.
BENCHMARK(BM_ClosestHit<false, false>)
    ->Name("Incoherent/BareRtcIntersect1")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ClosestHit<true, false>)->Name("Incoherent/RaytracingCore")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ClosestHit<false, true>)->Name("Camera/BareRtcIntersect1")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ClosestHit<true, true>)->Name("Camera/RaytracingCore")->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace Tessra

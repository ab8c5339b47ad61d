#include "base/thread/ParallelFor.h"
#include "base/thread/Scheduler.h"
#include "bench/renderer/support/RoomScene.h"
#include "renderer/api/Settings.h"
#include "renderer/raytracing/embree/EmbreeDevice.h"
#include "renderer/raytracing/embree/EmbreeSceneAcc.h"
#include "renderer/settings/PropertyDescriptor.h"
#include "tests/support/MapSettings.h"

#include <benchmark/benchmark.h>
#include <embree3/rtcore.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>

// The floor of the progressive renderer's rays per second: the room of the renderer benchmark in a
// bare Embree scene (same device, same scene flags from the default settings), and per camera
// sample a diffuse path of camera and bounce rays through rtcIntersect1 with a shadow ray towards
// a point of the area light through rtcOccluded1 at every surface hit, with nothing else computed.
namespace Tessra {
namespace {

constexpr int WIDTH = 320;
constexpr int HEIGHT = 240;
constexpr int PASSES = 4;
// The distance by which a new ray starts off its surface.
constexpr float OFFSET = 1e-4f;
constexpr float PI = 3.14159265f;

// A small random generator per row: xorshift32 with floats in [0, 1).
struct Random {
    explicit Random(std::uint32_t const seed) : state(seed * 2654435761u + 1u) {}

    float next() noexcept {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return float(state >> 8) * (1.f / 16777216.f);
    }

    std::uint32_t state;
};

// The room and the light as two triangle geometries of one committed Embree scene.
class BareRoom {
public:
    BareRoom() {
        PropertyDescriptor::init();
        EmbreeSceneAcc::initLib();
        Testing::MapSettings const settings;
        EmbreeSceneFlags const flags = EmbreeSceneAcc::sceneFlags(settings);
        scene = rtcNewScene(EmbreeDevice::get());
        rtcSetSceneFlags(scene, flags.flags);
        rtcSetSceneBuildQuality(scene, flags.quality);
        for (Bench::Wall const& wall : Bench::ROOM_WALLS) {
            addWall(wall, Bench::WALL_DIVISIONS);
        }
        lightGeometry = addWall(Bench::LIGHT, 1);
        rtcCommitScene(scene);
    }

    ~BareRoom() {
        rtcReleaseScene(scene);
        EmbreeSceneAcc::cleanupLib();
        PropertyDescriptor::shutdown();
    }

    BareRoom(BareRoom const&) = delete;
    BareRoom& operator=(BareRoom const&) = delete;

    RTCScene scene;
    unsigned lightGeometry;
    std::int64_t triangles = 0;

private:
    // Adds the tessellated wall as a triangle geometry; returns its geometry id.
    unsigned addWall(Bench::Wall const& wall, int const divisions) {
        RTCGeometry const geometry = rtcNewGeometry(EmbreeDevice::get(), RTC_GEOMETRY_TYPE_TRIANGLE);
        std::int64_t const vertexCount = std::int64_t(divisions + 1) * (divisions + 1);
        std::int64_t const triangleCount = std::int64_t(2) * divisions * divisions;
        auto* const vertices = static_cast<float*>(rtcSetNewGeometryBuffer(
            geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), vertexCount));
        auto* const indices = static_cast<unsigned*>(rtcSetNewGeometryBuffer(
            geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(unsigned), triangleCount));
        float* vertex = vertices;
        unsigned* index = indices;
        Bench::tessellate(
            wall, divisions,
            [&](Pos const& p) {
                *vertex++ = p.x;
                *vertex++ = p.y;
                *vertex++ = p.z;
            },
            [&](std::int32_t const a, std::int32_t const b, std::int32_t const c) {
                *index++ = unsigned(a);
                *index++ = unsigned(b);
                *index++ = unsigned(c);
            });
        rtcCommitGeometry(geometry);
        unsigned const id = rtcAttachGeometry(scene, geometry);
        rtcReleaseGeometry(geometry);
        triangles += triangleCount;
        return id;
    }
};

// A direction of the hemisphere around the unit normal, cosine distributed.
Dir cosineDirection(Dir const& normal, float const u, float const v) noexcept {
    Dir const helper = std::fabs(normal.x) > 0.5f ? Dir(0.f, 1.f, 0.f) : Dir(1.f, 0.f, 0.f);
    Dir const tangent = normalize(cross(helper, normal));
    Dir const bitangent = cross(normal, tangent);
    float const radius = std::sqrt(u);
    float const angle = 2.f * PI * v;
    return tangent * (radius * std::cos(angle)) + bitangent * (radius * std::sin(angle)) +
           normal * std::sqrt(std::max(0.f, 1.f - u));
}

RTCRayHit rayHit(Pos const& origin, Dir const& direction, float const far) noexcept {
    RTCRayHit query;
    query.ray.org_x = origin.x;
    query.ray.org_y = origin.y;
    query.ray.org_z = origin.z;
    query.ray.dir_x = direction.x;
    query.ray.dir_y = direction.y;
    query.ray.dir_z = direction.z;
    query.ray.tnear = 0.f;
    query.ray.tfar = far;
    query.ray.time = 0.f;
    query.ray.mask = 0xFFFFFFFFu;
    query.ray.id = 0;
    query.ray.flags = 0;
    query.hit.geomID = RTC_INVALID_GEOMETRY_ID;
    query.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
    return query;
}

// One camera sample's path of at most `depth` surface hits; returns the rays traced.
int tracePath(BareRoom const& room, RTCIntersectContext& context, Random& random, float const x, float const y,
              int const depth) {
    int rays = 0;
    Pos origin = Bench::EYE;
    Dir direction = Bench::cameraDirection(x, y, WIDTH, HEIGHT);
    for (int bounce = 0; bounce < depth; ++bounce) {
        RTCRayHit query = rayHit(origin, direction, std::numeric_limits<float>::infinity());
        rtcIntersect1(room.scene, &context, &query);
        ++rays;
        if (query.hit.geomID == RTC_INVALID_GEOMETRY_ID || query.hit.geomID == room.lightGeometry) {
            break;
        }
        Dir normal = normalize(Dir(query.hit.Ng_x, query.hit.Ng_y, query.hit.Ng_z));
        if (dot(normal, direction) > 0.f) {
            normal = -1.f * normal;
        }
        Pos const hit = origin + direction * query.ray.tfar + normal * OFFSET;
        Pos const onLight = Bench::LIGHT.corner + Bench::LIGHT.edgeA * random.next() + Bench::LIGHT.edgeB * random.next();
        Dir const toLight = onLight - hit;
        if (dot(toLight, normal) > 0.f) {
            RTCRay shadow = rayHit(hit, toLight, 1.f - OFFSET).ray;
            rtcOccluded1(room.scene, &context, &shadow);
            ++rays;
        }
        origin = hit;
        direction = cosineDirection(normal, random.next(), random.next());
    }
    return rays;
}

// Rays per second of PASSES passes over a WIDTH x HEIGHT image, one jittered sample per pixel and
// pass, rows in parallel. Args: worker threads (0 for all) and the most surface hits of a path.
void BM_EmbreeBareRays(benchmark::State& state) {
    BareRoom const room;
    Scheduler scheduler("EmbreeBareRaysBench", Scheduler::WORKER_PRIORITY_NORMAL);
    if (state.range(0) > 0) {
        scheduler.setParallelWorkerThreadsCount(int(state.range(0)));
    }
    int const depth = int(state.range(1));
    double seconds = 0.;
    std::int64_t rays = 0;
    for (auto _ : state) {
        std::atomic<std::int64_t> traced{0};
        auto const start = std::chrono::steady_clock::now();
        for (int pass = 0; pass < PASSES; ++pass) {
            parallelFor<int>(0, HEIGHT, 1, TASK_PRIORITY_NORMAL, scheduler, Optional<long long>(), [&](int const y) {
                RTCIntersectContext context;
                rtcInitIntersectContext(&context);
                Random random(std::uint32_t(pass * HEIGHT + y));
                std::int64_t count = 0;
                for (int x = 0; x < WIDTH; ++x) {
                    count += tracePath(room, context, random, float(x) + random.next(), float(y) + random.next(), depth);
                }
                traced.fetch_add(count, std::memory_order_relaxed);
            });
        }
        double const elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(elapsed);
        seconds += elapsed;
        rays += traced.load();
    }
    state.counters["workers"] = double(scheduler.parallelWorkerThreadsCount());
    state.counters["triangles"] = double(room.triangles);
    state.counters["Mrays/s"] = double(rays) / seconds * 1e-6;
    state.counters["rays/sample"] = double(rays) / (double(state.iterations()) * WIDTH * HEIGHT * PASSES);
}
// A depth of 17 gives about the 33 rays per sample of the progressive renderer benchmark's paths.
BENCHMARK(BM_EmbreeBareRays)
    ->ArgNames({"workers", "depth"})
    ->Args({1, 17})
    ->Args({8, 17})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace Tessra

#pragma once

#include "base/thread/ParallelFor.h"
#include "base/thread/Scheduler.h"
#include "bench/renderer/support/RoomScene.h"
#include "renderer/api/Settings.h"
#include "renderer/raytracing/embree/EmbreeDevice.h"
#include "renderer/raytracing/embree/EmbreeSceneAcc.h"
#include "renderer/settings/PropertyDescriptor.h"
#include "tests/support/MapSettings.h"
#include "tests/support/Samplers.h"

#include <embree3/rtcore.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>

// The floor of the renderer's rays per second: the room of the render benchmarks in a bare Embree
// scene (same device, same scene flags from the default settings), and per camera sample a diffuse
// path of camera and bounce rays through rtcIntersect1 with a shadow ray towards a point of the
// area light through rtcOccluded1 at every surface hit, with nothing else computed. A benchmark
// that uses it links Embree itself.
namespace Tessra::Bench {

constexpr int BARE_WIDTH = 320;
constexpr int BARE_HEIGHT = 240;
constexpr int BARE_PASSES = 4;
// The distance by which a new ray starts off its surface.
constexpr float OFFSET = 1e-4f;
constexpr float PI = 3.14159265f;

// The random numbers of one row: xorshift32 from the row's seed spread by Knuth's multiplicative
// hash, plus 1.
inline Testing::XorshiftNumbers rowRandom(std::uint32_t const seed) {
    return Testing::XorshiftNumbers(seed * 2654435761u + 1u);
}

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
        for (Wall const& wall : ROOM_WALLS) {
            addWall(wall, WALL_DIVISIONS);
        }
        lightGeometry = addWall(LIGHT, 1);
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
    unsigned addWall(Wall const& wall, int const divisions) {
        RTCGeometry const geometry = rtcNewGeometry(EmbreeDevice::get(), RTC_GEOMETRY_TYPE_TRIANGLE);
        std::int64_t const vertexCount = std::int64_t(divisions + 1) * (divisions + 1);
        std::int64_t const triangleCount = std::int64_t(2) * divisions * divisions;
        auto* const vertices = static_cast<float*>(rtcSetNewGeometryBuffer(
            geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), vertexCount));
        auto* const indices = static_cast<unsigned*>(rtcSetNewGeometryBuffer(
            geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(unsigned), triangleCount));
        float* vertex = vertices;
        unsigned* index = indices;
        tessellate(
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
int tracePath(BareRoom const& room, RTCIntersectContext& context, Testing::XorshiftNumbers& random, float const x, float const y,
              int const depth) {
    int rays = 0;
    Pos origin = EYE;
    Dir direction = cameraDirection(x, y, BARE_WIDTH, BARE_HEIGHT);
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
        Pos const onLight = LIGHT.corner + LIGHT.edgeA * random.next() + LIGHT.edgeB * random.next();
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

// The rays of BARE_PASSES passes over a BARE_WIDTH x BARE_HEIGHT image, one jittered sample per
// pixel and pass, rows in parallel on the scheduler's workers; paths of at most `depth` hits.
inline std::int64_t traceBareRoom(BareRoom const& room, Scheduler& scheduler, int const depth) {
    std::atomic<std::int64_t> traced{0};
    for (int pass = 0; pass < BARE_PASSES; ++pass) {
        parallelFor<int>(0, BARE_HEIGHT, 1, TASK_PRIORITY_NORMAL, scheduler, Optional<long long>(), [&](int const y) {
            RTCIntersectContext context;
            rtcInitIntersectContext(&context);
            Testing::XorshiftNumbers random = rowRandom(std::uint32_t(pass * BARE_HEIGHT + y));
            std::int64_t count = 0;
            for (int x = 0; x < BARE_WIDTH; ++x) {
                count += tracePath(room, context, random, float(x) + random.next(), float(y) + random.next(), depth);
            }
            traced.fetch_add(count, std::memory_order_relaxed);
        });
    }
    return traced.load();
}

} // namespace Tessra::Bench

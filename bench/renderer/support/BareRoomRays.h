#pragma once

#include "base/thread/ParallelFor.h"
#include "base/thread/Scheduler.h"
#include "bench/renderer/support/MeshBoxScene.h"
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
#include <vector>

// The ceiling of the renderer's rays per second: a scene of the render benchmarks in a bare Embree
// scene (same device; the layers of BareLayers from the true ceiling up to the renderer's scene
// flags and filters), and per camera sample a diffuse path of camera and bounce rays through
// rtcIntersect1 with (unless BareShadowRays::Off) a shadow ray towards a point of the area light
// through rtcOccluded1 at every surface hit, with nothing else computed. A benchmark that uses it
// links Embree itself.
namespace Tessra::Bench {

constexpr int BARE_WIDTH = 320;
constexpr int BARE_HEIGHT = 240;
constexpr int BARE_PASSES = 4;
// The distance by which a new ray starts off its surface.
constexpr float OFFSET = 1e-4f;
constexpr float PI = 3.14159265f;
// The distance within which the filtered layer's filter rejects hits (the rays start OFFSET off
// their surface, so it rejects none of the loop's hits: it only costs its calls).
constexpr float SELF_HIT = 1e-5f;

// The random numbers of one row: xorshift32 from the row's seed spread by Knuth's multiplicative
// hash, plus 1.
inline Testing::XorshiftNumbers rowRandom(std::uint32_t const seed) {
    return Testing::XorshiftNumbers(seed * 2654435761u + 1u);
}

// The scenes the bare loop traces.
enum class BareSceneKind {
    // The million-triangle room (RoomScene.h).
    Room,
    // The box of single quads with the subdivided sphere (MeshBoxScene.h).
    MeshBox,
};

// The layers of Embree use between the true ceiling and the renderer's own scene.
enum class BareLayers {
    // Every triangle in one geometry, Embree's default scene flags, high build quality, no callbacks.
    Ceiling,
    // One geometry per geometry group of the renderer's scene (room or box, sphere, light), with the
    // scene flags and build quality of the default settings.
    SessionFlags,
    // SessionFlags with an intersection and occlusion filter on every geometry that rejects hits
    // nearer than the ray's near limit plus a self-hit distance, as the renderer's meshes register.
    SessionFilters,
};

// The query record of the filtered layer: the context first, so the filter can cast it back.
struct BareQuery {
    RTCIntersectContext context;
    float selfHit;
};

// Rejects hits within the self-hit distance of the ray's start.
inline void bareNearFilter(RTCFilterFunctionNArguments const* const args) {
    if (!args->valid[0]) {
        return;
    }
    auto const& query = *reinterpret_cast<BareQuery const*>(args->context);
    if (reinterpret_cast<RTCRay const*>(args->ray)->tfar < query.selfHit) {
        args->valid[0] = 0;
    }
}

// A scene of the render benchmarks in a bare Embree scene, its light recognised by geometry or by
// the first of its triangles.
class BareRoom {
public:
    explicit BareRoom(BareSceneKind const kind = BareSceneKind::Room, BareLayers const layers = BareLayers::SessionFlags)
        : filtered(layers == BareLayers::SessionFilters) {
        PropertyDescriptor::init();
        EmbreeSceneAcc::initLib();
        scene = rtcNewScene(EmbreeDevice::get());
        if (layers == BareLayers::Ceiling) {
            rtcSetSceneFlags(scene, RTC_SCENE_FLAG_NONE);
            rtcSetSceneBuildQuality(scene, RTC_BUILD_QUALITY_HIGH);
        } else {
            Testing::MapSettings const settings;
            EmbreeSceneFlags const flags = EmbreeSceneAcc::sceneFlags(settings);
            rtcSetSceneFlags(scene, flags.flags);
            rtcSetSceneBuildQuality(scene, flags.quality);
        }
        std::vector<TriangleMesh> groups;
        if (kind == BareSceneKind::Room) {
            TriangleMesh room;
            for (Wall const& wall : ROOM_WALLS) {
                append(room, wallMesh(wall, WALL_DIVISIONS));
            }
            groups.push_back(std::move(room));
        } else {
            TriangleMesh box;
            for (Wall const& wall : ROOM_WALLS) {
                append(box, wallMesh(wall, 1));
            }
            groups.push_back(std::move(box));
            groups.push_back(subdividedSphere());
        }
        TriangleMesh const light = wallMesh(LIGHT, 1);
        if (layers == BareLayers::Ceiling) {
            TriangleMesh all;
            for (TriangleMesh const& group : groups) {
                append(all, group);
            }
            firstLightTriangle = unsigned(all.triangles.size());
            append(all, light);
            lightGeometry = addMesh(all);
        } else {
            for (TriangleMesh const& group : groups) {
                addMesh(group);
            }
            lightGeometry = addMesh(light);
        }
        rtcCommitScene(scene);
    }

    ~BareRoom() {
        rtcReleaseScene(scene);
        EmbreeSceneAcc::cleanupLib();
        PropertyDescriptor::shutdown();
    }

    BareRoom(BareRoom const&) = delete;
    BareRoom& operator=(BareRoom const&) = delete;

    bool hitsLight(RTCHit const& hit) const noexcept {
        return hit.geomID == lightGeometry && hit.primID >= firstLightTriangle;
    }

    RTCScene scene;
    unsigned lightGeometry = 0;
    // The light's first triangle in its geometry (0 unless the light shares the one geometry).
    unsigned firstLightTriangle = 0;
    bool filtered;
    std::int64_t triangles = 0;

private:
    // Adds the mesh as a triangle geometry; returns its geometry id.
    unsigned addMesh(TriangleMesh const& mesh) {
        RTCGeometry const geometry = rtcNewGeometry(EmbreeDevice::get(), RTC_GEOMETRY_TYPE_TRIANGLE);
        auto* vertices = static_cast<float*>(rtcSetNewGeometryBuffer(
            geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), mesh.vertices.size()));
        auto* indices = static_cast<unsigned*>(rtcSetNewGeometryBuffer(
            geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(unsigned), mesh.triangles.size()));
        for (Pos const& p : mesh.vertices) {
            *vertices++ = p.x;
            *vertices++ = p.y;
            *vertices++ = p.z;
        }
        for (auto const& triangle : mesh.triangles) {
            for (std::uint32_t const corner : triangle) {
                *indices++ = corner;
            }
        }
        if (filtered) {
            rtcSetGeometryIntersectFilterFunction(geometry, bareNearFilter);
            rtcSetGeometryOccludedFilterFunction(geometry, bareNearFilter);
        }
        rtcCommitGeometry(geometry);
        unsigned const id = rtcAttachGeometry(scene, geometry);
        rtcReleaseGeometry(geometry);
        triangles += std::int64_t(mesh.triangles.size());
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

// Whether the paths of the bare loop send a shadow ray from every surface hit.
enum class BareShadowRays {
    // Towards a point of the area light, as the renderer's progressive engine does.
    On,
    // None: every ray looks for its closest hit, as the plain path tracer's and the photon
    // tracer's rays do.
    Off,
};

// One camera sample's path of at most `depth` surface hits; returns the rays traced.
int tracePath(BareRoom const& room, BareQuery& query, Testing::XorshiftNumbers& random, float const x, float const y,
              int const depth, BareShadowRays const shadowRays) {
    RTCIntersectContext& context = query.context;
    int rays = 0;
    Pos origin = EYE;
    Dir direction = cameraDirection(x, y, BARE_WIDTH, BARE_HEIGHT);
    for (int bounce = 0; bounce < depth; ++bounce) {
        RTCRayHit hit = rayHit(origin, direction, std::numeric_limits<float>::infinity());
        rtcIntersect1(room.scene, &context, &hit);
        ++rays;
        if (hit.hit.geomID == RTC_INVALID_GEOMETRY_ID || room.hitsLight(hit.hit)) {
            break;
        }
        Dir normal = normalize(Dir(hit.hit.Ng_x, hit.hit.Ng_y, hit.hit.Ng_z));
        if (dot(normal, direction) > 0.f) {
            normal = -1.f * normal;
        }
        Pos const position = origin + direction * hit.ray.tfar + normal * OFFSET;
        Pos const onLight = LIGHT.corner + LIGHT.edgeA * random.next() + LIGHT.edgeB * random.next();
        Dir const toLight = onLight - position;
        if (shadowRays == BareShadowRays::On && dot(toLight, normal) > 0.f) {
            RTCRay shadow = rayHit(position, toLight, 1.f - OFFSET).ray;
            rtcOccluded1(room.scene, &context, &shadow);
            ++rays;
        }
        origin = position;
        direction = cosineDirection(normal, random.next(), random.next());
    }
    return rays;
}

// The rays of BARE_PASSES passes over a BARE_WIDTH x BARE_HEIGHT image, one jittered sample per
// pixel and pass, rows in parallel on the scheduler's workers; paths of at most `depth` hits.
inline std::int64_t traceBareRoom(BareRoom const& room, Scheduler& scheduler, int const depth,
                                  BareShadowRays const shadowRays = BareShadowRays::On) {
    std::atomic<std::int64_t> traced{0};
    for (int pass = 0; pass < BARE_PASSES; ++pass) {
        parallelFor<int>(0, BARE_HEIGHT, 1, TASK_PRIORITY_NORMAL, scheduler, Optional<long long>(), [&](int const y) {
            BareQuery query;
            rtcInitIntersectContext(&query.context);
            query.selfHit = SELF_HIT;
            Testing::XorshiftNumbers random = rowRandom(std::uint32_t(pass * BARE_HEIGHT + y));
            std::int64_t count = 0;
            for (int x = 0; x < BARE_WIDTH; ++x) {
                count += tracePath(room, query, random, float(x) + random.next(), float(y) + random.next(), depth,
                                   shadowRays);
            }
            traced.fetch_add(count, std::memory_order_relaxed);
        });
    }
    return traced.load();
}

} // namespace Tessra::Bench

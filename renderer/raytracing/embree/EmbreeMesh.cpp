/*
 * Turns a range of a group's triangles into Embree geometry and resolves the hits on it. A mesh
 * bound to one instance is written into the receiving scene in world space; an instanced mesh
 * keeps object-space scenes and enters the receiving scene as a user geometry whose callbacks
 * start nested queries. For instanced meshes build must run before addToScene, which picks the
 * callbacks by the scenes that exist. The filters judge hits during traversal, acceptClosest
 * judges a hit handed to it directly. Geometries point back at the mesh, so it must keep its
 * address while they are in use.
 */
#include "renderer/raytracing/embree/EmbreeMesh.h"

#include "base/common/Exception.h"
#include "base/common/Prefetch.h"
#include "renderer/raytracing/ShadeContext.h"
#include "renderer/raytracing/embree/EmbreeClosestHit.h"
#include "renderer/raytracing/embree/EmbreeCommit.h"
#include "renderer/raytracing/embree/EmbreeDevice.h"
#include "renderer/raytracing/embree/EmbreeHitRecording.h"
#include "renderer/raytracing/embree/TessraRTCRay.h"
#include "renderer/scene/SceneGeometry.h"
#include "renderer/scene/SceneInstance.h"
#include "renderer/scene/geometry/primitives/AnimatedTriangle.h"
#include "renderer/scene/geometry/primitives/EdgeFlags.h"
#include "renderer/scene/geometry/primitives/Primitive.h"
#include "renderer/scene/geometry/primitives/Triangle.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

namespace Tessra {

namespace {

// The largest self-hit factor 1 / |cos| of a grazing ray.
constexpr float MAX_ANGLE_FACTOR = 20.f;

// The nested query of an instanced mesh for the instance of the item: the ray in the instance's
// object space against the mesh's scene, on a ray record of its own; the filter learns the
// instance from instID[0]. Returns whether the nested query found a hit.
template <bool Occlusion>
bool nestedQuery(EmbreeMesh const& mesh, RTCIntersectContext* const context, unsigned const item, RTCRay const& ray,
                 RTCRayHit& nested) {
    TessraRTCRay const& query = TessraRTCRay::of(context);
    SceneInstance const& instance = *mesh.group->instances[int(item)];
    float const time = query.shadeContext->time;
    float const origin[3] = {ray.org_x, ray.org_y, ray.org_z};
    float const direction[3] = {ray.dir_x, ray.dir_y, ray.dir_z};
    float objectOrigin[3];
    float objectDirection[3];
    // A transform that yields no object-space ray counts as a miss for this instance.
    if (!Detail::objectRay(Detail::worldToObjectAt(instance, time), origin, direction, objectOrigin, objectDirection)) {
        return false;
    }
    RTCScene scene = mesh.ownScene;
    float nestedTime = ray.time;
    // Without an own scene the mesh is animated, and time selects one interval scene plus the time
    // inside it. With 4 intervals and time 0.6, b is 2.4, so scene 2 is traced at 0.4. Time 1
    // gives b = 4, which the clamps turn into scene 3 at 1.
    if (!scene) {
        int const segments = mesh.segmentScenes.size();
        float const b = float(segments) * time;
        int const index = std::clamp(int(b), 0, segments - 1);
        scene = mesh.segmentScenes[index];
        nestedTime = std::clamp(b - float(index), 0.f, 1.f);
    }
    // The near and far limits go in unscaled and the nested tfar is copied back by
    // instanceIntersect, so distances in both spaces must use the same ray parameter. That holds
    // as long as the object direction is not renormalised.
    initEmbreeRay(nested.ray, objectOrigin, objectDirection, ray.tnear, ray.tfar, nestedTime);
    initEmbreeHit(nested.hit);
    // The filters read the instance index from this slot, so it must be set before the nested
    // call. The context is shared with the outer traversal, hence the old value is put back
    // afterwards.
    unsigned const saved = context->instID[0];
    context->instID[0] = item;
    bool found;
    if constexpr (Occlusion) {
        rtcOccluded1(scene, context, &nested.ray);
        // Embree reports an occluded ray by setting its tfar to minus infinity; there is no return
        // value to test.
        found = nested.ray.tfar == -std::numeric_limits<float>::infinity();
    } else {
        // The own scene holds the mesh's triangles only.
        found = Detail::closestHit(scene, context, nested, [&mesh, &instance](RTCHit const&) {
            return Detail::HitOwner(&mesh, &instance);
        });
    }
    context->instID[0] = saved;
    return found;
}

void instanceIntersect(RTCIntersectFunctionNArguments const* const args) {
    if (!args->valid[0]) {
        return;
    }
    EmbreeMesh const& mesh = *static_cast<EmbreeMesh const*>(args->geometryUserPtr);
    // Reading the arguments as one plain ray record, and testing valid[0] alone, is right only for
    // single-ray queries (N = 1). The same holds for the other callbacks of this class.
    RTCRayHit& rayHit = *reinterpret_cast<RTCRayHit*>(args->rayhit);
    RTCRayHit nested;
    if (!nestedQuery<false>(mesh, args->context, args->primID, rayHit.ray, nested)) {
        return;
    }
    // Shortening the outer ray lets Embree skip whatever lies behind this hit. On a miss the
    // function has returned before this point, leaving an earlier hit of another instance
    // untouched.
    rayHit.ray.tfar = nested.ray.tfar;
    rayHit.hit.Ng_x = nested.hit.Ng_x;
    rayHit.hit.Ng_y = nested.hit.Ng_y;
    rayHit.hit.Ng_z = nested.hit.Ng_z;
    rayHit.hit.u = nested.hit.u;
    rayHit.hit.v = nested.hit.v;
    // The outer hit names the instance by its index and the user geometry by its id; the nested
    // triangle's number is not passed on. The normal copied above stays in object space.
    rayHit.hit.primID = args->primID;
    rayHit.hit.geomID = args->geomID;
}

void instanceOccluded(RTCOccludedFunctionNArguments const* const args) {
    if (!args->valid[0]) {
        return;
    }
    EmbreeMesh const& mesh = *static_cast<EmbreeMesh const*>(args->geometryUserPtr);
    RTCRay& ray = *reinterpret_cast<RTCRay*>(args->ray);
    RTCRayHit nested;
    if (nestedQuery<true>(mesh, args->context, args->primID, ray, nested)) {
        // The user-geometry convention for reporting occlusion, the same value that nestedQuery
        // tests on its own ray.
        ray.tfar = -std::numeric_limits<float>::infinity();
    }
}

// |cos| of the angle between the ray and the triangle's normal, both normalised by the processor's
// reciprocal-square-root estimate.
float approximateCosine(RTCRay const& ray, RTCHit const& hit) noexcept {
    __m128 const d = _mm_set_ps(0.f, ray.dir_z, ray.dir_y, ray.dir_x);
    __m128 const n = _mm_set_ps(0.f, hit.Ng_z, hit.Ng_y, hit.Ng_x);
    // The low mask bits choose the output lane: 0x71 leaves d·d in lane 0 and 0x72 leaves n·n in
    // lane 1, so one reciprocal square root serves both vectors. Lanes 2 and 3 are zero and their
    // results are not read.
    __m128 const squares = _mm_or_ps(_mm_dp_ps(d, d, 0x71), _mm_dp_ps(n, n, 0x72));
    __m128 const inverse = _mm_rsqrt_ps(squares);
    float const dn = _mm_cvtss_f32(_mm_dp_ps(d, n, 0x71));
    return std::fabs(dn) * inverse[0] * inverse[1];
}

// The self-hit rule: a hit closer than the query's near limit plus its self-hit distance, grown
// for grazing rays by 1 / |cos| up to MAX_ANGLE_FACTOR, is the ray's own surface.
bool isSelfHit(TessraRTCRay const& query, RTCRay const& ray, RTCHit const& hit) noexcept {
    // At |cos| = 0.5 the factor is 2, so with tNear 0 and epsilon 0.001 hits nearer than 0.002 are
    // dropped. At 0.01 the factor would be 100 and is cut to 20. A cosine of 0 or NaN also ends at
    // 20, because std::min returns its first argument when the comparison fails.
    float const angleFactor = std::min(MAX_ANGLE_FACTOR, 1.f / approximateCosine(ray, hit));
    return query.tNear + angleFactor * query.epsilon > ray.tfar;
}

// The bytes of a primitive that a triangle's finalisation reads.
constexpr std::size_t PRIMITIVE_PREFETCH_BYTES = 64;

// Starts loading the entries of the three corners of a triangle from one of its group's per-vertex
// arrays (positions, normals or map coordinates).
template <typename Entry>
void prefetchCorners(Entry const* const entries, std::uint32_t const* const corners) noexcept {
    for (int k = 0; k < 3; ++k) {
        _mm_prefetch(reinterpret_cast<char const*>(entries + corners[k]), _MM_HINT_T0);
    }
}

} // namespace

EmbreeMesh::EmbreeMesh(GeometryGroup* const group, std::int32_t const first, std::int32_t const last,
                       EmbreeSegmentContext const* const segment, SceneInstance const* const instance)
    : group(group), first(first), last(last), segment(segment), instance(instance) {
    // An empty range has no first primitive to read, so the material tables are left at their
    // defaults.
    if (first < last) {
        sharedMaterialId = group->primitives[first]->materialId;
        materialShared = std::all_of(group->primitives.begin() + first, group->primitives.begin() + last,
                                     [this](Abstract::Primitive const* const primitive) {
                                         return primitive->materialId == sharedMaterialId;
                                     });
        std::set<std::int32_t> ids{sharedMaterialId};
        // When one material is shared the set already holds its id and the loop does not run.
        for (int i = first; i < last && !materialShared; ++i) {
            ids.insert(group->primitives[i]->materialId);
        }
        // The set hands its ids over in ascending order, which the binary search for the slots
        // below depends on.
        materialIds.resize(int(ids.size()), false);
        std::copy(ids.begin(), ids.end(), materialIds.begin());
        // One byte per triangle replaces reading its record for the material. With ids 3, 7 and 9,
        // a triangle of material 7 gets slot 1. Ranges with more ids than slots stay without this
        // table and materialIdAt reads the primitive.
        if (!materialShared && materialIds.size() <= MAX_MATERIAL_SLOTS) {
            materialSlots.resize(last - first, false);
            for (int i = first; i < last; ++i) {
                auto const slot = std::lower_bound(materialIds.begin(), materialIds.end(), group->primitives[i]->materialId);
                materialSlots[i - first] = std::uint8_t(slot - materialIds.begin());
            }
        }
    }
    // Has to come after materialIds is filled, since the test walks that table for the instances
    // shown.
    intersectFiltered = needsIntersectFilter();
    findEvenRuns();
}

// Runs the test on each pairing of a used material id and a ray type, for the bound instance or
// else for all instances of the group, and stops at the first success. The test also receives null
// materials. With no ids or no instances the answer is false.
template <typename Test>
bool EmbreeMesh::anyInstanceMaterial(Test const& test) const {
    auto const matches = [this, &test](SceneInstance const* const shown) {
        for (std::int32_t const id : materialIds) {
            for (int type = 0; type < RAY_TYPE_COUNT; ++type) {
                if (test(shown->getMaterial(id, RayType(type)))) {
                    return true;
                }
            }
        }
        return false;
    };
    if (instance) {
        return matches(instance);
    }
    return std::any_of(group->instances.begin(), group->instances.end(), matches);
}

// A null material hides the surface from some ray type. Such a hit has to be refused during the
// traversal, otherwise it would shorten the ray and conceal the surface behind it.
bool EmbreeMesh::needsIntersectFilter() const {
    return anyInstanceMaterial([](Abstract::Material const* const material) { return !material; });
}

// A single null or non-opaque material for one ray type makes this false, because blocksShadowRays
// rejects both. A mesh without materials or instances passes.
bool EmbreeMesh::showsOnlyOpaque() const {
    return !anyInstanceMaterial(
        [](Abstract::Material const* const material) { return !Detail::blocksShadowRays(material); });
}

template <typename Visit>
void EmbreeMesh::forEachTriangleGeometry(Visit const& visit) const {
    if (!isInstanced()) {
        for (auto const& [scene, id] : sceneIds) {
            visit(scene, id);
        }
        return;
    }
    // An own scene holds one geometry, which Embree numbers 0.
    if (ownScene) {
        visit(ownScene, 0u);
    }
    for (RTCScene const scene : segmentScenes) {
        visit(scene, 0u);
    }
}

// Embree takes a changed filter into account only after the geometry and then its scene are
// committed. The geometries are committed here; the scenes are collected in the set, which spares
// repeated commits, and the caller must commit them.
void EmbreeMesh::setIntersectFilter(bool const filtered, std::set<RTCScene>& changedScenes) {
    // contextFilterFunc reads this flag to learn whether the geometry's own filter ran, so flag
    // and installed filter must change together.
    intersectFiltered = filtered;
    forEachTriangleGeometry([filtered, &changedScenes](RTCScene const scene, unsigned const id) {
        RTCGeometry const geometry = rtcGetGeometry(scene, id);
        rtcSetGeometryIntersectFilterFunction(geometry, filtered ? intersectFilterFunc : nullptr);
        rtcCommitGeometry(geometry);
        changedScenes.insert(scene);
    });
}

// Looks for runs of primitives that lie at a constant byte distance in memory, so that a record's
// address can be computed from its run's start instead of being loaded from the pointer list.
void EmbreeMesh::findEvenRuns() {
    int const count = last - first;
    if (count < 2) {
        return;
    }
    Abstract::Primitive* const* const records = group->primitives.data() + first;
    // The distance of the first two records is taken as the stride for the whole range. If it is
    // zero or negative the search ends without any run.
    recordStride = reinterpret_cast<char const*>(records[1]) - reinterpret_cast<char const*>(records[0]);
    if (recordStride <= 0) {
        return;
    }
    // Rounds up so that a shorter last run is included: with runs of 16, 40 triangles give 3 runs
    // and the last one covers indices 32 to 39.
    int const runs = int((unsigned(count) + PRIMITIVE_RUN_MASK) >> PRIMITIVE_RUN_SHIFT);
    runStarts.resize(runs, false);
    bool anyEven = false;
    for (int run = 0; run < runs; ++run) {
        int const begin = run << PRIMITIVE_RUN_SHIFT;
        int const end = std::min(count, begin + int(PRIMITIVE_RUN_MASK) + 1);
        char const* const start = reinterpret_cast<char const*>(records[begin]);
        bool even = true;
        for (int i = begin + 1; i < end && even; ++i) {
            even = reinterpret_cast<char const*>(records[i]) == start + std::ptrdiff_t(i - begin) * recordStride;
        }
        // A null start marks a run in which some record is off the stride; its primitives have to
        // come from the pointer list. A run of one record is even by definition.
        runStarts[run] = even ? start : nullptr;
        anyEven = anyEven || even;
    }
    // A table holding nothing but nulls would be of no use, so it is freed and an empty table then
    // means that no run is even.
    if (!anyEven) {
        runStarts.dealloc();
    }
}

// Checks whether the triangles' normals and map coordinates can be reached through the vertex
// indices alone. The resulting pointers exist for the prefetching in intersectFilterFunc; each is
// null where its shortcut does not hold.
void EmbreeMesh::setCornerIndices(std::uint32_t const* const indices) {
    // The array is the index buffer inside the Embree geometry and is not copied, so the pointer
    // is good only as long as that geometry lives.
    cornerIndices = indices;
    auto const everyTriangle = [this](auto const& test) {
        return std::all_of(group->primitives.begin() + first, group->primitives.begin() + last,
                           [&test](Abstract::Primitive const* const primitive) {
                               auto const& triangle = static_cast<Triangle const&>(*primitive);
                               for (int k = 0; k < 3; ++k) {
                                   if (!test(triangle, k)) {
                                       return false;
                                   }
                               }
                               return true;
                           });
    };
    // One corner with a different normal index is enough to give up the shortcut, since the
    // prefetch would then load the wrong entries.
    bool const normalsFollow = everyTriangle([](Triangle const& triangle, int const k) {
        return triangle.normalIndex[k] == triangle.vertexIndex[k];
    });
    cornerNormals = normalsFollow ? group->normals.data() : nullptr;
    // The first channel's index of a corner sits at its map-coordinate base.
    int const mapIndexCount = group->mapCoordIndices.size();
    bool const mapCoordsFollow =
        group->mapCoords.size() > 0 && everyTriangle([this, mapIndexCount](Triangle const& triangle, int const k) {
            std::int32_t const base = Detail::mapCoordBaseOf(triangle.mapCoordBase[k]);
            // The bound is tested first, so a base beyond the index array ends the check instead
            // of being read.
            return base < mapIndexCount && group->mapCoordIndices[base] == triangle.vertexIndex[k];
        });
    cornerMapCoords = mapCoordsFollow ? group->mapCoords.data() : nullptr;
    cornerMapIndices = nullptr;
    if (mapCoordsFollow && first < last) {
        std::int32_t const start =
            Detail::mapCoordBaseOf(static_cast<Triangle const*>(group->primitives[first])->mapCoordBase[0]);
        // Packed means that the bases count up by one per corner across the range. With start 12
        // the second triangle must have 15, 16 and 17. Only then do the map indices of triangle t
        // sit at start + 3t, as the filter assumes. The mutable counter relies on the primitives
        // being visited in order.
        bool const packed = std::all_of(group->primitives.begin() + first, group->primitives.begin() + last,
                                        [start, triangle = 0](Abstract::Primitive const* const primitive) mutable {
                                            auto const& bases = static_cast<Triangle const&>(*primitive).mapCoordBase;
                                            std::int32_t const own = start + 3 * triangle++;
                                            return Detail::mapCoordBaseOf(bases[0]) == own &&
                                                   Detail::mapCoordBaseOf(bases[1]) == own + 1 &&
                                                   Detail::mapCoordBaseOf(bases[2]) == own + 2;
                                        });
        cornerMapIndices = packed ? group->mapCoordIndices.data() + start : nullptr;
    }
}

Abstract::Primitive const* EmbreeMesh::listedPrimitive(unsigned const primId) const noexcept {
    return group->primitives[first + int(primId)];
}

// Tries the cheapest source first: the shared id, then the byte table, and only then the
// triangle's record, whose read is likely to miss the cache during traversal.
std::int32_t EmbreeMesh::materialIdAt(unsigned const primId) const noexcept {
    if (materialShared) {
        return sharedMaterialId;
    }
    if (!materialSlots.empty()) {
        return materialIds[int(materialSlots[int(primId)])];
    }
    return primitiveAt(primId)->materialId;
}

// Frees the mesh's own scenes and lowers the live-scene counter once for each. Receiving scenes in
// sceneIds are not touched: their geometries carry this mesh as user data, so they must be
// detached or out of use by now.
EmbreeMesh::~EmbreeMesh() {
    if (ownScene) {
        rtcReleaseScene(ownScene);
        EmbreeDevice::sceneDeleted();
    }
    for (RTCScene const scene : segmentScenes) {
        rtcReleaseScene(scene);
        EmbreeDevice::sceneDeleted();
    }
}

RTCGeometry EmbreeMesh::newTriangleGeometry(unsigned const timeSteps) {
    RTCGeometry const geometry = rtcNewGeometry(EmbreeDevice::get(), RTC_GEOMETRY_TYPE_TRIANGLE);
    // An out-of-memory error is thrown here with its own text; the null test after it catches
    // creation that failed for another reason.
    EmbreeDevice::checkError("creating a triangle mesh");
    if (!geometry) {
        throw Exception("EMBREE: a triangle mesh could not be created.");
    }
    rtcSetGeometryTimeStepCount(geometry, timeSteps);
    // Without hidden materials no intersect filter is installed and hits are left to
    // contextFilterFunc or acceptClosest. The occlusion filter is always set, because self-hits
    // have to be refused for shadow rays too.
    rtcSetGeometryIntersectFilterFunction(geometry, intersectFiltered ? intersectFilterFunc : nullptr);
    rtcSetGeometryOccludedFilterFunction(geometry, occlusionFilterFunc);
    // Callbacks get back to the mesh through this pointer, so the mesh must neither move nor die
    // before the geometry.
    rtcSetGeometryUserData(geometry, this);
    return geometry;
}

// A mesh bound to one instance has nothing to prepare, as addToScene creates its geometry. For the
// others the first primitive decides for the whole range, which therefore must not be empty or mix
// triangle types: later casts are unchecked.
void EmbreeMesh::build(EmbreeSceneFlags const& flags) {
    if (!isInstanced()) {
        return;
    }
    if (dynamic_cast<AnimatedTriangle const*>(group->primitives[first])) {
        buildAnimated(flags);
    } else {
        buildStatic(flags);
    }
}

void EmbreeMesh::buildStatic(EmbreeSceneFlags const& flags) {
    // A second call keeps the scene already built.
    if (ownScene) {
        return;
    }
    ownScene = newScene(flags);
    int const triangles = last - first;
    RTCGeometry const geometry = newTriangleGeometry(1);
    GeometryGuard const guard(geometry);
    Pos const* const vertices = group->vertices.data();
    // Embree reads the group's vertices in place, so that array must not be moved or freed while
    // the geometry exists. The whole array is shared even if the range uses a part of it.
    rtcSetSharedGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, vertices, 0, sizeof(Pos),
                               unsigned(group->vertices.size()));
    auto* const indices = static_cast<std::uint32_t*>(checkedBuffer(
        rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 12, unsigned(triangles))));
    for (int i = 0; i < triangles; ++i) {
        auto const* const triangle = static_cast<Triangle const*>(group->primitives[first + i]);
        for (int k = 0; k < 3; ++k) {
            std::int32_t const index = triangle->vertexIndex[k];
            indices[3 * i + k] = std::uint32_t(index);
            // Grows the box by the corners in use, so vertices belonging to other ranges of the
            // group do not widen it.
            box.add(vertices[index]);
        }
    }
    rtcCommitGeometry(geometry);
    setCornerIndices(indices);
    rtcAttachGeometry(ownScene, geometry);
    // The order matters to Embree: the geometry is committed after its buffers are filled, and the
    // scene after the geometry is attached.
    commitScene(ownScene);
}

void EmbreeMesh::buildAnimated(EmbreeSceneFlags const& flags) {
    if (!segmentScenes.empty()) {
        return;
    }
    auto const* const front = static_cast<AnimatedTriangle const*>(group->primitives[first]);
    int const samples = front->vertexIndices.sampleCount();
    // A range whose first triangle does not move gets one static interval.
    int const bufferCount = std::max(samples, 1);
    // Five samples give five vertex buffers and four intervals, where scene j moves from buffer j
    // to buffer j + 1. Zero samples give one buffer and one scene.
    int const intervals = std::max(samples - 1, 1);
    int const triangles = last - first;
    indexBuffer.resize(3 * triangles, false);
    for (int i = 0; i < 3 * triangles; ++i) {
        // Each triangle gets three vertices of its own, because its vertex indices may differ from
        // sample to sample while Embree uses one index buffer for all time steps. The indices are
        // therefore simply 0, 1, 2 and so on.
        indexBuffer[i] = std::uint32_t(i);
    }
    vertexBuffers.resize(bufferCount, false);
    Pos const* const vertices = group->vertices.data();
    for (int s = 0; s < bufferCount; ++s) {
        Array<Pos>& buffer = vertexBuffers[s];
        // Room for Embree's 16-byte reads past the last corner.
        buffer.resize(3 * triangles + 1, false);
        // Sample times are spread evenly over 0 to 1; the last one is held at the largest float
        // below 1. With five samples, s = 1 is time 0.25.
        float const time = samples > 1 ? std::min(float(s) / float(samples - 1), 0.99999994f) : 0.f;
        for (int i = 0; i < triangles; ++i) {
            auto const* const triangle = static_cast<AnimatedTriangle const*>(group->primitives[first + i]);
            AnimatedTriangle::Indices const& indices = triangle->vertexIndices;
            // A triangle sampled like the first one is copied without interpolation, and a static
            // one repeats its corners in each buffer. Any other sample count is evaluated at this
            // buffer's time: with 3 samples against 5, s = 1 lies between its first two.
            if (indices.isStatic() || indices.sampleCount() == samples) {
                IndexTriplet const& triplet = indices.isStatic() ? indices.staticValue() : indices.sample(s);
                for (int k = 0; k < 3; ++k) {
                    buffer[3 * i + k] = vertices[triplet[k]];
                }
            } else {
                Float4 corners[3];
                triangle->cornersAt(*group, time, corners);
                for (int k = 0; k < 3; ++k) {
                    buffer[3 * i + k] = toPos(corners[k]);
                }
            }
        }
    }
    segmentScenes.resize(intervals, false);
    // All handles are nulled before the first scene is made, so an exception halfway leaves the
    // remaining entries with a known value.
    for (int j = 0; j < intervals; ++j) {
        segmentScenes[j] = nullptr;
    }
    for (int j = 0; j < intervals; ++j) {
        segmentScenes[j] = newScene(flags);
        unsigned const steps = bufferCount > 1 ? 2u : 1u;
        RTCGeometry const geometry = newTriangleGeometry(steps);
        GeometryGuard const guard(geometry);
        for (unsigned step = 0; step < steps; ++step) {
            // Neighbouring scenes share a buffer: number 1 is the end of interval 0 and the start
            // of interval 1. The buffers are members because Embree reads them in place for as
            // long as the scenes live.
            rtcSetSharedGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, step, RTC_FORMAT_FLOAT3,
                                       vertexBuffers[int(j + step)].data(), 0, sizeof(Pos), unsigned(3 * triangles));
        }
        rtcSetSharedGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, indexBuffer.data(), 0, 12,
                                   unsigned(triangles));
        rtcCommitGeometry(geometry);
        rtcAttachGeometry(segmentScenes[j], geometry);
        commitScene(segmentScenes[j]);
    }
}

void EmbreeMesh::addToScene(RTCScene const scene, BoundingBox<Pos>& outBox) {
    // Adding to the same scene again does nothing, and outBox is then left as the caller passed
    // it.
    if (sceneIds.count(scene)) {
        return;
    }
    if (!isInstanced()) {
        AnimatedType<AffineTm> const& objectToWorld = instance->objectToWorld;
        // World-space vertices allow one fixed transform, so a moving instance is frozen at time
        // 0.5 by inverting its interpolated world-to-object transform.
        AffineTm const tm = objectToWorld.isStatic()
                                ? objectToWorld.staticValue()
                                : instance->worldToObject.evaluate(0.5f).inverse();
        int const triangles = last - first;
        int const vertexCount = group->vertices.size();
        RTCGeometry const geometry = newTriangleGeometry(1);
        GeometryGuard const guard(geometry);
        auto* const worldVertices = static_cast<Pos*>(checkedBuffer(rtcSetNewGeometryBuffer(
            geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, sizeof(Pos), unsigned(vertexCount))));
        for (int v = 0; v < vertexCount; ++v) {
            // All vertices of the group are transformed so that the original indices stay usable;
            // outBox grows only by those that the range refers to.
            worldVertices[v] = toPos(tm.transformPoint(toFloat4(group->vertices[v])));
        }
        auto* const indices = static_cast<std::uint32_t*>(checkedBuffer(
            rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 12, unsigned(triangles))));
        for (int i = 0; i < triangles; ++i) {
            auto const* const triangle = static_cast<Triangle const*>(group->primitives[first + i]);
            for (int k = 0; k < 3; ++k) {
                std::int32_t const index = triangle->vertexIndex[k];
                indices[3 * i + k] = std::uint32_t(index);
                outBox.add(worldVertices[index]);
            }
        }
        rtcCommitGeometry(geometry);
        setCornerIndices(indices);
        // The id is kept for detachAll and for later filter changes. Committing the receiving
        // scene is left to the caller.
        sceneIds[scene] = rtcAttachGeometry(scene, geometry);
        return;
    }
    // Here the box is assigned, not grown, and it is in object space, unlike the world-space box
    // of the branch above.
    outBox = box;
    RTCGeometry const geometry = rtcNewGeometry(EmbreeDevice::get(), RTC_GEOMETRY_TYPE_USER);
    EmbreeDevice::checkError("creating a user geometry");
    GeometryGuard const guard(geometry);
    // One user primitive per instance makes primID the index into the group's instances, which
    // boundsFunc and nestedQuery rely on.
    rtcSetGeometryUserPrimitiveCount(geometry, unsigned(group->instances.size()));
    rtcSetGeometryUserData(geometry, this);
    rtcSetGeometryBoundsFunction(geometry, boundsFunc, nullptr);
    if (ownScene) {
        rtcSetGeometryIntersectFunction(geometry, triInstanceIntersectFunc);
        rtcSetGeometryOccludedFunction(geometry, triInstanceOccludedFunc);
    } else {
        rtcSetGeometryIntersectFunction(geometry, animTriInstanceIntersectFunc);
        rtcSetGeometryOccludedFunction(geometry, animTriInstanceOccludedFunc);
    }
    rtcCommitGeometry(geometry);
    sceneIds[scene] = rtcAttachGeometry(scene, geometry);
}

// Clearing the table lets addToScene attach the mesh to the same scenes again. Embree needs each
// affected scene to be committed before it is traced again.
void EmbreeMesh::detachAll() noexcept {
    for (auto const& [scene, id] : sceneIds) {
        rtcDetachGeometry(scene, id);
    }
    sceneIds.clear();
}

BoundingBox<Pos> EmbreeMesh::objectBox() const {
    if (ownScene) {
        return box;
    }
    // An animated mesh has no stored box here: the bounds of its triangles over the segment's time
    // span are gathered anew on each call, so boundsFunc pays for this once per instance.
    BoundingBox<Pos> result = BoundingBox<Pos>::empty();
    for (int i = first; i < last; ++i) {
        result.add(group->primitives[i]->getBBox(*group, segment->start, segment->end));
    }
    return result;
}

// Embree asks for the bounds of one instance at a time, and may do so from several threads; this
// function changes nothing in the mesh.
void EmbreeMesh::boundsFunc(RTCBoundsFunctionArguments const* const args) {
    EmbreeMesh const& mesh = *static_cast<EmbreeMesh const*>(args->geometryUserPtr);
    SceneInstance const& instance = *mesh.group->instances[int(args->primID)];
    Detail::writeBounds(*args->bounds_o,
                        Detail::instanceBounds(mesh.objectBox(), instance, mesh.segment->start, mesh.segment->end));
}

void EmbreeMesh::triInstanceIntersectFunc(RTCIntersectFunctionNArguments const* const args) {
    instanceIntersect(args);
}

void EmbreeMesh::triInstanceOccludedFunc(RTCOccludedFunctionNArguments const* const args) {
    instanceOccluded(args);
}

void EmbreeMesh::animTriInstanceIntersectFunc(RTCIntersectFunctionNArguments const* const args) {
    instanceIntersect(args);
}

void EmbreeMesh::animTriInstanceOccludedFunc(RTCOccludedFunctionNArguments const* const args) {
    instanceOccluded(args);
}

void EmbreeMesh::intersectFilterFunc(RTCFilterFunctionNArguments const* const args) {
    if (!args->valid[0]) {
        return;
    }
    EmbreeMesh const& mesh = *static_cast<EmbreeMesh const*>(args->geometryUserPtr);
    RTCRay const& ray = *reinterpret_cast<RTCRay const*>(args->ray);
    RTCHit const& hit = *reinterpret_cast<RTCHit const*>(args->hit);
    TessraRTCRay& query = TessraRTCRay::of(const_cast<RTCIntersectContext*>(args->context));
    // Tested first because it needs nothing but the ray and the hit. Clearing valid[0] refuses the
    // hit and Embree goes on searching.
    if (isSelfHit(query, ray, hit)) {
        args->valid[0] = 0;
        return;
    }
    Abstract::Primitive const* const primitive = mesh.primitiveAt(hit.primID);
    // An instanced mesh gets its instance from the slot that nestedQuery filled before starting
    // this traversal.
    SceneInstance const* const instance =
        mesh.instance ? mesh.instance : mesh.group->instances[int(args->context->instID[0])];
    // Done only for a shared material, since its id is known without waiting for the triangle's
    // record; otherwise the record may be needed at once and fetching ahead gains little.
    if (mesh.materialShared) {
        // The hit's finalisation reads the triangle and its corners: fetch them while the
        // traversal goes on.
        prefetchBytes(primitive, PRIMITIVE_PREFETCH_BYTES);
        if (mesh.cornerIndices) {
            std::uint32_t const* const corners = mesh.cornerIndices + 3 * std::size_t(hit.primID);
            prefetchCorners(mesh.group->vertices.data(), corners);
            if (mesh.cornerNormals) {
                prefetchCorners(mesh.cornerNormals, corners);
            }
            if (mesh.cornerMapCoords) {
                prefetchCorners(mesh.cornerMapCoords, corners);
            }
            if (mesh.cornerMapIndices) {
                prefetchBytes(mesh.cornerMapIndices + 3 * std::size_t(hit.primID), 3 * sizeof(std::int32_t));
            }
        }
    }
    Abstract::Material* const material =
        instance->getMaterial(mesh.materialIdAt(hit.primID), query.shadeContext->rayType);
    // Embree may offer the same triangle more than once in a traversal. Listing it twice would
    // apply its transparency twice, so a repeat is refused like a hidden surface.
    if (!material || (query.count > 0 && Detail::isListed(query, primitive, instance))) {
        args->valid[0] = 0;
        return;
    }
    // A full list of 6 drops to 5 entries here, so recordHit can list the new hit as the sixth.
    // Shorter lists are not merged; once full, their next hit goes to the context and is accepted.
    if (query.capacity >= 6 && query.count == query.capacity) {
        Detail::mergeFullList(query);
    }
    HitGeometry geometry;
    // While a filter runs, the ray's tfar holds the distance of the candidate hit.
    geometry.setDistance(ray.tfar);
    // Embree's u and v weigh the second and third corner, while the local pair weighs the first
    // and second. With u = 0.2 and v = 0.3 the local values are 0.5 and 0.2.
    geometry.setLocalU(1.f - hit.u - hit.v);
    geometry.setLocalV(hit.u);
    if (!Detail::recordHit(query, material, primitive, mesh.group, instance, geometry)) {
        args->valid[0] = 0;
    }
}

void EmbreeMesh::occlusionFilterFunc(RTCFilterFunctionNArguments const* const args) {
    // When occlusionOpaque is set, any hit but a self-hit ends the query, without looking up a
    // material or recording anything. The flag must hold only while showsOnlyOpaque would, or
    // hidden and transparent surfaces would cast full shadows.
    if (!static_cast<EmbreeMesh const*>(args->geometryUserPtr)->occlusionOpaque) {
        intersectFilterFunc(args);
        return;
    }
    if (!args->valid[0]) {
        return;
    }
    RTCRay const& ray = *reinterpret_cast<RTCRay const*>(args->ray);
    RTCHit const& hit = *reinterpret_cast<RTCHit const*>(args->hit);
    if (isSelfHit(TessraRTCRay::of(const_cast<RTCIntersectContext*>(args->context)), ray, hit)) {
        args->valid[0] = 0;
    }
}

// Covers meshes that have no intersect filter of their own. Running the filter twice for a listed
// hit would find the entry made by the first run and refuse the hit as a repeat.
void EmbreeMesh::contextFilterFunc(RTCFilterFunctionNArguments const* const args) {
    // Embree calls the context's filter after the geometry's own, which has decided already.
    if (!static_cast<EmbreeMesh const*>(args->geometryUserPtr)->intersectFiltered) {
        intersectFilterFunc(args);
    }
}

// Applies the filter's rules to a hit handed over directly, with the instance given by the caller
// instead of read from the context. It neither looks for repeats nor merges a full list. False
// means that the hit does not count and the search has to go on behind it.
bool EmbreeMesh::acceptClosest(TessraRTCRay& query, RTCRay const& ray, RTCHit const& hit,
                               SceneInstance const* const hitInstance) const {
    if (isSelfHit(query, ray, hit)) {
        return false;
    }
    Abstract::Primitive const* const primitive = primitiveAt(hit.primID);
    Abstract::Material* const material = hitInstance->getMaterial(materialIdAt(hit.primID), query.shadeContext->rayType);
    if (!material) {
        return false;
    }
    HitGeometry geometry;
    geometry.setDistance(ray.tfar);
    geometry.setLocalU(1.f - hit.u - hit.v);
    geometry.setLocalV(hit.u);
    return Detail::recordHit(query, material, primitive, group, hitInstance, geometry);
}

} // namespace Tessra

/*
 * Brings primitives that are not triangles into Embree as items of user geometries. While a scene
 * commits, the bounds callback gives each item a box that covers its segment's time interval. The
 * intersection and occlusion callbacks share one test, which moves the ray into object space,
 * intersects, looks up the material and records the hit in the query; they differ in how they
 * report an accepted hit to Embree.
 */
#include "renderer/raytracing/embree/EmbreePrimitive.h"

#include "renderer/raytracing/ShadeContext.h"
#include "renderer/raytracing/embree/EmbreeHitRecording.h"
#include "renderer/raytracing/embree/TessraRTCRay.h"
#include "renderer/scene/SceneGeometry.h"
#include "renderer/scene/SceneInstance.h"
#include "renderer/scene/geometry/primitives/Primitive.h"
#include "renderer/scene/geometry/primitives/Sphere.h"

#include <limits>
#include <type_traits>

namespace Tessra {

namespace {

// Tests the record's primitive with the ray in the instance's object space and records an
// accepted hit; returns whether Embree accepts it, with its distance.
template <typename PrimitiveT>
bool primitiveHit(EmbreePrimitive const& record, RTCIntersectContext* const context, RTCRay const& ray,
                  float& distance) {
    TessraRTCRay& query = TessraRTCRay::of(context);
    ShadeContext const& shadeContext = *query.shadeContext;
    float const time = shadeContext.time;
    float const origin[3] = {ray.org_x, ray.org_y, ray.org_z};
    float const direction[3] = {ray.dir_x, ray.dir_y, ray.dir_z};
    float objectOrigin[3];
    float objectDirection[3];
    if (!Detail::objectRay(Detail::worldToObjectAt(*record.instance, time), origin, direction, objectOrigin,
                           objectDirection)) {
        return false;
    }
    // The world limits go in unscaled and the hit distance comes back as the world tfar, so a
    // distance must mean the same along both rays. For an instance scaled by 2, a unit world
    // direction becomes 0.5 in object space, and a point 3 object units away lies at distance 6 on
    // either ray.
    LimitedRay const objectRay(Ray(Pos(objectOrigin[0], objectOrigin[1], objectOrigin[2]),
                                   Dir(objectDirection[0], objectDirection[1], objectDirection[2])),
                               ray.tnear, ray.tfar, query.epsilon);
    HitGeometry geometry;
    auto const* const primitive = static_cast<PrimitiveT const*>(record.primitive);
    bool hit;
    if constexpr (std::is_same_v<PrimitiveT, Abstract::Primitive>) {
        hit = primitive->intersect(time, objectRay, *record.group, geometry);
    } else {
        // The qualified call skips virtual dispatch, so the record must hold exactly this type;
        // build() sorts the records by typeid for that reason.
        hit = primitive->PrimitiveT::intersect(time, objectRay, *record.group, geometry);
    }
    if (!hit) {
        return false;
    }
    Abstract::Material* const material =
        record.instance->getMaterial(primitive->materialId, shadeContext.rayType);
    // Without a material for this ray type the instance is invisible to the ray, which passes
    // through.
    if (!material) {
        return false;
    }
    if (!Detail::recordHit(query, material, record.primitive, record.group, record.instance, geometry)) {
        return false;
    }
    distance = geometry.distance();
    return true;
}

} // namespace

void EmbreePrimitive::boundsFunc(RTCBoundsFunctionArguments const* const args) {
    EmbreePrimitive const& record = static_cast<EmbreePrimitive const*>(args->geometryUserPtr)[args->primID];
    // The segment is read when Embree calls back, so it must still describe the scene being
    // committed: with 4 segments, segment 1 spans 0.25 to 0.5.
    BoundingBox<Pos> const box = record.primitive->getBBox(*record.group, record.segment->start, record.segment->end);
    Detail::writeBounds(*args->bounds_o,
                        Detail::instanceBounds(box, *record.instance, record.segment->start, record.segment->end));
}

template <typename PrimitiveT>
void EmbreePrimitive::intersectFunc(RTCIntersectFunctionNArguments const* const args) {
    if (!args->valid[0]) {
        return;
    }
    // The item index counts from the geometry's own first record: if 3 spheres come first, item 1
    // of the other geometry is record 4 of the whole array.
    EmbreePrimitive const& record = static_cast<EmbreePrimitive const*>(args->geometryUserPtr)[args->primID];
    RTCRayHit& rayHit = *reinterpret_cast<RTCRayHit*>(args->rayhit);
    float distance;
    if (primitiveHit<PrimitiveT>(record, args->context, rayHit.ray, distance)) {
        // The shorter tfar lets Embree skip whatever lies farther away; a rejected hit leaves the
        // ray as it was.
        rayHit.ray.tfar = distance;
        rayHit.hit.primID = args->primID;
        rayHit.hit.geomID = args->geomID;
    }
}

template <typename PrimitiveT>
void EmbreePrimitive::occludedFunc(RTCOccludedFunctionNArguments const* const args) {
    if (!args->valid[0]) {
        return;
    }
    EmbreePrimitive const& record = static_cast<EmbreePrimitive const*>(args->geometryUserPtr)[args->primID];
    RTCRay& ray = *reinterpret_cast<RTCRay*>(args->ray);
    float distance;
    if (primitiveHit<PrimitiveT>(record, args->context, ray, distance)) {
        ray.tfar = -std::numeric_limits<float>::infinity();
    }
}

// The template bodies live here, so each type whose callbacks are registered elsewhere needs its
// pair of instantiations to link.
template void EmbreePrimitive::intersectFunc<Sphere>(RTCIntersectFunctionNArguments const*);
template void EmbreePrimitive::intersectFunc<Abstract::Primitive>(RTCIntersectFunctionNArguments const*);
template void EmbreePrimitive::occludedFunc<Sphere>(RTCOccludedFunctionNArguments const*);
template void EmbreePrimitive::occludedFunc<Abstract::Primitive>(RTCOccludedFunctionNArguments const*);

} // namespace Tessra

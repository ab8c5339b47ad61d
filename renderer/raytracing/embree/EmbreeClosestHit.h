#pragma once

#include "renderer/raytracing/embree/EmbreeMesh.h"
#include "renderer/raytracing/embree/TessraRTCRay.h"

#include <embree3/rtcore.h>

#include <utility>

namespace Tessra::Detail {

// The mesh and instance of a hit (the mesh null for geometries that are no triangle mesh).
using HitOwner = std::pair<EmbreeMesh const*, SceneInstance const*>;

// The closest hit of a query in one scene of the accelerator (a segment scene, the shared part or
// an instanced mesh's own scene); `rayHit` holds the ray and an invalid hit on entry. Returns
// whether a hit was found; the query's context then describes it.
//
// A query that decides every candidate (its context carries the filter) takes Embree's answer.
// Otherwise the meshes without the deciding intersection filter let Embree keep their closest
// candidate unchecked. When the answer is such a hit, `meshOfHit(hit)` gives its HitOwner and
// the filter's rules decide that one hit: accepted, it is the closest accepted candidate, because
// every candidate the filter accepts is one Embree kept; rejected, the query runs again with the
// context's filter, which is the query as every filter would have made it.
template <typename MeshOfHit>
bool closestHit(RTCScene const scene, RTCIntersectContext* const context, RTCRayHit& rayHit,
                MeshOfHit const& meshOfHit) {
    RTCRay const start = rayHit.ray;
    rtcIntersect1(scene, context, &rayHit);
    if (rayHit.hit.geomID == RTC_INVALID_GEOMETRY_ID) {
        return false;
    }
    if (context->filter) {
        return true;
    }
    HitOwner const owner = meshOfHit(rayHit.hit);
    if (!owner.first || owner.first->intersectFiltered) {
        return true;
    }
    TessraRTCRay& query = TessraRTCRay::of(context);
    if (owner.first->acceptClosest(query, rayHit.ray, rayHit.hit, owner.second)) {
        return true;
    }
    rayHit.ray = start;
    initEmbreeHit(rayHit.hit);
    context->filter = EmbreeMesh::contextFilterFunc;
    rtcIntersect1(scene, context, &rayHit);
    context->filter = nullptr;
    return rayHit.hit.geomID != RTC_INVALID_GEOMETRY_ID;
}

} // namespace Tessra::Detail

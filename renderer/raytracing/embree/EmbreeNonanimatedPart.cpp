/*
 * Lets segment scenes share one world-space scene of flattened meshes through a user geometry of
 * one item. Embree asks for the item's bounds while a target scene commits and gets them from
 * meshBoxes, so the boxes must be filled by then; the shared scene itself must be committed before
 * rays are traced. The ray callbacks repeat the query in the shared scene with the same context
 * and hand the result back.
 */
#include "renderer/raytracing/embree/EmbreeNonanimatedPart.h"

#include "base/common/Exception.h"
#include "base/system/Resources.h"
#include "renderer/raytracing/embree/EmbreeClosestHit.h"
#include "renderer/raytracing/embree/EmbreeCommit.h"
#include "renderer/raytracing/embree/EmbreeDevice.h"
#include "renderer/raytracing/embree/EmbreeSegment.h"
#include "renderer/raytracing/embree/TessraRTCRay.h"

#include <limits>

namespace Tessra {

EmbreeNonanimatedPart::EmbreeNonanimatedPart(EmbreeSceneFlags const& flags) : scene(newScene(flags)) {}

EmbreeNonanimatedPart::~EmbreeNonanimatedPart() {
    rtcReleaseScene(scene);
    EmbreeDevice::sceneDeleted();
}

void EmbreeNonanimatedPart::addToScene(RTCScene const target) {
    RTCGeometry const geometry = rtcNewGeometry(EmbreeDevice::get(), RTC_GEOMETRY_TYPE_USER);
    EmbreeDevice::checkError("creating a user geometry");
    GeometryGuard const guard(geometry);
    rtcSetGeometryUserPrimitiveCount(geometry, 1);
    rtcSetGeometryUserData(geometry, this);
    rtcSetGeometryBoundsFunction(geometry, boundsFunc, nullptr);
    rtcSetGeometryIntersectFunction(geometry, nonanimatedPartIntersectFunc);
    rtcSetGeometryOccludedFunction(geometry, nonanimatedPartOccludedFunc);
    rtcCommitGeometry(geometry);
    // One id is kept per target, so adding to the same scene again needs detachAll() first: the
    // new id would replace the old one, which could then no longer be detached.
    sceneIds[target] = rtcAttachGeometry(target, geometry);
}

void EmbreeNonanimatedPart::detachAll() noexcept {
    for (auto const& [target, id] : sceneIds) {
        rtcDetachGeometry(target, id);
    }
    sceneIds.clear();
}

void EmbreeNonanimatedPart::commit() {
    commitScene(scene);
}

void EmbreeNonanimatedPart::boundsFunc(RTCBoundsFunctionArguments const* const args) {
    auto const& part = *static_cast<EmbreeNonanimatedPart const*>(args->geometryUserPtr);
    BoundingBox<Pos> box = BoundingBox<Pos>::empty();
    for (auto const& [mesh, meshBox] : part.meshBoxes) {
        box.add(meshBox);
    }
    Detail::writeBounds(*args->bounds_o, box);
}

void EmbreeNonanimatedPart::nonanimatedPartIntersectFunc(RTCIntersectFunctionNArguments const* const args) {
    if (!args->valid[0]) {
        return;
    }
    auto const& part = *static_cast<EmbreeNonanimatedPart const*>(args->geometryUserPtr);
    RTCRayHit& rayHit = *reinterpret_cast<RTCRayHit*>(args->rayhit);
    RTCRayHit nested;
    nested.ray = rayHit.ray;
    nested.ray.mask = 0xFFFFFFFFu;
    nested.ray.flags = 0;
    initEmbreeHit(nested.hit);
    bool const found = Detail::closestHit(part.scene, args->context, nested, [&part](RTCHit const& hit) {
        // Ids past the table's end or in its gaps yield no mesh: with 5 entries, id 7 gives null,
        // and so does Embree's invalid id 0xFFFFFFFF, which the unsigned comparison keeps from
        // becoming index -1.
        EmbreeMesh const* const mesh =
            hit.geomID < unsigned(part.meshesById.size()) ? part.meshesById[int(hit.geomID)] : nullptr;
        return Detail::HitOwner(mesh, mesh ? mesh->instance : nullptr);
    });
    if (!found) {
        return;
    }
    rayHit.ray.tfar = nested.ray.tfar;
    rayHit.hit = nested.hit;
    // The nested ids count within the part's scene, so the ids of the user geometry in the outer
    // scene replace them.
    rayHit.hit.primID = args->primID;
    rayHit.hit.geomID = args->geomID;
}

void EmbreeNonanimatedPart::nonanimatedPartOccludedFunc(RTCOccludedFunctionNArguments const* const args) {
    if (!args->valid[0]) {
        return;
    }
    auto const& part = *static_cast<EmbreeNonanimatedPart const*>(args->geometryUserPtr);
    RTCRay& ray = *reinterpret_cast<RTCRay*>(args->ray);
    RTCRay nested = ray;
    nested.mask = 0xFFFFFFFFu;
    nested.flags = 0;
    rtcOccluded1(part.scene, args->context, &nested);
    // Embree marks an occluded ray with a tfar of minus infinity; otherwise the outer ray stays
    // untouched and its traversal goes on.
    if (nested.tfar == -std::numeric_limits<float>::infinity()) {
        ray.tfar = -std::numeric_limits<float>::infinity();
    }
}

} // namespace Tessra
